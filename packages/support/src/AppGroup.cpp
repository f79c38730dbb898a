/*
 * Picks the per-user folder the program stores its files in, and names and creates the subfolders
 * below it. The base comes from the environment or the password database; the choice falls back
 * from the data folder to the runtime folder and then to a private temporary folder. When none of
 * these can be used, the lookups give a path below /dev/null instead of an error, so that the
 * failure shows up at the first attempt to create something there.
 */
#include "palvex/support/AppGroup.hpp"

#include <errno.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "palvex/support/FileSystem.hpp"
#include "palvex/support/Log.hpp"

namespace palvex::AppGroup {

namespace fs = std::filesystem;

namespace {

// One table serves the name lookup in both directions and the list of all folders, so a new
// directory needs its entry here and a larger array size.
constexpr std::array<std::pair<Directory, std::string_view>, 6> kDirectoryNames{{
    {Directory::config, "config"},
    {Directory::requests, "requests"},
    {Directory::processed, "processed"},
    {Directory::results, "results"},
    {Directory::templates, "templates"},
    {Directory::logs, "logs"},
}};

// Where nothing can exist: every attempt to create or open below it fails.
constexpr const char* kUnusableContainer = "/dev/null/palvex-unavailable";

// An unset, empty or relative value counts as absent, so that no base depends on the current
// folder.
std::optional<std::string> absoluteEnv(const char* name) {
  const char* value = std::getenv(name);
  if (!value || value[0] != '/') return std::nullopt;
  return std::string(value);
}

// A HOME that is set decides alone: when it is relative or empty the answer is none, and the
// password database is not asked.
std::optional<std::string> homeFolder() {
  if (std::getenv("HOME")) return absoluteEnv("HOME");
  std::array<char, 4096> buffer{};
  passwd entry{};
  passwd* result = nullptr;
  if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &result) != 0 || !result) return std::nullopt;
  if (!result->pw_dir || result->pw_dir[0] != '/') return std::nullopt;
  return std::string(result->pw_dir);
}

std::optional<fs::path> dataHome() {
  if (auto data = absoluteEnv("XDG_DATA_HOME")) return fs::path(*data);
  if (auto home = homeFolder()) return fs::path(*home) / ".local" / "share";
  return std::nullopt;
}

FileURL directoryURL(const fs::path& path) {
  if (auto url = FileURL::fromPath(path.string(), true)) return *url;
  return FileURL::path(kUnusableContainer, true);
}

// A real folder (not a link), owned by us, with no access for group or others.
bool isPrivateFolder(const fs::path& path) {
  // lstat looks at the name itself, so a link is refused even when it leads to a private folder.
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return false;
  // Mode 0750 is refused, for example, because 0750 & 077 leaves 050.
  return S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() && (info.st_mode & 077) == 0;
}

}  // namespace

std::string_view rawValue(Directory directory) {
  for (const auto& [value, name] : kDirectoryNames)
    if (value == directory) return name;
  // Reached only for a value that the table lacks.
  return "config";
}

std::optional<Directory> directoryFromRaw(std::string_view raw) {
  for (const auto& [value, name] : kDirectoryNames)
    if (name == raw) return value;
  return std::nullopt;
}

const std::vector<Directory>& allDirectories() {
  static const std::vector<Directory> all = [] {
    std::vector<Directory> list;
    for (const auto& entry : kDirectoryNames) list.push_back(entry.first);
    return list;
  }();
  return all;
}

FileURL containerURL() {
  if (auto data = dataHome()) return directoryURL(*data / std::string(identifier));
  return fallbackContainerURL();
}

FileURL fallbackContainerURL() {
  if (auto data = dataHome()) return directoryURL(*data / "Palvex");
  return temporaryContainerURL();
}

FileURL temporaryContainerURL() {
  if (auto runtime = absoluteEnv("XDG_RUNTIME_DIR")) return directoryURL(fs::path(*runtime) / "palvex");
  const fs::path base = absoluteEnv("TMPDIR").value_or("/tmp");
  const fs::path folder = base / ("palvex-" + std::to_string(::geteuid()));
  // The temporary folder is shared with every local user: claim the name
  // first, then make sure that what stands there is ours alone.
  ::mkdir(folder.c_str(), 0700);
  if (isPrivateFolder(folder)) return directoryURL(folder);
  Log::app().error("Refusing " + folder.string() +
                   ": it is not a private folder of this user; nothing will be stored there");
  return FileURL::path(kUnusableContainer, true);
}

FileURL url(Directory directory, std::optional<FileURL> container) {
  const FileURL base = container ? *container : containerURL();
  return base.appending(rawValue(directory), true);
}

void prepareDirectories(std::optional<FileURL> container) {
  // Settled once, so that every subfolder lands below the same base.
  const FileURL base = container ? *container : containerURL();
  for (Directory directory : allDirectories()) createDirectories(url(directory, base).path(), 0700);
}

}  // namespace palvex::AppGroup
