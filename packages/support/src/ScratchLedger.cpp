#include "palvex/support/ScratchLedger.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <mutex>
#include <set>
#include <system_error>

#include "palvex/support/AppGroup.hpp"
#include "palvex/support/FileSystem.hpp"
#include "palvex/support/Log.hpp"
#include "palvex/support/UUID.hpp"

namespace fs = std::filesystem;

namespace palvex {

namespace {

constexpr char kFolderRecord = 'T';
constexpr char kParkedRecord = 'P';
// Far beyond what runs between two starts record; a larger file is not ours to trust.
constexpr std::size_t kLedgerLimit = 8 * 1024 * 1024;

using Record = ScratchLedger::Record;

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

// Folders this process has recorded, per ledger ("<ledger path>\0<folder>");
// a folder is written once, so the ledger does not grow with every output,
// and stays in the ledger while the process lives.
std::mutex gRecordedMutex;
std::set<std::string> gRecordedFolders;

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
    const char kind = bytes[at++];
    Record record;
    record.kind = kind == kParkedRecord ? Record::Kind::parked : Record::Kind::folder;
    if (!field(record.path)) break;  // a torn last record is dropped
    if (kind == kParkedRecord && !field(record.original)) break;
    if (kind != kFolderRecord && kind != kParkedRecord) continue;
    if (record.path.empty() || record.path[0] != '/') continue;
    if (kind == kParkedRecord && (record.original.empty() || record.original[0] != '/')) continue;
    records.push_back(std::move(record));
  }
  return records;
}

std::string render(const Record& record) {
  std::string bytes(1, record.kind == Record::Kind::parked ? kParkedRecord : kFolderRecord);
  bytes += record.path;
  bytes.push_back('\0');
  if (record.kind == Record::Kind::parked) {
    bytes += record.original;
    bytes.push_back('\0');
  }
  return bytes;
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
      append(ledger_, render(Record{Record::Kind::folder, folder.path(), {}}));
    }
    gRecordedFolders.insert(key);
  } catch (const std::exception& error) {
    Log::file().error("Cannot record a scratch folder", error);
  }
}

void ScratchLedger::noteParked(const FileURL& parked, const FileURL& original) const noexcept {
  try {
    LedgerLock lock(lock_);
    append(ledger_, render(Record{Record::Kind::parked, parked.path(), original.path()}));
  } catch (const std::exception& error) {
    Log::file().error("Cannot record a parked item", error);
  }
}

FileURL ScratchLedger::scratchURL(const FileURL& folder, std::string_view suffix, bool isDirectory) {
  current().noteScratchFolder(folder);
  std::string name(temporaryPrefix);
  name += UUID::random().string();
  name += suffix;
  return folder.appending(name, isDirectory);
}

void ScratchLedger::rewrite(const std::function<std::vector<Record>(const std::vector<Record>&)>& settle,
                            NotedFolders keepNoted) const {
  // The folders this process has noted stay: it may write into them at any
  // moment and does not note them again. Taken before the ledger's lock, in
  // the order noteScratchFolder takes the two; a folder noted meanwhile is
  // appended after this rewrite.
  std::vector<std::string> noted;
  {
    std::lock_guard guard(gRecordedMutex);
    const std::string prefix = ledger_.path() + '\0';
    auto it = gRecordedFolders.lower_bound(prefix);
    for (; it != gRecordedFolders.end() && it->starts_with(prefix); ++it) noted.push_back(it->substr(prefix.size()));
    if (keepNoted == NotedFolders::forget) {
      gRecordedFolders.erase(gRecordedFolders.lower_bound(prefix), it);
      noted.clear();
    }
  }
  // No ledger, nothing to settle: a folder noted by this process is in the
  // ledger (a rewrite that keeps them writes them back). Nothing is created.
  struct stat info {};
  if (::lstat(ledger_.path().c_str(), &info) != 0 && errno == ENOENT) return;
  LedgerLock lock(lock_);
  std::string bytes;
  try {
    bytes = readWholeFile(ledger_.path(), kLedgerLimit);
  } catch (const std::system_error& error) {
    if (error.code() != std::errc::no_such_file_or_directory) throw;
  }
  std::vector<Record> kept = settle(parse(bytes));
  std::set<std::string> keptFolders;
  for (const auto& record : kept) {
    if (record.kind == Record::Kind::folder) keptFolders.insert(record.path);
  }
  for (auto& folder : noted) {
    if (keptFolders.insert(folder).second) kept.push_back(Record{Record::Kind::folder, std::move(folder), {}});
  }
  if (kept.empty()) {
    std::error_code ignored;
    fs::remove(ledger_.path(), ignored);
    return;
  }
  std::string rendered;
  for (const Record& record : kept) rendered += render(record);
  writeFileAtomically(ledger_.path(), rendered);
}

}  // namespace palvex
