#pragma once

typedef struct _GDBusConnection GDBusConnection;

namespace palvex::testing {

// Gives this program a session bus of its own: a bus daemon started on the
// first call, pointed at by DBUS_SESSION_BUS_ADDRESS and stopped when the
// program exits, which can start no service on demand. Tests running side by
// side never meet each other's bus names, servers and signals. Call it before
// anything in the program connects to the session bus.
void usePrivateSessionBus();

// A connection of its own to the session bus (not the process's shared
// one), for a stand-in of another program; null when there is no bus. The
// caller closes and unrefs it.
GDBusConnection* newSessionBusConnection();

}  // namespace palvex::testing
