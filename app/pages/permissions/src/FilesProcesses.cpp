/*
 * Finds the current user's Files processes through /proc and picks the module's mappings out of
 * their maps text. runningFiles() filters by owner, process name, readable mappings and session
 * bus, and returns the raw text. moduleMappings() turns such text into paths with device and inode
 * numbers, which isInstalledCopy() compares with a stat of the installed file.
 */
#include "palvex/pages/permissions/FilesProcesses.hpp"

#include <dirent.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>

namespace palvex::FilesProcesses {

namespace {

// The kernel appends this to the path of a mapped file that has since been unlinked; the leading
// blank is part of the mark.
constexpr const char* kDeletedMark = " (deleted)";

// The whole file, or none when it cannot be read (a process that has just
// ended, another user's entry).
std::optional<std::string> readWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::stringstream all;
  // An empty file gives an empty string, not none; runningFiles() tests for both.
  all << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return all.str();
}

bool endsWith(const std::string& text, const std::string& suffix) {
  return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

std::string baseName(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

constexpr const char* kBusVariable = "DBUS_SESSION_BUS_ADDRESS";

// The value of `name` in an environ text (NUL-separated), none when unset.
std::optional<std::string> environmentValue(const std::string& environ, const std::string& name) {
  // The equals sign is part of the comparison, so a variable whose name merely begins with `name`
  // does not match.
  const std::string prefix = name + "=";
  std::size_t start = 0;
  while (start < environ.size()) {
    std::size_t end = environ.find('\0', start);
    // The last entry may lack its closing NUL and then runs to the end of the text.
    if (end == std::string::npos) end = environ.size();
    if (environ.compare(start, prefix.size(), prefix) == 0) {
      return environ.substr(start + prefix.size(), end - start - prefix.size());
    }
    start = end + 1;
  }
  return std::nullopt;
}

}  // namespace

std::vector<std::string> moduleNames() { return {PALVEX_MODULE_FILE_NAME, "palvex-nautilus.so"}; }

// A library is mapped in several segments, one line each; `seen` keeps the first line for a path.
// A path with the deleted mark and the same path without it differ, so an old and a new copy are
// both reported.
std::vector<Mapping> moduleMappings(const std::string& maps) {
  const auto names = moduleNames();
  std::vector<Mapping> found;
  std::set<std::string> seen;
  std::istringstream lines(maps);
  std::string line;
  while (std::getline(lines, line)) {
    // address perms offset dev inode, then blanks and the path.
    std::istringstream fields(line);
    std::string address, perms, offset, device;
    unsigned long long inode = 0;
    // The inode is decimal, unlike the hexadecimal address, offset and device. A line that does
    // not parse is skipped, and so is an anonymous mapping, which has no path after the inode.
    if (!(fields >> address >> perms >> offset >> device >> inode)) continue;
    std::string rest;
    std::getline(fields, rest);
    const auto start = rest.find_first_not_of(' ');
    if (start == std::string::npos) continue;
    const std::string path = rest.substr(start);
    std::string name = baseName(path);
    // The mark is cut from the name only for the comparison; the path in the mapping keeps it.
    if (endsWith(name, kDeletedMark)) name.resize(name.size() - std::strlen(kDeletedMark));
    if (std::find(names.begin(), names.end(), name) == names.end() || !seen.insert(path).second) continue;
    Mapping mapping{path, 0, 0, inode};
    const auto colon = device.find(':');
    // Both halves are hexadecimal: "08:1a" gives major 8 and minor 26.
    if (colon != std::string::npos) {
      mapping.major = std::strtoul(device.substr(0, colon).c_str(), nullptr, 16);
      mapping.minor = std::strtoul(device.substr(colon + 1).c_str(), nullptr, 16);
    }
    found.push_back(std::move(mapping));
  }
  return found;
}

// Inode numbers are unique only within one device, so all three numbers have to agree.
bool isInstalledCopy(const Mapping& mapping, const struct stat& installed) {
  return mapping.inode == installed.st_ino && mapping.major == major(installed.st_dev) &&
         mapping.minor == minor(installed.st_dev);
}

// Doubt counts as the same session: with no bus address of our own, or none in the process's
// environment, the process is kept. Only two addresses that differ exclude it.
bool inSession(const std::string& environ, const char* ownBus) {
  if (ownBus == nullptr || *ownBus == '\0') return true;
  const auto bus = environmentValue(environ, kBusVariable);
  return !bus || *bus == ownBus;
}

std::vector<Running> runningFiles() {
  std::vector<Running> running;
  DIR* proc = ::opendir("/proc");
  if (!proc) return running;
  const uid_t user = ::getuid();
  const char* ownBus = std::getenv(kBusVariable);
  while (const dirent* entry = ::readdir(proc)) {
    const std::string pid = entry->d_name;
    // Process folders have purely numeric names; this drops the others, such as "self" and "..".
    if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string folder = "/proc/" + pid;
    struct stat owner {};
    if (::stat(folder.c_str(), &owner) != 0 || owner.st_uid != user) continue;
    auto comm = readWhole(folder + "/comm");
    if (!comm) continue;
    while (!comm->empty() && comm->back() == '\n') comm->pop_back();
    if (*comm != "nautilus") continue;
    // A process on its way out shows neither its environment nor a mapping:
    // it is no Files of anyone's any more.
    auto maps = readWhole(folder + "/maps");
    if (!maps || maps->empty()) continue;
    const auto environ = readWhole(folder + "/environ");
    // An environment that cannot be read does not exclude the process; the owner check above has
    // already passed.
    if (environ && !inSession(*environ, ownBus)) continue;
    running.push_back({pid, std::move(*maps)});
  }
  ::closedir(proc);
  return running;
}

}  // namespace palvex::FilesProcesses
