#include "palvex/platform/DistributedNotifications.hpp"

#include <gio/gio.h>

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

}  // namespace

void postDistributedNotification(std::string_view name) {
  requireUTF8(name);
  GDBusConnection* connection = sessionBus();
  GError* error = nullptr;
  const std::string text(name);
  const gboolean sent = g_dbus_connection_emit_signal(connection, nullptr, kObjectPath.c_str(), kInterface.c_str(),
                                                      kSignal.c_str(), g_variant_new("(s)", text.c_str()), &error);
  g_object_unref(connection);
  if (!sent) {
    std::string message = "Could not post " + text + ": ";
    message += error != nullptr ? error->message : "unknown error";
    g_clear_error(&error);
    throw DistributedNotificationError(message);
  }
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
