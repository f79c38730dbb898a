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
#include <unordered_set>
#include <map>

#include "palvex/core/l10n/ErrorText.hpp"
#include "palvex/core/l10n/L10n.hpp"
#include "palvex/pipeline/ExecutionError.hpp"
#include "palvex/support/Cancellation.hpp"
#include "palvex/support/Error.hpp"
#include "palvex/support/FileSystem.hpp"
#include "palvex/support/ScratchLedger.hpp"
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
  // Its temporary sits among the user's files until the rename: stamped, so
  // that a start after a kill sweeps it.
  ScratchLedger::saveFile(list, bytes);
}

bool hasLineBreak(const std::string& name) {
  return name.find('\n') != std::string::npos || name.find('\r') != std::string::npos;
}

// One folder's ".hidden" list, read once: names are added and removed in
// memory and written back in one step, so deciding many items costs one read
// and one write instead of one of each per item.
class HiddenList {
 public:
  explicit HiddenList(fs::path file) : file_(std::move(file)), names_(readHiddenList(file_)) {
    listed_.insert(names_.begin(), names_.end());
  }

  bool contains(const std::string& name) const { return listed_.contains(name); }

  void add(const std::string& name) {
    if (listed_.insert(name).second) {
      names_.push_back(name);
      changed_ = true;
    }
  }

  void remove(const std::string& name) { changed_ = listed_.erase(name) > 0 || changed_; }

  // Writes the list when it changed: the names in their first order, each once.
  void save() {
    if (!changed_) return;
    std::vector<std::string> kept;
    kept.reserve(listed_.size());
    std::unordered_set<std::string> written;
    for (const std::string& name : names_) {
      if (listed_.contains(name) && written.insert(name).second) kept.push_back(name);
    }
    writeHiddenList(file_, kept);
    names_ = std::move(kept);
    changed_ = false;
  }

 private:
  fs::path file_;
  std::vector<std::string> names_;
  std::unordered_set<std::string> listed_;
  bool changed_ = false;
};

// The folder's list, or why it cannot be read.
struct ListOrReason {
  std::optional<HiddenList> list;
  std::string reason;
};

ListOrReason openList(const FileURL& folder) {
  ListOrReason result;
  try {
    result.list.emplace(fs::path(folder.path()) / std::string(kHiddenListName));
  } catch (const std::exception& error) {
    result.reason = userReasonOf(error);
  }
  return result;
}

bool hiddenIn(const ListOrReason& list, const std::string& name) {
  return name.starts_with('.') || (list.list && list.list->contains(name));
}

// Writes the list once every item is decided. When the write fails, nothing
// changed: every item waiting for it fails with the reason, and false is
// returned.
bool savedOrFailed(ListOrReason& hidden, Summary& summary) {
  if (!hidden.list) return true;
  try {
    hidden.list->save();
    return true;
  } catch (const std::exception& error) {
    for (const FileURL& item : summary.processed) summary.failures.push_back({item, userReasonOf(error)});
    summary.processed.clear();
    return false;
  }
}

void tell(const Progress& progress, std::size_t done, std::size_t total) {
  if (progress) progress(static_cast<std::int64_t>(done), static_cast<std::int64_t>(total));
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
  if (hasLineBreak(name)) {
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

Summary hideAll(const FileURL& folder, const HiddenFileRecordStore& store, const Setter& setter, std::stop_token stop,
                const Progress& progress) {
  if (!isValidUTF8(folder.path())) throw ExecutionError::invalidName(
        L10n::format("fileName.problem.invalid %@", lossyUTF8(folder.lastPathComponent())));
  const auto lock = store.lock();
  HiddenFileRecords records = store.load();
  std::vector<HiddenFileRecord>& list = records.directories[folder.path()];
  const std::vector<FileURL> items = children(folder);
  ListOrReason hidden = openList(folder);

  Summary summary;
  std::vector<HiddenFileRecord> added;  // one per item hidden, or waiting for the list's write
  bool stopped = false;
  for (std::size_t index = 0; index < items.size(); ++index) {
    if (stop.stop_requested()) {
      stopped = true;
      break;
    }
    tell(progress, index, items.size());
    const FileURL& item = items[index];
    const std::string name = item.lastPathComponent();
    if (isProtected(item) || hiddenIn(hidden, name)) continue;
    if (!isValidUTF8(item.path())) {
      // The record document holds UTF-8 only; an item it cannot record is not hidden.
      summary.failures.push_back({item, L10n::format("hiddenFiles.error.unrecordable %@", lossyUTF8(name))});
      continue;
    }
    try {
      if (setter) {
        setter(item, true);
      } else if (hasLineBreak(name)) {
        throw HiddenFlagError(L10n::format("hiddenFiles.error.lineBreak %@", lossyUTF8(name)));
      } else if (!hidden.list) {
        throw HiddenFlagError(hidden.reason);
      } else {
        hidden.list->add(name);
      }
    } catch (const std::exception& error) {
      summary.failures.push_back({item, userReasonOf(error)});
      continue;
    }
    added.push_back({item.path(), identifier(item), std::chrono::system_clock::now()});
    summary.processed.push_back(item);
  }
  if (stopped && !setter) throw CancellationError();
  tell(progress, items.size(), items.size());

  if (!setter && !savedOrFailed(hidden, summary)) added.clear();
  // A newer record of a path replaces the older one.
  std::unordered_set<std::string> paths;
  for (const HiddenFileRecord& record : added) paths.insert(record.path);
  std::erase_if(list, [&](const HiddenFileRecord& record) { return paths.contains(record.path); });
  list.insert(list.end(), std::make_move_iterator(added.begin()), std::make_move_iterator(added.end()));
  store.save(records);
  if (stopped) throw CancellationError();
  return summary;
}

Summary unhideAll(const FileURL& folder, const HiddenFileRecordStore& store, const Setter& setter,
                  std::stop_token stop, const Progress& progress) {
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
  // A list that cannot be read lists nothing: its items count as shown.
  ListOrReason hidden = openList(folder);

  // The folder's items by identity, made once and only when a record is not
  // found at its path (renamed since it was hidden).
  std::optional<std::map<Bytes, FileURL>> byIdentity;
  const auto renamed = [&](const Bytes& identity) -> std::optional<FileURL> {
    if (!byIdentity) {
      byIdentity.emplace();
      for (const FileURL& child : items) {
        if (auto own = identifier(child)) byIdentity->emplace(std::move(*own), child);
      }
    }
    const auto match = byIdentity->find(identity);
    if (match == byIdentity->end()) return std::nullopt;
    return match->second;
  };

  Summary summary;
  std::vector<HiddenFileRecord> kept;
  std::vector<HiddenFileRecord> waiting;  // shown once the list is written
  bool stopped = false;
  for (std::size_t index = 0; index < list.size(); ++index) {
    const HiddenFileRecord& record = list[index];
    if (stopped || stop.stop_requested()) {
      stopped = true;
      kept.push_back(record);
      continue;
    }
    tell(progress, index, list.size());
    std::optional<FileURL> item;
    const auto atPath = FileURL::fromPath(record.path);
    if (atPath && pathExists(atPath->path()) &&
        (!record.resourceIdentifier || matchesIdentifier(*atPath, record.resourceIdentifier))) {
      item = atPath;
    } else if (record.resourceIdentifier) {
      item = renamed(*record.resourceIdentifier);
    }
    const std::string name = item ? item->lastPathComponent() : std::string();
    if (!item || !hiddenIn(hidden, name)) continue;  // gone or shown by other means: forgotten
    try {
      if (setter) {
        setter(*item, false);
      } else {
        if (hidden.list) hidden.list->remove(name);
        if (name.starts_with('.')) throw HiddenFlagError(L10n::format("hiddenFiles.error.dotName %@", lossyUTF8(name)));
        waiting.push_back(record);
      }
    } catch (const std::exception& error) {
      summary.failures.push_back({*item, userReasonOf(error)});
      kept.push_back(record);
      continue;
    }
    summary.processed.push_back(*item);
  }
  if (stopped && !setter) throw CancellationError();
  tell(progress, list.size(), list.size());

  // Items not shown keep their records.
  if (!setter && !savedOrFailed(hidden, summary)) kept.insert(kept.end(), waiting.begin(), waiting.end());
  if (kept.empty()) {
    records.directories.erase(folder.path());
  } else {
    records.directories[folder.path()] = std::move(kept);
  }
  store.save(records);
  if (stopped) throw CancellationError();
  return summary;
}

}  // namespace palvex::HiddenFileOperations
