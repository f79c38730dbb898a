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

#include <sys/stat.h>

#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "palvex/pages/permissions/FilesProcesses.hpp"

namespace palvex {
namespace {

constexpr const char* kExtensionID = "com.tomsel.palvex.finder";
constexpr const char* kModuleName = PALVEX_MODULE_FILE_NAME;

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

std::string head(char mark, const std::string& version) {
  return std::string(1, mark) + "    " + kExtensionID + "(" + version + ")";
}

int list() {
  const std::string own = ownModulePath();
  const auto installed = installedModule();
  if (installed) std::cout << head('+', PALVEX_VERSION) << "\t-\t-\t" << own << '\n';

  for (const auto& files : FilesProcesses::runningFiles()) {
    const auto mappings = FilesProcesses::moduleMappings(files.maps);
    if (mappings.empty()) {
      if (installed) std::cout << head('-', "") << '\t' << files.pid << "\t-\t/proc/" << files.pid << '\n';
      continue;
    }
    for (const auto& mapping : mappings) {
      if (!installed || mapping.path != own || !FilesProcesses::isInstalledCopy(mapping, *installed)) {
        std::cout << head('-', "") << '\t' << files.pid << "\t-\t" << mapping.path << '\n';
      }
    }
  }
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
}  // namespace palvex

int main(int argc, char** argv) {
  using namespace palvex;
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
