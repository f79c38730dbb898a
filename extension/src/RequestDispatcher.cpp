/*
 * Turns a click into a request file and then a D-Bus call, without blocking the main thread. A
 * request passes from dispatch to the Writer's queue, is saved there, and comes back to the main
 * context, where the session bus is fetched and Open is called. A failure at either bus step ends
 * in the broadcast notification instead. Bringing the application to the front takes a shorter
 * path of its own, with no file and no fallback. The bus steps are chained GLib callbacks, each of
 * which finishes the previous call and owns its result.
 */
#include "RequestDispatcher.hpp"

#include <gio/gio.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "palvex/core/channel/RequestChannel.hpp"
#include "palvex/platform/DistributedNotifications.hpp"
#include "palvex/platform/MainContext.hpp"
#include "palvex/support/Log.hpp"
#include "palvex/support/UUID.hpp"

namespace palvex {

namespace {

// GDBus needs null-terminated strings, which a string_view does not promise, so these copies
// supply c_str().
const std::string kBusName(IPCContracts::mainAppBundleIdentifier);
const std::string kObjectPath(kNotifyObjectPath);
const std::string kInterface(RequestDispatcher::applicationInterface);

void postRequestPosted() noexcept {
  try {
    postDistributedNotification(IPCContracts::requestPostedNotification);
  } catch (const std::exception& error) {
    Log::ipc().error("Could not post the request-posted notification", error);
  } catch (...) {
  }
}

// Logging has its own try block, so the notification still goes out when building or writing the
// log message throws.
void wakeFailed(const GError* error) noexcept {
  try {
    Log::ipc().error("open request URL failed", GLibError(error));
  } catch (...) {
  }
  postRequestPosted();
}

// The finish call yields either a reply or an error, and whichever it is must be released here.
void openFinished(GObject* source, GAsyncResult* result, gpointer) {
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
  if (reply != nullptr) {
    g_variant_unref(reply);
    return;
  }
  wakeFailed(error);
  g_clear_error(&error);
}

// Takes over the string that wakeMainApp allocated, so that each return path frees it.
void busForOpen(GObject*, GAsyncResult* result, gpointer data) {
  std::unique_ptr<std::string> url(static_cast<std::string*>(data));
  GError* error = nullptr;
  GDBusConnection* connection = g_bus_get_finish(result, &error);
  if (connection == nullptr) {
    wakeFailed(error);
    g_clear_error(&error);
    return;
  }
  // g_variant_new consumes both builders, so neither is cleared afterwards. One URL u is sent as
  // the tuple (['u'], {}).
  GVariantBuilder uris;
  g_variant_builder_init(&uris, G_VARIANT_TYPE("as"));
  g_variant_builder_add(&uris, "s", url->c_str());
  GVariantBuilder platformData;
  g_variant_builder_init(&platformData, G_VARIANT_TYPE("a{sv}"));
  // Open neither raises the application nor waits for it to finish.
  g_dbus_connection_call(connection, kBusName.c_str(), kObjectPath.c_str(), kInterface.c_str(), "Open",
                         g_variant_new("(asa{sv})", &uris, &platformData), nullptr, G_DBUS_CALL_FLAGS_NONE, -1,
                         nullptr, &openFinished, nullptr);
  // The pending call holds its own reference to the connection, so this one can go at once.
  g_object_unref(connection);
}

// Unlike openFinished it broadcasts nothing on failure, since no request file belongs to this
// call.
void activateFinished(GObject* source, GAsyncResult* result, gpointer) {
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
  if (reply != nullptr) {
    g_variant_unref(reply);
    return;
  }
  // An application that is not installed is no failure of ours.
  if (!g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN)) {
    try {
      Log::ipc().error("openApplication failed", GLibError(error));
    } catch (...) {
    }
  }
  g_clear_error(&error);
}

void busForActivate(GObject*, GAsyncResult* result, gpointer) {
  GError* error = nullptr;
  GDBusConnection* connection = g_bus_get_finish(result, &error);
  if (connection == nullptr) {
    try {
      Log::ipc().error("openApplication failed", GLibError(error));
    } catch (...) {
    }
    g_clear_error(&error);
    return;
  }
  GVariantBuilder platformData;
  g_variant_builder_init(&platformData, G_VARIANT_TYPE("a{sv}"));
  g_dbus_connection_call(connection, kBusName.c_str(), kObjectPath.c_str(), kInterface.c_str(), "Activate",
                         g_variant_new("(a{sv})", &platformData), nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
                         &activateFinished, nullptr);
  g_object_unref(connection);
}

}  // namespace

// One thread that runs the request writes in the order they were handed over.
class RequestDispatcher::Writer {
 public:
  // The job is moved out under the lock but run after it is released, so submit never waits for a
  // disk write.
  Writer()
      : thread_([this] {
          for (;;) {
            std::function<void()> job;
            {
              std::unique_lock guard(lock_);
              wake_.wait(guard, [&] { return stopping_ || !jobs_.empty(); });
              // Tests the queue and not the flag: with three jobs left at shutdown, all three run
              // before the thread returns.
              if (jobs_.empty()) return;  // stopping, with everything written
              job = std::move(jobs_.front());
              jobs_.pop_front();
            }
            try {
              job();
            } catch (...) {
              // a job logs its own failures; nothing may end this thread
            }
          }
        }) {}

  // The flag is set under the lock so the thread cannot miss it between testing the condition and
  // going to sleep. Destroying thread_ then waits for the remaining jobs.
  ~Writer() {
    {
      std::lock_guard guard(lock_);
      stopping_ = true;
    }
    wake_.notify_all();
  }

  void submit(std::function<void()> job) {
    {
      std::lock_guard guard(lock_);
      jobs_.push_back(std::move(job));
    }
    wake_.notify_one();
  }

 private:
  std::mutex lock_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> jobs_;
  bool stopping_ = false;
  // Being last also means it starts after the lock, condition, queue and flag are initialized, all
  // of which the loop uses at once.
  std::jthread thread_;  // last: joins before the rest goes away
};

RequestDispatcher::RequestDispatcher(const FileURL& container, std::string sourceVersion)
    : queue_(container), sourceVersion_(std::move(sourceVersion)), writer_(std::make_unique<Writer>()) {
  // What earlier writers killed mid-save left behind goes first, off the main thread.
  writer_->submit([queue = queue_] { queue.removeStaleTemporaries(std::chrono::system_clock::now()); });
}

RequestDispatcher::~RequestDispatcher() = default;

// The job holds copies of the queue and the request, so it depends on neither the caller's
// references nor this object. The wake-up is static for the same reason: it may run after the
// dispatcher is gone.
void RequestDispatcher::dispatch(const ActionInvocation& invocation, const PalvexContext& context) const noexcept {
  try {
    ActionRequest request;
    request.id = UUID::random();
    request.actionID = invocation.actionID;
    request.parameter = invocation.parameter;
    request.context = context;
    request.createdAt = std::chrono::system_clock::now();
    request.sourceVersion = sourceVersion_;
    writer_->submit([queue = queue_, request = std::move(request)] {
      try {
        queue.enqueue(request);
      } catch (const std::exception& error) {
        Log::ipc().error("Failed to enqueue request " + request.id.string(), error);
        return;
      }
      // The request file exists before the application can hear of it.
      postToMainContext([url = IPCContracts::requestURL(request.id)] { wakeMainApp(url); });
    });
  } catch (const std::exception& error) {
    Log::ipc().error("Failed to dispatch " + invocation.actionID.rawValue(), error);
  } catch (...) {
  }
}

void RequestDispatcher::wakeMainApp(const std::string& url) noexcept {
  try {
    g_bus_get(G_BUS_TYPE_SESSION, nullptr, &busForOpen, new std::string(url));
  } catch (...) {
    // only a failed allocation gets here; a running application still drains on its next wake-up
  }
}

void RequestDispatcher::openMainApp() const noexcept { g_bus_get(G_BUS_TYPE_SESSION, nullptr, &busForActivate, nullptr); }

}  // namespace palvex
