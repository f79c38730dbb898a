#pragma once

namespace palvex::testing {

// Gives this program a session bus of its own: a bus daemon started on the
// first call, pointed at by DBUS_SESSION_BUS_ADDRESS and stopped when the
// program exits, which can start no service on demand. Tests running side by
// side never meet each other's bus names, servers and signals. Call it before
// anything in the program connects to the session bus.
void usePrivateSessionBus();

}  // namespace palvex::testing
