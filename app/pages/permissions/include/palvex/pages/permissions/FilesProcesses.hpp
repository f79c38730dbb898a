#pragma once

// What the running Files of this user have loaded of the extension module,
// read from /proc: shared by the program and palvex-extctl, so it depends on
// nothing else of ours.

#include <sys/stat.h>

#include <string>
#include <vector>

namespace palvex::FilesProcesses {

// The module's file name (the one the build gives it) and the one earlier
// versions told the user to install a copy as.
std::vector<std::string> moduleNames();

// One mapped copy of the module, as a maps file of /proc shows it.
struct Mapping {
  std::string path;  // " (deleted)" at the end once the file was replaced
  unsigned long major = 0;
  unsigned long minor = 0;
  unsigned long long inode = 0;
};

// The module files (under either name) a maps text shows, each path once,
// in the order of the text. Lines that do not parse are skipped.
std::vector<Mapping> moduleMappings(const std::string& maps);

// Whether `mapping` is the very file `installed` is a stat of (the same
// device and inode; a replaced file shows its old inode), under any path.
bool isInstalledCopy(const Mapping& mapping, const struct stat& installed);

// A running Files of this user: its process id and the text of its maps.
struct Running {
  std::string pid;
  std::string maps;
};

// Whether a process whose environment (the NUL-separated text of
// /proc/PID/environ) is `environ` belongs to the session on the bus
// `ownBus` (our $DBUS_SESSION_BUS_ADDRESS): it names the same bus, or none.
// Every process does when `ownBus` is unset or empty.
bool inSession(const std::string& environ, const char* ownBus);

// Every process of this user whose name is "nautilus" and that belongs to
// this session (inSession: the Files of another login on the computer runs
// its own menus), with its maps; a process that ends while it is read is
// left out.
std::vector<Running> runningFiles();

}  // namespace palvex::FilesProcesses
