#include "palvex/pipeline/ScratchLedger.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <system_error>

#include "palvex/pipeline/OutputPlacement.hpp"
#include "palvex/pipeline/UniqueName.hpp"
#include "palvex/platform/Trash.hpp"
#include "palvex/support/AppGroup.hpp"
#include "palvex/support/FileSystem.hpp"
#include "palvex/support/Log.hpp"

namespace fs = std::filesystem;

namespace palvex {

namespace {

constexpr char kFolderRecord = 'T';
constexpr char kParkedRecord = 'P';

// An exclusive flock on the ledger's lock file for the life of the object.
class LedgerLock {
 public:
  explicit LedgerLock(const FileURL& lockFile) {
    createDirectories(fs::path(lockFile.path()).parent_path());
    fd_ = ::open(lockFile.path().c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd_ < 0) throw std::system_error(errno, std::generic_category(), "Cannot open the scratch ledger lock");
    while (::flock(fd_, LOCK_EX) != 0) {
      if (errno == EINTR) continue;
      const int error = errno;
      ::close(fd_);
      throw std::system_error(error, std::generic_category(), "Cannot lock the scratch ledger");
    }
  }
  ~LedgerLock() { ::close(fd_); }  // closing releases the lock
  LedgerLock(const LedgerLock&) = delete;
  LedgerLock& operator=(const LedgerLock&) = delete;

 private:
  int fd_ = -1;
};

// Appends one record in a single write while the lock is held.
void append(const FileURL& ledger, const std::string& record) {
  const int fd = ::open(ledger.path().c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) throw std::system_error(errno, std::generic_category(), "Cannot open the scratch ledger");
  std::size_t written = 0;
  while (written < record.size()) {
    const ssize_t n = ::write(fd, record.data() + written, record.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int error = errno;
      ::close(fd);
      throw std::system_error(error, std::generic_category(), "Cannot write the scratch ledger");
    }
    written += static_cast<std::size_t>(n);
  }
  ::close(fd);
}

// Folders this process has already recorded, per ledger; a folder is written
// once, so the ledger does not grow with every output.
std::mutex gRecordedMutex;
std::set<std::string> gRecordedFolders;

struct Record {
  char kind = kFolderRecord;
  std::string first;   // folder, or parked item
  std::string second;  // parked items: the old name's path
};

std::vector<Record> parse(const std::string& bytes) {
  std::vector<Record> records;
  std::size_t at = 0;
  auto field = [&](std::string& into) {
    const std::size_t end = bytes.find('\0', at);
    if (end == std::string::npos) return false;
    into = bytes.substr(at, end - at);
    at = end + 1;
    return true;
  };
  while (at < bytes.size()) {
    Record record;
    record.kind = bytes[at++];
    if (!field(record.first)) break;  // a torn last record is dropped
    if (record.kind == kParkedRecord && !field(record.second)) break;
    if (record.kind != kFolderRecord && record.kind != kParkedRecord) continue;
    if (record.first.empty() || record.first[0] != '/') continue;
    if (record.kind == kParkedRecord && (record.second.empty() || record.second[0] != '/')) continue;
    records.push_back(std::move(record));
  }
  return records;
}

std::string render(const Record& record) {
  std::string bytes(1, record.kind);
  bytes += record.first;
  bytes.push_back('\0');
  if (record.kind == kParkedRecord) {
    bytes += record.second;
    bytes.push_back('\0');
  }
  return bytes;
}

bool exists(const std::string& path) {
  struct stat info;
  return ::lstat(path.c_str(), &info) == 0;
}

// Sweeps one folder; true when a temporary too young to remove is still there.
bool sweepFolder(const std::string& folder, Date now, ScratchSweepReport& report) {
  std::error_code error;
  fs::directory_iterator entries(folder, error);
  if (error) return false;  // the folder is gone or closed to us: nothing to watch
  bool keep = false;
  const uid_t uid = ::getuid();
  for (const auto& entry : entries) {
    const std::string name = entry.path().filename().string();
    if (!name.starts_with(ScratchLedger::temporaryPrefix)) continue;
    struct stat info;
    if (::lstat(entry.path().c_str(), &info) != 0 || info.st_uid != uid) continue;
    const Date modified = Date(std::chrono::duration_cast<Date::duration>(
        std::chrono::seconds(info.st_mtim.tv_sec) + std::chrono::nanoseconds(info.st_mtim.tv_nsec)));
    if (now - modified < ScratchLedger::minimumAge) {
      keep = true;
      continue;
    }
    std::error_code removeError;
    fs::remove_all(entry.path(), removeError);
    if (removeError) {
      Log::file().error("Cannot remove a leftover temporary", std::system_error(removeError));
      keep = true;
    } else {
      ++report.removedTemporaries;
    }
  }
  return keep;
}

bool isFolder(const std::string& path) {
  struct stat info;
  return ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Renames a parked item to "<name> (recovered)<extension>" beside its old
// name, the first such name that is free. A folder keeps its whole name.
std::error_code keepBesideOriginal(const Record& record) {
  const FileURL original = FileURL::path(record.second);
  const bool folder = isFolder(record.first);
  const std::string base = folder ? original.lastPathComponent() : OutputPlacement::baseName(original);
  const std::string extension = folder ? std::string() : OutputPlacement::fullExtension(original);
  const FileURL visible = UniqueName::available(original.deletingLastPathComponent(), base + " (recovered)", extension);
  return tryMoveWithoutReplacing(record.first, visible.path());
}

// Settles one parked item; true when its record must stay. A parked item is
// never removed here: whatever holds its old name now (its replacement, or a
// new item the user made after the run was killed) does not say that the
// parked item is no longer wanted. So it goes back to its old name when that
// is free, else into the Trash as the item of that name (the user can put it
// back from there), else, when the Trash refuses it, beside that name under a
// visible one.
bool settleParked(const Record& record, ScratchSweepReport& report) {
  if (!exists(record.first)) return false;  // put back or removed by its transfer
  if (!exists(record.second)) {
    const std::error_code error = tryMoveWithoutReplacing(record.first, record.second);
    if (!error) {
      ++report.restoredParked;
      return false;
    }
    if (error != std::errc::file_exists) {
      Log::file().error("Cannot put a parked item back", std::system_error(error));
      return true;
    }
    // The name was taken meanwhile: the item goes aside like any other.
  }
  try {
    Trash::forItem(record.first).trash(record.first, record.second);
    ++report.trashedParked;
    return false;
  } catch (const std::exception& error) {
    Log::file().error("Cannot move a parked item whose name is taken to the Trash", error);
  }
  if (const std::error_code error = keepBesideOriginal(record)) {
    Log::file().error("Cannot give a parked item a visible name", std::system_error(error));
    return true;
  }
  Log::file().warning("A parked item whose old name is taken was renamed \"<name> (recovered)\" beside it");
  ++report.recoveredParked;
  return false;
}

}  // namespace

ScratchLedger::ScratchLedger(const FileURL& container)
    : ledger_(container.appending("state", true).appending("scratch-ledger")),
      lock_(container.appending("state", true).appending("scratch-ledger.lock")) {}

ScratchLedger ScratchLedger::current() { return ScratchLedger(AppGroup::containerURL()); }

void ScratchLedger::noteScratchFolder(const FileURL& folder) const noexcept {
  try {
    const std::string key = ledger_.path() + '\0' + folder.path();
    std::lock_guard guard(gRecordedMutex);
    if (gRecordedFolders.contains(key)) return;
    {
      LedgerLock lock(lock_);
      append(ledger_, render(Record{kFolderRecord, folder.path(), {}}));
    }
    gRecordedFolders.insert(key);
  } catch (const std::exception& error) {
    Log::file().error("Cannot record a scratch folder", error);
  }
}

void ScratchLedger::noteParked(const FileURL& parked, const FileURL& original) const noexcept {
  try {
    LedgerLock lock(lock_);
    append(ledger_, render(Record{kParkedRecord, parked.path(), original.path()}));
  } catch (const std::exception& error) {
    Log::file().error("Cannot record a parked item", error);
  }
}

// Far beyond what runs between two starts record; a larger file is not ours to trust.
constexpr std::size_t kLedgerLimit = 8 * 1024 * 1024;

ScratchSweepReport sweepLeftoverScratch(const FileURL& container, Date now) {
  ScratchSweepReport report;
  const ScratchLedger ledger(container);
  try {
    LedgerLock lock(ledger.lockURL());
    std::string bytes;
    try {
      bytes = readWholeFile(ledger.ledgerURL().path(), kLedgerLimit);
    } catch (const std::system_error& error) {
      if (error.code() == std::errc::no_such_file_or_directory) return report;
      throw;
    }
    std::vector<Record> kept;
    std::set<std::string> sweptFolders;
    for (const Record& record : parse(bytes)) {
      if (record.kind == kFolderRecord) {
        if (!sweptFolders.insert(record.first).second) continue;
        if (sweepFolder(record.first, now, report)) kept.push_back(record);
      } else if (settleParked(record, report)) {
        kept.push_back(record);
      }
    }
    if (kept.empty()) {
      fs::remove(ledger.ledgerURL().path());
    } else {
      std::string rendered;
      for (const Record& record : kept) rendered += render(record);
      writeFileAtomically(ledger.ledgerURL().path(), rendered);
    }
    // This process may record the kept folders again.
    std::lock_guard guard(gRecordedMutex);
    const std::string prefix = ledger.ledgerURL().path() + '\0';
    std::erase_if(gRecordedFolders, [&](const std::string& key) { return key.starts_with(prefix); });
  } catch (const std::exception& error) {
    Log::file().error("Cannot sweep leftover scratch items", error);
  }
  return report;
}

}  // namespace palvex
