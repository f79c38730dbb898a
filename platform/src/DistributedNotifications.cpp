#include "palvex/platform/DistributedNotifications.hpp"

#include <gio/gio.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

#include "palvex/platform/MainContext.hpp"
#include "palvex/support/Log.hpp"

namespace palvex {

namespace {

const std::string kInterface(kNotifyInterface);
const std::string kObjectPath(kNotifyObjectPath);
const std::string kSignal(kNotifySignal);

void requireUTF8(std::string_view name) {
  if (!g_utf8_validate(name.data(), static_cast<gssize>(name.size()), nullptr)) {
    throw std::invalid_argument("A notification name must be UTF-8.");
  }
}

// The process's shared session-bus connection, with a reference for the caller.
GDBusConnection* sessionBus() {
  GError* error = nullptr;
  GDBusConnection* connection = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (connection == nullptr) {
    std::string message = "No session bus: ";
    message += error != nullptr ? error->message : "unknown error";
    g_clear_error(&error);
    throw DistributedNotificationError(message);
  }
  return connection;
}

using Callback = std::function<void()>;

void onSignal(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*,
              gpointer data) {
  // The bus has matched path, interface, member and arg0 already.
  try {
    (*static_cast<Callback*>(data))();
  } catch (...) {
    // nothing may unwind through the main loop
  }
}

void deleteCallback(gpointer data) { delete static_cast<Callback*>(data); }

// How long a process that ends waits for its posts to be written.
constexpr auto kExitDrainLimit = std::chrono::seconds(5);

// Posts leave through one session-bus connection kept for the whole process.
// A worker thread of the poster's own makes it, since connecting blocks and
// posts come from the main thread, and emits the queued posts in order. GDBus
// writes what is emitted from a thread of its own, so a process that posts
// and ends at once would lose what was not written yet: the worker flushes
// after each batch, and at exit the process waits, a bounded time, until
// everything posted so far has been flushed.
class Poster {
 public:
  // Never destroyed: the worker may still be at work when the process ends.
  static Poster& shared() {
    static Poster* const poster = [] {
      auto* made = new Poster;
      std::atexit([] { shared().drain(kExitDrainLimit); });
      return made;
    }();
    return *poster;
  }

  void post(std::string name) {
    std::lock_guard lock(mutex_);
    if (!worker_.joinable()) {
      worker_ = std::thread([this] { run(); });
    }
    queue_.push_back(std::move(name));
    wake_.notify_one();
  }

  // Waits until every post queued so far has been written, or `limit` has
  // passed. Later work of the worker is dropped, unlogged: the process is
  // ending and the log may be gone.
  void drain(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    idle_.wait_for(lock, limit, [this] { return queue_.empty() && !busy_; });
    ending_ = true;
  }

 private:
  Poster() = default;

  void run() {
    for (;;) {
      std::deque<std::string> batch;
      {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [this] { return !queue_.empty(); });
        if (ending_) return;
        batch.swap(queue_);
        busy_ = true;
      }
      try {
        send(batch);
      } catch (...) {
        // nothing may leave the worker; the batch is lost
      }
      std::lock_guard lock(mutex_);
      busy_ = false;
      if (queue_.empty()) idle_.notify_all();
    }
  }

  void send(const std::deque<std::string>& names) {
    if (connection_ == nullptr) {
      GError* error = nullptr;
      connection_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
      if (connection_ == nullptr) {
        report("Could not post " + describe(names) + ": no session bus", error);
        return;
      }
    }
    for (const auto& name : names) {
      GError* error = nullptr;
      if (!g_dbus_connection_emit_signal(connection_, nullptr, objectPath_.c_str(), interface_.c_str(),
                                         signal_.c_str(), g_variant_new("(s)", name.c_str()), &error)) {
        report("Could not post " + name, error);
      }
    }
    GError* error = nullptr;
    if (!g_dbus_connection_flush_sync(connection_, nullptr, &error)) report("Could not post " + describe(names), error);
    // A closed connection stays closed: the next post connects again.
    if (g_dbus_connection_is_closed(connection_)) g_clear_object(&connection_);
  }

  static std::string describe(const std::deque<std::string>& names) {
    return names.size() == 1 ? names.front() : std::to_string(names.size()) + " notifications";
  }

  // Logs a failure unless the process is ending; frees the error.
  void report(const std::string& message, GError* error) {
    {
      std::lock_guard lock(mutex_);
      if (ending_) {
        g_clear_error(&error);
        return;
      }
    }
    try {
      Log::ipc().error(message, GLibError(error));
    } catch (...) {
      // nothing may leave the worker
    }
    g_clear_error(&error);
  }

  // The poster's own copies: the file's constants may be gone while the
  // worker is still at work at exit.
  const std::string interface_{kNotifyInterface};
  const std::string objectPath_{kNotifyObjectPath};
  const std::string signal_{kNotifySignal};
  std::mutex mutex_;
  std::condition_variable wake_;  // posts are queued
  std::condition_variable idle_;  // everything queued has been written
  std::deque<std::string> queue_;
  bool busy_ = false;
  bool ending_ = false;
  std::thread worker_;
  GDBusConnection* connection_ = nullptr;  // the worker's alone
};

}  // namespace

void postDistributedNotification(std::string_view name) {
  requireUTF8(name);
  Poster::shared().post(std::string(name));
}

struct DistributedNotificationObserver::Subscription {
  GDBusConnection* connection = nullptr;
  guint id = 0;
};

DistributedNotificationObserver::DistributedNotificationObserver(std::string name, std::function<void()> onPost)
    : name_(std::move(name)) {
  requireUTF8(name_);
  auto subscription = std::make_unique<Subscription>();
  subscription->connection = sessionBus();
  subscription->id = g_dbus_connection_signal_subscribe(
      subscription->connection, nullptr, kInterface.c_str(), kSignal.c_str(), kObjectPath.c_str(), name_.c_str(),
      G_DBUS_SIGNAL_FLAGS_NONE, &onSignal, new Callback(std::move(onPost)), &deleteCallback);
  subscription_ = std::move(subscription);
}

DistributedNotificationObserver::~DistributedNotificationObserver() {
  if (!subscription_) return;
  // Unsubscribing on the subscribing thread guarantees no later call; GDBus
  // frees the callback once nothing can reach it any more.
  g_dbus_connection_signal_unsubscribe(subscription_->connection, subscription_->id);
  g_object_unref(subscription_->connection);
}

}  // namespace palvex
