// palvex-extctl: answers the program's questions about the file-manager
// extension. The module is installed when "libpalvex-nautilus.so" (the name
// the build gives it) is a regular file in the Nautilus extension folder
// ($PALVEX_NAUTILUS_EXTDIR, else the folder the build found); a copy is stale
// when a running Nautilus of this user has another or a since replaced module
// loaded, under that name or under "palvex-nautilus.so", the name earlier
// versions told the user to install a copy as. The folder belongs to root:
// this program changes no file.
//
//   palvex-extctl -m [-v] [-i ID]   list the copies, one line each:
//       "+    ID(VERSION)\t-\t-\tPATH"   the installed module
//       "-    ID()\tPID\t-\tPATH"        a stale copy, PATH as the process's
//                                       maps show it (" (deleted)" after an
//                                       update), or "/proc/PID" for a Nautilus
//                                       that has none loaded although one is
//                                       installed
//   palvex-extctl -r PATH           forget a copy: nothing to do, exit 0
//   palvex-extctl -a PATH           exit 0 when PATH is the installed module
//   palvex-extctl -e use -i ID      exit 0 when the module is installed
//   palvex-extctl -e ignore -i ID   exit 1: removing the module needs root
//
// Exit 2 for arguments it does not understand.

#include <dirent.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr const char* kExtensionID = "com.tomsel.palvex.finder";
constexpr const char* kModuleName = PALVEX_MODULE_FILE_NAME;
constexpr const char* kFormerModuleName = "palvex-nautilus.so";
constexpr const char* kDeletedMark = " (deleted)";

std::string extensionFolder() {
  const char* override = std::getenv("PALVEX_NAUTILUS_EXTDIR");
  if (override && *override) return override;
  return PALVEX_NAUTILUS_EXTENSION_DIR;
}

std::string ownModulePath() {
  std::string folder = extensionFolder();
  if (folder.empty() || folder.back() != '/') folder += '/';
  return folder + kModuleName;
}

std::optional<struct stat> installedModule() {
  struct stat info {};
  if (::stat(ownModulePath().c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  return info;
}

// The whole file, or none when it cannot be read (a process that has just
// ended, another user's entry).
std::optional<std::string> readWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::stringstream all;
  all << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return all.str();
}

struct Mapping {
  std::string path;  // as the maps file shows it
  unsigned long major = 0;
  unsigned long minor = 0;
  unsigned long long inode = 0;
};

bool endsWith(const std::string& text, const std::string& suffix) {
  return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

std::string baseName(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The module files a maps text shows, each path once.
std::vector<Mapping> moduleMappings(const std::string& maps) {
  std::vector<Mapping> found;
  std::set<std::string> seen;
  std::istringstream lines(maps);
  std::string line;
  while (std::getline(lines, line)) {
    // address perms offset dev inode, then blanks and the path.
    std::istringstream fields(line);
    std::string address, perms, offset, device;
    unsigned long long inode = 0;
    if (!(fields >> address >> perms >> offset >> device >> inode)) continue;
    std::string rest;
    std::getline(fields, rest);
    const auto start = rest.find_first_not_of(' ');
    if (start == std::string::npos) continue;
    const std::string path = rest.substr(start);
    std::string name = baseName(path);
    if (endsWith(name, kDeletedMark)) name.resize(name.size() - std::strlen(kDeletedMark));
    if ((name != kModuleName && name != kFormerModuleName) || !seen.insert(path).second) continue;
    Mapping mapping{path, 0, 0, inode};
    const auto colon = device.find(':');
    if (colon != std::string::npos) {
      mapping.major = std::strtoul(device.substr(0, colon).c_str(), nullptr, 16);
      mapping.minor = std::strtoul(device.substr(colon + 1).c_str(), nullptr, 16);
    }
    found.push_back(std::move(mapping));
  }
  return found;
}

bool isCurrent(const Mapping& mapping, const std::optional<struct stat>& installed, const std::string& own) {
  return installed && mapping.path == own && mapping.inode == installed->st_ino &&
         mapping.major == major(installed->st_dev) && mapping.minor == minor(installed->st_dev);
}

std::string head(char mark, const std::string& version) {
  return std::string(1, mark) + "    " + kExtensionID + "(" + version + ")";
}

int list() {
  const std::string own = ownModulePath();
  const auto installed = installedModule();
  if (installed) std::cout << head('+', PALVEX_VERSION) << "\t-\t-\t" << own << '\n';

  DIR* proc = ::opendir("/proc");
  if (!proc) return 0;
  const uid_t user = ::getuid();
  while (const dirent* entry = ::readdir(proc)) {
    const std::string pid = entry->d_name;
    if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string folder = "/proc/" + pid;
    struct stat owner {};
    if (::stat(folder.c_str(), &owner) != 0 || owner.st_uid != user) continue;
    auto comm = readWhole(folder + "/comm");
    if (!comm) continue;
    while (!comm->empty() && comm->back() == '\n') comm->pop_back();
    if (*comm != "nautilus") continue;
    const auto maps = readWhole(folder + "/maps");
    if (!maps) continue;  // ended meanwhile
    const auto mappings = moduleMappings(*maps);
    if (mappings.empty()) {
      if (installed) std::cout << head('-', "") << '\t' << pid << "\t-\t" << folder << '\n';
      continue;
    }
    for (const auto& mapping : mappings) {
      if (!isCurrent(mapping, installed, own)) std::cout << head('-', "") << '\t' << pid << "\t-\t" << mapping.path << '\n';
    }
  }
  ::closedir(proc);
  return 0;
}

bool sameFile(const std::string& path, const struct stat& installed) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_dev == installed.st_dev &&
         info.st_ino == installed.st_ino;
}

int usage() {
  std::cerr << "usage: palvex-extctl -m [-v] [-i ID] | -r PATH | -a PATH | -e use|ignore -i ID\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> arguments(argv + 1, argv + argc);
  bool listing = false;
  std::optional<std::string> identifier, removal, addition, election;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    const bool hasValue = i + 1 < arguments.size();
    if (argument == "-m") {
      listing = true;
    } else if (argument == "-v") {
      // Versions are always listed.
    } else if (argument == "-i" && hasValue) {
      identifier = arguments[++i];
    } else if (argument == "-r" && hasValue) {
      removal = arguments[++i];
    } else if (argument == "-a" && hasValue) {
      addition = arguments[++i];
    } else if (argument == "-e" && hasValue) {
      election = arguments[++i];
    } else {
      return usage();
    }
  }
  const int commands = int(listing) + int(removal.has_value()) + int(addition.has_value()) + int(election.has_value());
  if (commands != 1) return usage();
  const bool ours = !identifier || *identifier == kExtensionID;

  if (listing) return ours ? list() : 0;
  if (removal) return 0;
  if (addition) {
    const auto installed = installedModule();
    if (installed && sameFile(*addition, *installed)) return 0;
    std::cerr << "not the installed module (" << ownModulePath() << ")\n";
    return 1;
  }
  if (*election == "use") {
    if (ours && installedModule()) return 0;
    std::cerr << "the module is not installed at " << ownModulePath() << '\n';
    return 1;
  }
  if (*election == "ignore") {
    std::cerr << "removing the module from " << ownModulePath() << " needs root\n";
    return 1;
  }
  return usage();
}
