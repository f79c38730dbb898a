#include "palvex/platform/FileManager.hpp"

#include <gio/gio.h>

#include "palvex/platform/MainContext.hpp"
#include "palvex/support/Log.hpp"

namespace palvex {

bool FileManager::showItems(const std::vector<std::string>& uris) {
  if (uris.empty()) return false;
  for (const auto& uri : uris) {
    if (!g_utf8_validate(uri.data(), static_cast<gssize>(uri.size()), nullptr) ||
        uri.find('\0') != std::string::npos)
      return false;
  }
  GError* error = nullptr;
  GDBusConnection* connection = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (connection == nullptr) {
    Log::ipc().error("Could not show items in the file manager: no session bus", GLibError(error));
    g_clear_error(&error);
    return false;
  }
  GVariantBuilder items;
  g_variant_builder_init(&items, G_VARIANT_TYPE("as"));
  for (const auto& uri : uris) g_variant_builder_add(&items, "s", uri.c_str());
  // Without a callback the call goes out marked as expecting no reply: the
  // file manager may take seconds to start, and nobody waits for it.
  g_dbus_connection_call(connection, busName, objectPath, interfaceName, "ShowItems",
                         g_variant_new("(ass)", &items, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr,
                         nullptr);
  // The shared connection writes from its own thread; flushing makes sure
  // the call has left before a process that is about to end goes away.
  const bool sent = g_dbus_connection_flush_sync(connection, nullptr, &error);
  if (!sent) {
    Log::ipc().error("Could not show items in the file manager", GLibError(error));
    g_clear_error(&error);
  }
  g_object_unref(connection);
  return sent;
}

}  // namespace palvex
