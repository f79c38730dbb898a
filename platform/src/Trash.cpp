#include "palvex/platform/Trash.hpp"

#include <fcntl.h>
#include <limits.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <memory>
#include <cstdlib>
#include <ctime>
#include <exception>
#include <string>
#include <string_view>
#include <system_error>

#include "palvex/support/Directory.hpp"
#include "palvex/support/FileSystem.hpp"
#include "palvex/support/FileURL.hpp"
#include "palvex/support/Log.hpp"
#include "palvex/support/ScratchLedger.hpp"
#include "palvex/support/Text.hpp"

namespace palvex {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kInfoSuffix = ".trashinfo";
// A record is a few lines; anything much larger is not one of ours to read.
constexpr std::size_t kInfoLimit = 64 * 1024;
constexpr std::string_view kInfoGroup = "[Trash Info]";

[[noreturn]] void fail(const std::string& what, const fs::path& path, int code) {
  throw fs::filesystem_error(what, path, std::error_code(code, std::generic_category()));
}

std::optional<fs::path> absoluteEnvironmentPath(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || value[0] != '/') return std::nullopt;
  return fs::path(value);
}

fs::path dataHome() {
  if (auto data = absoluteEnvironmentPath("XDG_DATA_HOME")) return *data;
  if (std::getenv("HOME") != nullptr) {
    if (auto home = absoluteEnvironmentPath("HOME")) return *home / ".local" / "share";
  }
  std::array<char, 4096> buffer{};
  passwd entry{};
  passwd* result = nullptr;
  if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &result) == 0 && result != nullptr &&
      result->pw_dir != nullptr && result->pw_dir[0] == '/')
    return fs::path(result->pw_dir) / ".local" / "share";
  fail("Cannot find the Trash: no home folder", fs::path(), ENOENT);
}

// The item as an absolute path without "." or ".." parts or a trailing "/",
// so that it names the item itself and the record says where it was.
fs::path absoluteItem(const fs::path& item) {
  if (item.empty()) fail("Cannot move to the Trash", item, ENOENT);
  std::string text = fs::absolute(item).lexically_normal().native();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  fs::path path(text);
  const std::string name = path.filename().native();
  if (name.empty() || name == "." || name == "..") fail("Cannot move to the Trash", item, EINVAL);
  return path;
}

// The name under which the item is tried the `attempt`th time: its own name
// first, then "<stem> 2<extension>", "<stem> 3<extension>", …; shortened
// where needed so that the record's name ("<name>.trashinfo") is a legal
// file name.
std::string candidateName(const std::string& name, unsigned attempt) {
  std::string_view stem = name;
  std::string_view extension;
  const auto dot = name.rfind('.');
  if (dot != std::string::npos && dot != 0) {
    stem = std::string_view(name).substr(0, dot);
    extension = std::string_view(name).substr(dot);
  }
  const std::string number = attempt > 1 ? " " + std::to_string(attempt) : "";
  const std::size_t limit = NAME_MAX - kInfoSuffix.size();
  if (stem.size() + number.size() + extension.size() > limit) {
    if (extension.size() + number.size() >= limit / 2) {
      stem = name;  // an outsized extension is cut like the rest
      extension = {};
    }
    stem = stem.substr(0, codePointPrefixLength(stem, limit - number.size() - extension.size()));
  }
  std::string candidate(stem);
  candidate += number;
  candidate += extension;
  return candidate;
}

std::string deletionDate(std::chrono::system_clock::time_point when) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
  std::tm local{};
  ::localtime_r(&seconds, &local);
  std::array<char, 32> text{};
  const auto length = std::strftime(text.data(), text.size(), "%Y-%m-%dT%H:%M:%S", &local);
  return std::string(text.data(), length);
}

// Writes the whole of `contents` into a new file; false with errno set.
bool writeNew(const fs::path& file, const std::string& contents) {
  const int descriptor = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (descriptor < 0) return false;
  std::size_t written = 0;
  int error = 0;
  while (written < contents.size()) {
    const auto count = ::write(descriptor, contents.data() + written, contents.size() - written);
    if (count < 0) {
      if (errno == EINTR) continue;
      error = errno;
      break;
    }
    written += static_cast<std::size_t>(count);
  }
  if (::close(descriptor) != 0 && error == 0 && errno != EINTR) error = errno;
  if (error != 0) {
    ::unlink(file.c_str());
    errno = error;
    return false;
  }
  return true;
}

// A finished record under a stamped scratch name of the info folder
// (ScratchLedger), which claims each record's name by a hard link and stays
// until the item is in place. A kill between the two leaves the claim beside
// the record it made: the next start (settleLeftoverClaim) then knows that
// record for one of ours and removes it when its item never arrived. File
// systems without hard links claim the name with the record alone.
class Claim {
 public:
  // A claim in a drive's Trash notes its folder in the scratch ledger; the
  // home Trash's is swept at every start without.
  Claim(const fs::path& info, const std::string& contents, bool noteFolder) : contents_(contents) {
    try {
      const FileURL folder = FileURL::path(info.native(), true);
      const FileURL scratch =
          noteFolder ? ScratchLedger::scratchURL(folder, std::string(Trash::claimSuffix))
                     : folder.appending(ScratchLedger::current().newScratchName(std::string(Trash::claimSuffix)));
      if (writeNew(scratch.path(), contents_)) scratch_ = scratch.path();
    } catch (const std::exception& error) {
      Log::file().error("Cannot prepare a Trash record", error);
    }
  }
  ~Claim() {
    if (!scratch_.empty()) ::unlink(scratch_.c_str());
  }
  Claim(const Claim&) = delete;
  Claim& operator=(const Claim&) = delete;

  // Creates the record under its name, whole; false when the name is taken.
  // Throws on any other failure, leaving no record behind.
  bool take(const fs::path& record) {
    if (!scratch_.empty()) {
      if (::link(scratch_.c_str(), record.c_str()) == 0) return true;
      if (errno == EEXIST) return false;
      if (errno != EPERM && errno != ENOTSUP && errno != EOPNOTSUPP && errno != EMLINK)
        fail("Cannot write the Trash record", record, errno);
      ::unlink(scratch_.c_str());  // no hard links here
      scratch_.clear();
    }
    if (writeNew(record, contents_)) return true;
    if (errno == EEXIST) return false;
    fail("Cannot write the Trash record", record, errno);
  }

 private:
  std::string contents_;
  fs::path scratch_;
};

// The device of `path`, or of its nearest existing parent folder when it
// does not exist yet (a home Trash not made so far).
dev_t deviceOfNearest(fs::path path) {
  struct stat info {};
  while (::stat(path.c_str(), &info) != 0) {
    if (!path.has_relative_path()) fail("Cannot find the Trash's file system", path, errno);
    path = path.parent_path();
  }
  return info.st_dev;
}

// The item with its folder's real path (links and "." resolved), the item's
// own name kept: a link is trashed itself, never what it leads to.
fs::path realItem(const fs::path& absolute) {
  std::unique_ptr<char, decltype(&::free)> folder(::realpath(absolute.parent_path().c_str(), nullptr), &::free);
  if (!folder) fail("Cannot move to the Trash", absolute, errno);
  return fs::path(folder.get()) / absolute.filename();
}

// The top of the mount that holds `item`: the highest folder above it on
// the same device.
fs::path mountTop(const fs::path& item, dev_t device) {
  fs::path top = item.parent_path();
  while (top.has_relative_path()) {
    struct stat info {};
    const fs::path up = top.parent_path();
    if (::stat(up.c_str(), &info) != 0 || info.st_dev != device) break;
    top = up;
  }
  return top;
}

// Whether `folder` is a real folder (not a link) of this user, creating it
// (mode 0700) when nothing is there. Throws the error of creating it, or
// EPERM for something else in the way.
void ensureOwnFolder(const fs::path& folder) {
  struct stat info {};
  if (::lstat(folder.c_str(), &info) != 0) {
    if (errno != ENOENT) fail("Cannot open the Trash", folder, errno);
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) fail("Cannot create the Trash", folder, errno);
    if (::lstat(folder.c_str(), &info) != 0) fail("Cannot open the Trash", folder, errno);
  }
  if (!S_ISDIR(info.st_mode) || info.st_uid != ::geteuid())
    fail("Cannot use the Trash: it is not a folder of this user", folder, EPERM);
}

// The Trash folder for this user at the top of a mount: the shared
// ".Trash/<uid>" when the administrator made ".Trash" as the layout asks (a
// real folder with the sticky bit, so nobody removes another's folder), and
// else, or when that cannot be used, ".Trash-<uid>".
fs::path mountTrashFolder(const fs::path& topdir) {
  const std::string uid = std::to_string(::geteuid());
  const fs::path shared = topdir / ".Trash";
  struct stat info {};
  if (::lstat(shared.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && (info.st_mode & S_ISVTX) != 0) {
    try {
      ensureOwnFolder(shared / uid);
      return shared / uid;
    } catch (const fs::filesystem_error& error) {
      Log::file().error("Cannot use the shared Trash folder of a drive", error);
    }
  }
  const fs::path own = topdir / (".Trash-" + uid);
  ensureOwnFolder(own);
  return own;
}

bool isNumber(const std::string& text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

}  // namespace

Trash Trash::current() { return Trash(dataHome() / "Trash"); }

Trash Trash::forItem(const fs::path& item) {
  const fs::path source = absoluteItem(item);
  struct stat info {};
  if (::lstat(source.c_str(), &info) != 0) fail("Cannot move to the Trash", source, errno);
  Trash home = current();
  if (deviceOfNearest(home.folder()) == info.st_dev) return home;
  const fs::path topdir = mountTop(realItem(source), info.st_dev);
  return Trash(mountTrashFolder(topdir), topdir);
}

Trash Trash::holding(const fs::path& trashedItem) {
  const fs::path folder = absoluteItem(trashedItem).parent_path().parent_path();
  const std::string name = folder.filename().native();
  if (name.starts_with(".Trash-") && isNumber(name.substr(7))) return Trash(folder, folder.parent_path());
  if (folder.parent_path().filename() == ".Trash" && isNumber(name))
    return Trash(folder, folder.parent_path().parent_path());
  return Trash(folder);
}

Trash::Trash(fs::path folder, Clock now) : folder_(std::move(folder)), now_(std::move(now)) {}

Trash::Trash(fs::path folder, fs::path topdir, Clock now)
    : folder_(std::move(folder)), topdir_(std::move(topdir)), now_(std::move(now)) {}

fs::path Trash::trash(const fs::path& item) const { return trash(item, item); }

fs::path Trash::trash(const fs::path& item, const fs::path& recordedLocation) const {
  const fs::path source = absoluteItem(item);
  fs::path recorded = absoluteItem(recordedLocation);
  std::string recordedPath = recorded.native();
  if (topdir_) {
    // A mount's Trash names the item from the top of the mount, which may be
    // reached through links: the item's real folder counts.
    recorded = realItem(recorded);
    const fs::path relative = recorded.lexically_relative(*topdir_);
    if (relative.empty() || relative == "." || *relative.begin() == "..")
      fail("Cannot move to the Trash: the item is not on the Trash's drive", source, EXDEV);
    recordedPath = relative.native();
  }
  struct stat itemInfo {};
  if (::lstat(source.c_str(), &itemInfo) != 0) fail("Cannot move to the Trash", source, errno);

  const fs::path files = filesFolder();
  const fs::path info = infoFolder();
  createDirectories(files, 0700);
  createDirectories(info, 0700);
  struct stat trashInfo {};
  if (::stat(files.c_str(), &trashInfo) != 0) fail("Cannot open the Trash", files, errno);
  if (trashInfo.st_dev != itemInfo.st_dev)
    fail("Cannot move to the Trash: the item is on another file system than the Trash", source, EXDEV);

  const std::string contents = std::string(kInfoGroup) + "\nPath=" + percentEncodePath(recordedPath) +
                               "\nDeletionDate=" + deletionDate(now_()) + "\n";
  const std::string name = recorded.filename().native();
  Claim claim(info, contents, topdir_.has_value());
  for (unsigned attempt = 1; attempt < 100000; ++attempt) {
    const std::string candidate = candidateName(name, attempt);
    const fs::path record = info / (candidate + std::string(kInfoSuffix));
    if (!claim.take(record)) continue;
    const fs::path destination = files / candidate;
    const std::error_code moved = tryMoveWithoutReplacing(source, destination);
    if (!moved) return destination;
    ::unlink(record.c_str());
    // Something without a record holds the name in "files": try the next.
    if (moved == std::errc::file_exists) continue;
    fail("Cannot move to the Trash", source, moved.value());
  }
  fail("Cannot move to the Trash: no free name", source, EEXIST);
}

std::vector<fs::path> Trash::trashTogether(const std::vector<fs::path>& items) {
  std::vector<fs::path> moved;
  moved.reserve(items.size());
  try {
    for (const auto& item : items) moved.push_back(forItem(item).trash(item));
  } catch (...) {
    const auto failure = std::current_exception();
    for (auto item = moved.rbegin(); item != moved.rend(); ++item) {
      try {
        holding(*item).restore(*item);
      } catch (const std::exception& error) {
        Log::file().error("Could not put an item back from the Trash", error);
      }
    }
    std::rethrow_exception(failure);
  }
  return moved;
}

std::optional<fs::path> Trash::originalLocation(const fs::path& trashedItem) const {
  const fs::path record = infoFolder() / (trashedItem.filename().native() + std::string(kInfoSuffix));
  std::string contents;
  try {
    contents = readWholeFile(record, kInfoLimit);
  } catch (const std::exception&) {
    return std::nullopt;
  }
  bool inGroup = false;
  std::string_view rest = contents;
  while (!rest.empty()) {
    const auto end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.starts_with('[')) {
      inGroup = line == kInfoGroup;
      continue;
    }
    if (!inGroup || !line.starts_with("Path=")) continue;
    // A record naming a path with a NUL byte cannot name a file.
    auto path = percentDecoded(line.substr(5));
    if (!path || path->find('\0') != std::string::npos) return std::nullopt;
    if (!topdir_) {
      if (!path->starts_with('/')) return std::nullopt;
      return fs::path(*path);
    }
    // A mount's Trash may be written by others: only a path below its top
    // names a location there.
    const fs::path relative(*path);
    if (relative.empty() || relative.is_absolute()) return std::nullopt;
    for (const auto& part : relative)
      if (part == "..") return std::nullopt;
    return (*topdir_ / relative).lexically_normal();
  }
  return std::nullopt;
}

void Trash::settleLeftoverClaim(const fs::path& claim) {
  struct stat claimInfo {};
  if (::lstat(claim.c_str(), &claimInfo) != 0 || !S_ISREG(claimInfo.st_mode)) return;
  if (claimInfo.st_nlink > 1) {
    // The record that shares the claim's file is the one the killed move made.
    const fs::path info = claim.parent_path();
    const fs::path files = info.parent_path() / "files";
    Directory folder(::opendir(info.c_str()));
    while (folder) {
      const dirent* entry = ::readdir(folder.get());
      if (entry == nullptr) break;
      const std::string name = entry->d_name;
      if (!name.ends_with(kInfoSuffix) || name.size() == kInfoSuffix.size()) continue;
      struct stat recordInfo {};
      const fs::path record = info / name;
      if (::lstat(record.c_str(), &recordInfo) != 0 || identityOf(recordInfo) != identityOf(claimInfo)) continue;
      const fs::path item = files / name.substr(0, name.size() - kInfoSuffix.size());
      struct stat itemInfo {};
      if (::lstat(item.c_str(), &itemInfo) != 0 && errno == ENOENT) ::unlink(record.c_str());
      break;
    }
  }
  ::unlink(claim.c_str());
}

fs::path Trash::restore(const fs::path& trashedItem) const {
  const auto original = originalLocation(trashedItem);
  if (!original) fail("Cannot put the item back: it has no Trash record", trashedItem, ENOENT);
  moveWithoutReplacing(trashedItem, *original);
  std::error_code ignored;
  fs::remove(infoFolder() / (trashedItem.filename().native() + std::string(kInfoSuffix)), ignored);
  return *original;
}

}  // namespace palvex
