#pragma once

// The extension's end of the request channel: a click becomes a request file
// in the shared queue, then the application is woken over the session bus
// (org.freedesktop.Application.Open with the request URL; D-Bus activation
// starts it when it is not running). Nothing waits for the outcome, and the
// file manager's main thread never waits for the disk: request files are
// written, in click order, on the dispatcher's own thread.

#include <memory>
#include <string>

#include "palvex/core/catalogue/Context.hpp"
#include "palvex/core/catalogue/Invocation.hpp"
#include "palvex/core/channel/RequestQueue.hpp"
#include "palvex/support/FileURL.hpp"

namespace palvex {

class RequestDispatcher {
 public:
  // The session-bus name and object of the application.
  static constexpr std::string_view applicationInterface = "org.freedesktop.Application";

  // Starts the writer thread, which first removes the stale temporary files
  // of the queue's folders (RequestQueue::removeStaleTemporaries).
  RequestDispatcher(const FileURL& container, std::string sourceVersion);
  // Finishes writing the requests already handed over.
  ~RequestDispatcher();
  RequestDispatcher(const RequestDispatcher&) = delete;
  RequestDispatcher& operator=(const RequestDispatcher&) = delete;

  // Writes the request, then, back on the main thread, wakes the application
  // with its URL. When the request cannot be written, the failure is logged
  // and nothing is woken. Returns at once; never throws.
  void dispatch(const ActionInvocation& invocation, const PalvexContext& context) const noexcept;

  // Brings the application to the front (Activate). Never throws.
  void openMainApp() const noexcept;

  // Calls Open with `url` without waiting. When the call fails, the failure
  // is logged and the request-posted notification broadcast instead, so a
  // running application still drains its queue. Never throws.
  static void wakeMainApp(const std::string& url) noexcept;

 private:
  class Writer;
  RequestQueue queue_;
  std::string sourceVersion_;
  std::unique_ptr<Writer> writer_;
};

}  // namespace palvex
