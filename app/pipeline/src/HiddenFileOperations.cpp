#include "palvex/pipeline/HiddenFileOperations.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "palvex/core/l10n/L10n.hpp"
#include "palvex/pipeline/ExecutionError.hpp"
#include "palvex/support/FileSystem.hpp"
#include "palvex/support/Text.hpp"

namespace fs = std::filesystem;

namespace palvex::HiddenFileOperations {

namespace {

constexpr std::array<std::string_view, 7> kProtectedNames = {
    ".DS_Store", ".localized", ".Trashes", ".Spotlight-V100", ".fseventsd", ".TemporaryItems", "Icon\r",
};

constexpr std::string_view kHiddenListName = ".hidden";
// A list longer than this is not one we can safely rewrite.
constexpr std::size_t kHiddenListLimit = 8 * 1024 * 1024;

fs::path hiddenListOf(const FileURL& url) {
  return fs::path(url.deletingLastPathComponent().path()) / std::string(kHiddenListName);
}

// The names listed in a ".hidden" file, in order; none when it is missing.
std::vector<std::string> readHiddenList(const fs::path& list) {
  std::string bytes;
  try {
    bytes = readWholeFile(list, kHiddenListLimit);
  } catch (const std::system_error& error) {
    if (error.code() == std::errc::no_such_file_or_directory) return {};
    throw;
  }
  std::vector<std::string> names;
  std::size_t start = 0;
  while (start < bytes.size()) {
    std::size_t end = bytes.find('\n', start);
    if (end == std::string::npos) end = bytes.size();
    std::string line = bytes.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) names.push_back(std::move(line));
    start = end + 1;
  }
  return names;
}

void writeHiddenList(const fs::path& list, const std::vector<std::string>& names) {
  if (names.empty()) {
    fs::remove(list);
    return;
  }
  std::string bytes;
  for (const std::string& name : names) bytes += name + "\n";
  writeFileAtomically(list, bytes);
}

bool exists(const FileURL& url) {
  struct stat info;
  return ::lstat(url.path().c_str(), &info) == 0;
}

std::string reasonOf(const std::exception& error) {
  if (const auto* system = dynamic_cast<const std::system_error*>(&error)) return system->code().message();
  return error.what();
}

// The setter to use: the given one, else setHidden.
void applySetter(const Setter& setter, const FileURL& item, bool hidden) {
  if (setter) {
    setter(item, hidden);
  } else {
    setHidden(hidden, item);
  }
}

}  // namespace

std::vector<FileURL> children(const FileURL& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder.path())) names.push_back(entry.path().filename().string());
  std::stable_sort(names.begin(), names.end(), FinderOrder());
  std::vector<FileURL> urls;
  urls.reserve(names.size());
  for (const std::string& name : names) urls.push_back(folder.appending(name));
  return urls;
}

bool isProtected(const FileURL& url) {
  const std::string name = url.lastPathComponent();
  if (name.starts_with('.')) return true;
  return std::find(kProtectedNames.begin(), kProtectedNames.end(), name) != kProtectedNames.end();
}

bool isHidden(const FileURL& url) {
  const std::string name = url.lastPathComponent();
  if (name.starts_with('.')) return true;
  try {
    const auto names = readHiddenList(hiddenListOf(url));
    return std::find(names.begin(), names.end(), name) != names.end();
  } catch (const std::exception&) {
    return false;
  }
}

void setHidden(bool hidden, const FileURL& url) {
  const std::string name = url.lastPathComponent();
  if (name.find('\n') != std::string::npos || name.find('\r') != std::string::npos) {
    throw HiddenFlagError(L10n::format("hiddenFiles.error.lineBreak %@", lossyUTF8(name)));
  }
  const fs::path list = hiddenListOf(url);
  std::vector<std::string> names = readHiddenList(list);
  const bool listed = std::find(names.begin(), names.end(), name) != names.end();
  if (hidden) {
    if (listed) return;
    names.push_back(name);
    writeHiddenList(list, names);
    return;
  }
  if (listed) {
    std::erase(names, name);
    writeHiddenList(list, names);
  }
  if (name.starts_with('.')) throw HiddenFlagError(L10n::format("hiddenFiles.error.dotName %@", lossyUTF8(name)));
}

std::optional<Bytes> identifier(const FileURL& url) {
  struct statx info {};
  if (::statx(AT_FDCWD, url.path().c_str(), AT_SYMLINK_NOFOLLOW, STATX_INO | STATX_BTIME, &info) != 0) {
    return std::nullopt;
  }
  Bytes bytes;
  bytes.reserve(28);
  const auto put = [&](std::uint64_t value, int size) {
    for (int i = 0; i < size; ++i) bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
  };
  put(static_cast<std::uint64_t>(makedev(info.stx_dev_major, info.stx_dev_minor)), 8);
  put(info.stx_ino, 8);
  // The birth time tells a new item apart from a deleted one whose inode
  // number it reuses (a file system without it gives zeros).
  const bool born = (info.stx_mask & STATX_BTIME) != 0;
  put(born ? static_cast<std::uint64_t>(info.stx_btime.tv_sec) : 0, 8);
  put(born ? info.stx_btime.tv_nsec : 0, 4);
  return bytes;
}

bool matchesIdentifier(const FileURL& url, const std::optional<Bytes>& identity) {
  if (!identity) return false;
  const auto own = identifier(url);
  return own && *own == *identity;
}

Summary hideAll(const FileURL& folder, const HiddenFileRecordStore& store, const Setter& setter) {
  if (!isValidUTF8(folder.path())) throw ExecutionError::invalidName(
        L10n::format("fileName.problem.invalid %@", lossyUTF8(folder.lastPathComponent())));
  const auto lock = store.lock();
  HiddenFileRecords records = store.load();
  std::vector<HiddenFileRecord> list = records.directories[folder.path()];
  const std::vector<FileURL> items = children(folder);

  Summary summary;
  for (const FileURL& item : items) {
    if (isProtected(item) || isHidden(item)) continue;
    if (!isValidUTF8(item.path())) {
      // The record document holds UTF-8 only; an item it cannot record is not hidden.
      summary.failures.push_back(
          {item, L10n::format("hiddenFiles.error.unrecordable %@", lossyUTF8(item.lastPathComponent()))});
      continue;
    }
    try {
      applySetter(setter, item, true);
    } catch (const std::exception& error) {
      summary.failures.push_back({item, reasonOf(error)});
      continue;
    }
    std::erase_if(list, [&](const HiddenFileRecord& record) { return record.path == item.path(); });
    list.push_back({item.path(), identifier(item), std::chrono::system_clock::now()});
    summary.processed.push_back(item);
  }
  records.directories[folder.path()] = std::move(list);
  store.save(records);
  return summary;
}

Summary unhideAll(const FileURL& folder, const HiddenFileRecordStore& store, const Setter& setter) {
  const auto lock = store.lock();
  HiddenFileRecords records = store.load();
  const auto found = records.directories.find(folder.path());
  if (found == records.directories.end() || found->second.empty()) {
    records.directories.erase(folder.path());
    store.save(records);
    return {};
  }
  const std::vector<HiddenFileRecord> list = found->second;
  std::vector<FileURL> items;
  try {
    items = children(folder);
  } catch (const std::exception&) {
    // Items still at their recorded paths can be shown without a listing.
  }

  Summary summary;
  std::vector<HiddenFileRecord> kept;
  for (const HiddenFileRecord& record : list) {
    std::optional<FileURL> item;
    const auto atPath = FileURL::fromPath(record.path);
    if (atPath && exists(*atPath) &&
        (!record.resourceIdentifier || matchesIdentifier(*atPath, record.resourceIdentifier))) {
      item = atPath;
    } else if (record.resourceIdentifier) {
      const auto match = std::find_if(items.begin(), items.end(), [&](const FileURL& child) {
        return matchesIdentifier(child, record.resourceIdentifier);
      });
      if (match != items.end()) item = *match;
    }
    if (!item || !isHidden(*item)) continue;  // gone or shown by other means: forgotten
    try {
      applySetter(setter, *item, false);
    } catch (const std::exception& error) {
      summary.failures.push_back({*item, reasonOf(error)});
      kept.push_back(record);
      continue;
    }
    summary.processed.push_back(*item);
  }
  if (kept.empty()) {
    records.directories.erase(folder.path());
  } else {
    records.directories[folder.path()] = std::move(kept);
  }
  store.save(records);
  return summary;
}

}  // namespace palvex::HiddenFileOperations
