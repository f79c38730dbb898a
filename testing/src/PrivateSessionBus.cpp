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

}  // namespace palvex::testing
