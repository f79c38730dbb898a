#pragma once

// The session bus on which tests and benchmarks start the built palvex
// program: a bus of this process's own, like usePrivateSessionBus's, whose
// service folder holds a service file like the installed one, so that a call
// to "com.tomsel.palvex" starts the program when nothing owns the name. With
// it, the environment that keeps a started program to a private home folder.

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>

namespace palvex::testing {

class ScopedHome;

// Gives this process its private session bus, started on the first call with
// `servicesFolder` as its service folder (later calls change nothing), pointed
// at by DBUS_SESSION_BUS_ADDRESS and stopped when the process exits. Call it
// before anything in the process connects to the session bus. Throws
// std::runtime_error when the bus cannot be reached.
void useProgramBus(const std::filesystem::path& servicesFolder);

// Whether `name` has an owner on the session bus; false when the bus does not
// answer. Any thread.
bool nameHasOwner(std::string_view name);

// Waits (polling, up to `limit`) until `name` has an owner, or none when
// `owned` is false; true when it came to that.
bool waitForNameOwner(std::string_view name, bool owned,
                      std::chrono::milliseconds limit = std::chrono::seconds(30));

// Sets variables in the environment of every program the bus starts from now
// on (on top of the bus's own). Throws std::runtime_error when the bus refuses.
void setActivationEnvironment(const std::map<std::string, std::string>& variables);

// What keeps a started program to `home`: HOME and the XDG data, config and
// cache folders, TMPDIR (`scratch`), and Qt's offscreen platform. What the
// bus gets as its activation environment.
std::map<std::string, std::string> privateHomeEnvironment(const ScopedHome& home,
                                                          const std::filesystem::path& scratch);

// privateHomeEnvironment with the log on standard error (PALVEX_LOG_STDERR)
// and nothing of the surrounding desktop (DISPLAY and WAYLAND_DISPLAY unset):
// what a ChildProcess of the program is started with.
std::map<std::string, std::string> programEnvironment(const ScopedHome& home, const std::filesystem::path& scratch);

}  // namespace palvex::testing
