#pragma once

// The application's end of the request channel. The inbox takes requests out
// of the shared queue (RequestQueue.hpp), claims each one (moves its file into
// "processed") before anything else happens to it, and hands every claimed
// request to the handler the environment supplies, which runs it through the
// operation coordinator. It is woken three ways and never polls: a request URL
// naming one request (handle), the session-bus notification
// "com.tomsel.palvex.request-posted" (observeRequestPosted), and every
// activation of the application (drain).
//
// A request is known by the identifier its file is named by: that is what is
// claimed, what the handler sees as the request's id and so what its result
// is stored under. A file whose inner "id" differs still runs, under its
// file's identifier, and the difference is logged; an identifier read from
// inside a file never names a claim or a result.
//
// Each pass over the queue drops requests more than 600 s old (the queue does
// that as it lists and loads). At most once a minute a pass then removes the
// entries of "processed" and "results" modified more than a day before: that
// lists and examines every kept request and result, which a busy day holds by
// the thousand, so it is never done on every wake-up.
//
// An inbox may start held: it then claims nothing, however it is woken, until
// release() ends the hold and drains the queue. The program holds its inbox
// while it cleans up after a killed run, and meanwhile reports the requests
// that run never finished (settleInterrupted).
//
// Threads: handle and drain may be called from any thread, as often as
// wake-ups arrive. Passes never overlap: one waits for another to end. A
// request runs at most once however many wake-ups arrive, from however many
// threads or processes, because exactly one move of its file succeeds. The
// application runs passes on the inbox's own thread (Passes::onOwnThread), so
// that reading and decoding request files never holds up the main thread.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>
#include <thread>

#include "palvex/core/channel/RequestChannel.hpp"
#include "palvex/core/channel/RequestQueue.hpp"
#include "palvex/support/Date.hpp"
#include "palvex/support/FileURL.hpp"
#include "palvex/support/UUID.hpp"

namespace palvex {

class DistributedNotificationObserver;
class OperationCoordinator;

class RequestInbox {
 public:
  // Runs one claimed request. Called on the thread of the pass, after
  // the pass that claimed the request has ended (so with no lock of the inbox
  // held), in the order the requests were claimed. It should hand the request
  // on and return at once; an exception it throws is logged and dropped.
  using Handler = std::function<void(const ActionRequest&)>;
  // Queues work to run once on the main thread.
  using PostToMain = std::function<void(std::function<void()>)>;

  // Age in seconds after which entries of "processed" and "results" go.
  static constexpr double purgeAge = 86400;
  // The shortest time between two purges.
  static constexpr std::chrono::seconds purgeInterval{60};

  // Where passes run.
  enum class Passes {
    onCallingThread,  // handle and drain return when their pass has ended
    onOwnThread,      // they queue the wake-up for the inbox's thread and return at once
  };

  struct Options {
    // The wall clock the 600 s expiry and the purge are measured on.
    std::function<Date()> now = [] { return std::chrono::system_clock::now(); };
    // Where a drain woken by the notification runs. Default: the GLib default
    // main context.
    PostToMain postToMain;
    // Claims nothing until release().
    bool startsHeld = false;
    Passes passes = Passes::onCallingThread;
    // Told, on the thread of the pass, of each request file removed unread
    // because it is larger than the queue takes (RequestQueue::load): its
    // click never runs, so the program shows an error notice. May be empty.
    RequestQueue::OversizedHandler oversized;
  };

  // The inbox over the queue in `container`; touches nothing on disk and
  // observes nothing until observeRequestPosted is called.
  RequestInbox(const FileURL& container, Handler handler, Options options);
  RequestInbox(const FileURL& container, Handler handler);
  ~RequestInbox();
  RequestInbox(const RequestInbox&) = delete;
  RequestInbox& operator=(const RequestInbox&) = delete;

  // A handler that submits each request to `coordinator` (which must outlive
  // the inbox) and lets the coordinator store its result.
  static Handler submittingTo(OperationCoordinator& coordinator);

  // For a request URL: claims and starts the request it names, then drains
  // the rest. A request that is missing or more than 600 s old (its file is
  // then removed) is only logged ("Request <UUID> missing or expired",
  // warning, ipc) and nothing of it runs; one that a pass of this inbox has
  // already claimed is only a debug line ("Request <UUID> already claimed").
  // Never throws; any thread.
  void handle(const UUID& requestID);
  // The same for a URL's text; false, doing nothing, when it is not a
  // request URL ("palvex://request?id=<UUID>", see IPCContracts::requestID).
  bool handle(std::string_view url);

  // One pass: claims and starts every waiting request, oldest first, then
  // purges "processed" and "results". For every activation of the
  // application. Never throws; any thread.
  void drain();

  // Ends the hold of an inbox that started held, handles the requests named
  // (handle) while it was held, in that order, and drains the queue. Does
  // nothing more than drain() when the inbox is not held. Never throws; any
  // thread.
  void release();

  // For a start, while the inbox is held: every request a run claimed without
  // storing a result (it was killed while the request ran) gets a result of
  // one failure, "error.interrupted", so that it is reported once and never
  // run again. Returns those requests, under their file's identifier, oldest
  // first. Never throws; any thread (it reads the disk).
  std::vector<ActionRequest> settleInterrupted();

  // Drains on a later turn of the main thread each time the notification
  // "com.tomsel.palvex.request-posted" arrives, for as long as the inbox
  // lives (calling it again changes nothing). Call it on the main thread.
  // Throws DistributedNotificationError when the session bus cannot be
  // reached.
  void observeRequestPosted();

  // Returns once every wake-up queued for the inbox's own thread has had its
  // pass (at once with Passes::onCallingThread). Any thread but the inbox's.
  void waitForPasses();

  // The identifier of the request this inbox claimed last, none before the
  // first claim. Any thread.
  std::optional<UUID> lastRequestID() const;

  const RequestQueue& queue() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
  std::unique_ptr<DistributedNotificationObserver> observer_;
  // Last, so that it is stopped and joined first: a pass under way ends,
  // wake-ups still queued are dropped (the next start drains the queue).
  std::jthread worker_;
};

}  // namespace palvex
