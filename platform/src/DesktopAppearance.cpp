#include "palvex/platform/DesktopAppearance.hpp"

#include <gio/gio.h>

#include <memory>

namespace palvex {

namespace {

using Done = std::function<void(std::optional<bool>)>;

constexpr int kTimeoutMilliseconds = 1000;
constexpr guint32 kPrefersDark = 1;

void finish(std::unique_ptr<Done> done, std::optional<bool> answer) {
  try {
    (*done)(answer);
  } catch (...) {
    // nothing may unwind through the main loop
  }
}

void readFinished(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Done> done(static_cast<Done*>(data));
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
  if (reply == nullptr) {
    finish(std::move(done), std::nullopt);
    return;
  }
  // Read answers (v); older portals wrap the value in one more variant.
  GVariant* value = nullptr;
  g_variant_get(reply, "(v)", &value);
  g_variant_unref(reply);
  while (value != nullptr && g_variant_is_of_type(value, G_VARIANT_TYPE_VARIANT)) {
    GVariant* inner = g_variant_get_variant(value);
    g_variant_unref(value);
    value = inner;
  }
  std::optional<bool> answer;
  if (value != nullptr && g_variant_is_of_type(value, G_VARIANT_TYPE_UINT32)) {
    answer = g_variant_get_uint32(value) == kPrefersDark;
  }
  if (value != nullptr) g_variant_unref(value);
  finish(std::move(done), answer);
}

void busReady(GObject*, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Done> done(static_cast<Done*>(data));
  GDBusConnection* connection = g_bus_get_finish(result, nullptr);
  if (connection == nullptr) {
    finish(std::move(done), std::nullopt);
    return;
  }
  g_dbus_connection_call(connection, "org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
                         "org.freedesktop.portal.Settings", "Read",
                         g_variant_new("(ss)", "org.freedesktop.appearance", "color-scheme"), G_VARIANT_TYPE("(v)"),
                         G_DBUS_CALL_FLAGS_NO_AUTO_START, kTimeoutMilliseconds, nullptr, &readFinished,
                         done.release());
  g_object_unref(connection);
}

}  // namespace

void queryDesktopPrefersDark(std::function<void(std::optional<bool>)> done) {
  g_bus_get(G_BUS_TYPE_SESSION, nullptr, &busReady, new Done(std::move(done)));
}

}  // namespace palvex
