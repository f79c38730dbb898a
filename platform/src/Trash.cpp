#include "palvex/platform/Trash.hpp"

#include <fcntl.h>
#include <limits.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <exception>
#include <string>
#include <string_view>
#include <system_error>

#include "palvex/support/FileSystem.hpp"
#include "palvex/support/FileURL.hpp"
#include "palvex/support/Log.hpp"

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

// Length of the longest prefix of `text` that fits in `limit` bytes and does
// not end inside a UTF-8 sequence (names need not be UTF-8; those that are
// stay so).
std::size_t fittingPrefix(std::string_view text, std::size_t limit) {
  if (text.size() <= limit) return text.size();
  std::size_t length = limit;
  while (length > 0 && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80) --length;
  return length;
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
    stem = stem.substr(0, fittingPrefix(stem, limit - number.size() - extension.size()));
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

// Creates the record exclusively and writes it whole. False when the name is
// taken; throws on any other failure, leaving no record behind.
bool writeRecord(const fs::path& record, const std::string& contents) {
  const int descriptor = ::open(record.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (descriptor < 0) {
    if (errno == EEXIST) return false;
    fail("Cannot write the Trash record", record, errno);
  }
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
    ::unlink(record.c_str());
    fail("Cannot write the Trash record", record, error);
  }
  return true;
}

}  // namespace

HomeTrash HomeTrash::current() { return HomeTrash(dataHome() / "Trash"); }

HomeTrash::HomeTrash(fs::path folder, Clock now) : folder_(std::move(folder)), now_(std::move(now)) {}

fs::path HomeTrash::trash(const fs::path& item) const { return trash(item, item); }

fs::path HomeTrash::trash(const fs::path& item, const fs::path& recordedLocation) const {
  const fs::path source = absoluteItem(item);
  const fs::path recorded = absoluteItem(recordedLocation);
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

  const std::string contents = std::string(kInfoGroup) + "\nPath=" + percentEncodePath(recorded.native()) +
                               "\nDeletionDate=" + deletionDate(now_()) + "\n";
  const std::string name = recorded.filename().native();
  for (unsigned attempt = 1; attempt < 100000; ++attempt) {
    const std::string candidate = candidateName(name, attempt);
    const fs::path record = info / (candidate + std::string(kInfoSuffix));
    if (!writeRecord(record, contents)) continue;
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

std::vector<fs::path> HomeTrash::trashTogether(const std::vector<fs::path>& items) const {
  std::vector<fs::path> moved;
  moved.reserve(items.size());
  try {
    for (const auto& item : items) moved.push_back(trash(item));
  } catch (...) {
    const auto failure = std::current_exception();
    for (auto item = moved.rbegin(); item != moved.rend(); ++item) {
      try {
        restore(*item);
      } catch (const std::exception& error) {
        Log::file().error("Could not put an item back from the Trash", error);
      }
    }
    std::rethrow_exception(failure);
  }
  return moved;
}

std::optional<fs::path> HomeTrash::originalLocation(const fs::path& trashedItem) const {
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
    if (!path || path->find('\0') != std::string::npos || !path->starts_with('/')) return std::nullopt;
    return fs::path(*path);
  }
  return std::nullopt;
}

fs::path HomeTrash::restore(const fs::path& trashedItem) const {
  const auto original = originalLocation(trashedItem);
  if (!original) fail("Cannot put the item back: it has no Trash record", trashedItem, ENOENT);
  moveWithoutReplacing(trashedItem, *original);
  std::error_code ignored;
  fs::remove(infoFolder() / (trashedItem.filename().native() + std::string(kInfoSuffix)), ignored);
  return *original;
}

}  // namespace palvex
