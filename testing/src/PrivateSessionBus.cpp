#include "palvex/testing/PrivateSessionBus.hpp"

#include <gio/gio.h>

namespace palvex::testing {

void usePrivateSessionBus() {
  struct PrivateBus {
    GTestDBus* bus = g_test_dbus_new(G_TEST_DBUS_NONE);
    PrivateBus() { g_test_dbus_up(bus); }
    ~PrivateBus() {
      // Stopped, not taken down: the process's shared connection may still
      // be alive, and taking the bus down would wait for it to go.
      g_test_dbus_stop(bus);
      g_object_unref(bus);
    }
  };
  static PrivateBus bus;
}

GDBusConnection* newSessionBusConnection() {
  gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (address == nullptr) return nullptr;
  GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
      address,
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, nullptr);
  g_free(address);
  return connection;
}

}  // namespace palvex::testing
