#include "palvex/support/ScratchLedger.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <sys/random.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <system_error>

#include "palvex/support/AppGroup.hpp"
#include "palvex/support/FileSystem.hpp"
#include "palvex/support/Log.hpp"
#include "palvex/support/UUID.hpp"
#include "palvex/support/UniqueFd.hpp"

namespace fs = std::filesystem;

namespace palvex {

namespace {

constexpr char kFolderRecord = 'T';
constexpr char kParkedRecord = 'P';
constexpr char kSetAsideRecord = 'A';
constexpr char kReservedRecord = 'R';
// Far beyond what runs between two starts record; a larger file is not ours to trust.
constexpr std::size_t kLedgerLimit = 8 * 1024 * 1024;
// The room the ledger keeps on its drive: hundreds of records.
constexpr std::size_t kRoomSize = 64 * 1024;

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

// Whether an appended record must be on the disk before the caller goes on.
enum class Flush { no, yes };

// Appends one record while the lock is held. A write the drive cuts short
// is taken back, so that the next record does not run into a torn one. With
// Flush::yes the record is on the disk when this returns (and so is the
// ledger's name, when the append made the file).
void append(const FileURL& ledger, const std::string& record, Flush flush) {
  bool made = false;
  int fd = ::open(ledger.path().c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  if (fd < 0 && errno == ENOENT) {
    fd = ::open(ledger.path().c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    made = true;
  }
  if (fd < 0) throw std::system_error(errno, std::generic_category(), "Cannot open the scratch ledger");
  UniqueFd file(fd);
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    throw std::system_error(errno, std::generic_category(), "Cannot examine the scratch ledger");
  }
  std::size_t written = 0;
  while (written < record.size()) {
    const ssize_t n = ::write(fd, record.data() + written, record.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int error = errno;
      if (written > 0) (void)::ftruncate(fd, info.st_size);
      throw std::system_error(error, std::generic_category(), "Cannot write the scratch ledger");
    }
    written += static_cast<std::size_t>(n);
  }
  if (flush == Flush::no) return;
  if (::fsync(fd) != 0) {
    const int error = errno;
    (void)::ftruncate(fd, info.st_size);
    throw std::system_error(error, std::generic_category(), "Cannot flush the scratch ledger");
  }
  if (made) {
    // Some file systems refuse fsync on folders; the record itself is on the disk.
    UniqueFd folder(::open(fs::path(ledger.path()).parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.get() >= 0) ::fsync(folder.get());
  }
}

bool driveFull(const std::system_error& error) {
  return error.code() == std::errc::no_space_on_device || error.code().value() == EDQUOT;
}

// Gives the ledger's room back to its drive: true when there was any.
bool releaseRoom(const FileURL& room) noexcept { return ::unlink(room.path().c_str()) == 0; }

// Makes the ledger's room when it is missing and the drive has it; never
// throws. Made under another name and renamed, so that the room is whole or
// missing.
void makeRoom(const FileURL& room) noexcept {
  try {
    struct stat info {};
    if (::lstat(room.path().c_str(), &info) == 0) return;
    writeFileAtomically(room.path(), std::string(kRoomSize, '\0'), WriteDurability::unsynced);
  } catch (const std::exception&) {
    // A full drive: the room is made by a later sweep.
  }
}

// Runs `write`; when the drive is full, gives the ledger's room back and runs
// it once more.
template <typename Write>
void withRoom(const FileURL& room, Write&& write) {
  try {
    write();
  } catch (const std::system_error& error) {
    if (!driveFull(error) || !releaseRoom(room)) throw;
    Log::file().warning("The scratch ledger's drive is full: its record goes into the room kept for it");
    write();
  }
}

// Turns the failure being handled into ScratchRecordError when it is the
// system's refusal to write the ledger; anything else goes on as it is.
[[noreturn]] void failRecord(const char* what) {
  try {
    throw;
  } catch (const std::system_error& error) {
    Log::file().error(what, error);
    throw ScratchRecordError(error.code());
  }
}

// Folders this process has recorded, per ledger ("<ledger path>\0<folder>");
// a folder is written once, so the ledger does not grow with every output,
// and stays in the ledger while the process lives. Folders whose record could
// not be written wait in gUnrecordedFolders for the next rewrite.
std::mutex gRecordedMutex;
std::set<std::string> gRecordedFolders;
std::set<std::string> gUnrecordedFolders;
// The ledger whose rewrite this thread is running: folders it notes meanwhile
// (a Trash the sweep sends an item to) are written by that rewrite, since the
// ledger's lock is held.
thread_local const std::string* tRewriting = nullptr;

// "<device>:<inode>", and " <inode>:<size>:<modified>" for the replacement.
std::string renderIdentity(const FileIdentity& identity, const std::optional<ScratchLedger::LastingIdentity>& replacement) {
  std::string text = std::to_string(identity.device) + ':' + std::to_string(identity.inode);
  if (replacement) {
    text += ' ' + std::to_string(replacement->inode) + ':' + std::to_string(replacement->size) + ':' +
            std::to_string(replacement->modified);
  }
  return text;
}

template <typename Number>
bool parseNumber(std::string_view digits, Number& into) {
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), into);
  return error == std::errc() && end == digits.data() + digits.size() && !digits.empty();
}

// Splits "a:b[:c]" at its colons.
std::vector<std::string_view> colonFields(std::string_view text) {
  std::vector<std::string_view> fields;
  std::size_t at = 0;
  for (std::size_t colon; (colon = text.find(':', at)) != std::string_view::npos; at = colon + 1)
    fields.push_back(text.substr(at, colon - at));
  fields.push_back(text.substr(at));
  return fields;
}

bool parseIdentity(std::string_view text, Record& record) {
  std::optional<std::string_view> replacement;
  if (const auto space = text.find(' '); space != std::string_view::npos) {
    replacement = text.substr(space + 1);
    text = text.substr(0, space);
  }
  const auto original = colonFields(text);
  if (original.size() != 2 || !parseNumber(original[0], record.identity.device) ||
      !parseNumber(original[1], record.identity.inode))
    return false;
  if (!replacement) return true;  // a record of an earlier run
  const auto fields = colonFields(*replacement);
  ScratchLedger::LastingIdentity identity;
  if (fields.size() != 3 || !parseNumber(fields[0], identity.inode) || !parseNumber(fields[1], identity.size) ||
      !parseNumber(fields[2], identity.modified))
    return false;
  record.replacement = identity;
  return true;
}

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
    if (kind == kReservedRecord) {
      // The name and the placeholder's time.
      Record record{Record::Kind::reserved, {}, {}, {}, {}, 0};
      std::string mark;
      if (!field(record.path) || !field(mark)) break;
      const auto [end, error] = std::from_chars(mark.data(), mark.data() + mark.size(), record.mark);
      if (error != std::errc() || end != mark.data() + mark.size() || mark.empty()) continue;
      if (record.path.empty() || record.path[0] != '/') continue;
      records.push_back(std::move(record));
      continue;
    }
    Record record;
    record.kind = kind == kParkedRecord     ? Record::Kind::parked
                  : kind == kSetAsideRecord ? Record::Kind::setAside
                                            : Record::Kind::folder;
    if (!field(record.path)) break;  // a torn last record is dropped
    if (kind != kFolderRecord && kind != kParkedRecord && kind != kSetAsideRecord) continue;
    if (record.kind != Record::Kind::folder && !field(record.original)) break;
    std::string identity;
    if (record.kind == Record::Kind::setAside) {
      if (!field(identity)) break;
      if (!parseIdentity(identity, record)) continue;
    }
    if (record.path.empty() || record.path[0] != '/') continue;
    if (record.kind != Record::Kind::folder && (record.original.empty() || record.original[0] != '/')) continue;
    records.push_back(std::move(record));
  }
  return records;
}

std::string render(const Record& record) {
  if (record.kind == Record::Kind::reserved) {
    std::string bytes(1, kReservedRecord);
    bytes += record.path;
    bytes.push_back('\0');
    bytes += std::to_string(record.mark);
    bytes.push_back('\0');
    return bytes;
  }
  const char kind = record.kind == Record::Kind::parked     ? kParkedRecord
                    : record.kind == Record::Kind::setAside ? kSetAsideRecord
                                                            : kFolderRecord;
  std::string bytes(1, kind);
  bytes += record.path;
  bytes.push_back('\0');
  if (record.kind != Record::Kind::folder) {
    bytes += record.original;
    bytes.push_back('\0');
  }
  if (record.kind == Record::Kind::setAside) {
    bytes += renderIdentity(record.identity, record.replacement);
    bytes.push_back('\0');
  }
  return bytes;
}

// The set-aside items this process has noted and not yet settled, per ledger
// ("<ledger path>\0<item>").
std::mutex gSetAsideMutex;
std::map<std::string, Record> gSetAside;

// The names placements of this process hold reserved now, per ledger
// ("<ledger path>\0<name>"), once per placement (two may try one name).
std::mutex gReservedMutex;
std::multiset<std::string> gReserved;

// The scratch key of each container this process has used, by key file.
constexpr std::size_t kKeySize = 32;
using Key = std::array<unsigned char, kKeySize>;
std::mutex gKeyMutex;
std::map<std::string, std::optional<Key>> gKeys;

std::optional<Key> readKey(const fs::path& file) {
  try {
    const auto bytes = readOwnedRegularFile(file, ::geteuid(), kKeySize + 1);
    if (!bytes || bytes->size() != kKeySize) return std::nullopt;
    Key key;
    std::copy(bytes->begin(), bytes->end(), key.begin());
    return key;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// The container's scratch key, made (from the kernel's random source) when
// there is none yet; several processes making it at once agree on the first.
std::optional<Key> loadKey(const fs::path& file) {
  if (auto key = readKey(file)) return key;
  try {
    createDirectories(file.parent_path());
    Key key;
    std::size_t filled = 0;
    while (filled < key.size()) {
      const ssize_t n = ::getrandom(key.data() + filled, key.size() - filled, 0);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return std::nullopt;
      filled += static_cast<std::size_t>(n);
    }
    const fs::path made = file.parent_path() / (".scratch-key.tmp-" + UUID::random().string());
    withRoom(FileURL::path((file.parent_path() / "scratch-ledger.room").string()), [&] {
      writeFileAtomically(made, std::string_view(reinterpret_cast<const char*>(key.data()), key.size()));
    });
    const std::error_code moved = tryMoveWithoutReplacing(made, file);
    if (moved) {
      std::error_code ignored;
      fs::remove(made, ignored);
      if (moved == std::errc::file_exists) return readKey(file);
      return std::nullopt;
    }
    return key;
  } catch (const std::exception& error) {
    Log::file().error("Cannot make the scratch key", error);
    return std::nullopt;
  }
}

std::optional<Key> keyOf(const FileURL& keyFile) {
  std::lock_guard guard(gKeyMutex);
  auto found = gKeys.find(keyFile.path());
  if (found != gKeys.end() && found->second) return found->second;
  auto key = loadKey(keyFile.path());
  gKeys[keyFile.path()] = key;
  return key;
}

// The stamp of a scratch UUID: the keyed digest of its first eight bytes.
std::array<unsigned char, 8> stamp(const Key& key, const UUID::Bytes& bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  ::HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), bytes.data(), 8, digest, &length);
  std::array<unsigned char, 8> result{};
  std::copy(digest, digest + result.size(), result.begin());
  result[0] = static_cast<unsigned char>((result[0] & 0x3F) | 0x80);  // the UUID's variant bits
  return result;
}

}  // namespace

ScratchLedger::ScratchLedger(const FileURL& container)
    : ledger_(container.appending("state", true).appending("scratch-ledger")),
      lock_(container.appending("state", true).appending("scratch-ledger.lock")),
      room_(container.appending("state", true).appending("scratch-ledger.room")),
      key_(container.appending("state", true).appending("scratch-key")) {}

ScratchLedger ScratchLedger::current() { return ScratchLedger(AppGroup::containerURL()); }

ScratchLedger::LastingIdentity ScratchLedger::LastingIdentity::of(const struct stat& info) noexcept {
  return LastingIdentity{static_cast<std::uint64_t>(info.st_ino), static_cast<std::uint64_t>(info.st_size),
                         static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec};
}

void ScratchLedger::noteScratchFolder(const FileURL& folder) const noexcept {
  try {
    const std::string key = ledger_.path() + '\0' + folder.path();
    {
      std::lock_guard guard(gRecordedMutex);
      if (gRecordedFolders.contains(key)) return;
      if (tRewriting != nullptr && *tRewriting == ledger_.path()) {
        gRecordedFolders.insert(key);
        return;
      }
    }
    // The ledger's lock is taken without the list's: a rewrite holds the
    // ledger's and takes the list's after settling. Two threads noting one
    // folder at once may both write it, which does no harm.
    try {
      LedgerLock lock(lock_);
      withRoom(room_, [&] { append(ledger_, render(Record{Record::Kind::folder, folder.path(), {}, {}, {}}), Flush::no); });
    } catch (const std::exception& error) {
      Log::file().error("Cannot record a scratch folder yet", error);
      std::lock_guard guard(gRecordedMutex);
      gUnrecordedFolders.insert(key);
      return;
    }
    std::lock_guard guard(gRecordedMutex);
    gRecordedFolders.insert(key);
    gUnrecordedFolders.erase(key);
  } catch (const std::exception& error) {
    Log::file().error("Cannot record a scratch folder", error);
  }
}

void ScratchLedger::noteParked(const FileURL& parked, const FileURL& original) const {
  const std::string record = render(Record{Record::Kind::parked, parked.path(), original.path(), {}, {}});
  try {
    LedgerLock lock(lock_);
    withRoom(room_, [&] { append(ledger_, record, Flush::yes); });
  } catch (...) {
    failRecord("Cannot record a parked item");
  }
}

void ScratchLedger::noteSetAside(const FileURL& aside, const FileURL& original, const FileIdentity& identity,
                                 const LastingIdentity& replacement) const {
  const Record record{Record::Kind::setAside, aside.path(), original.path(), identity, replacement};
  const std::string key = ledger_.path() + '\0' + aside.path();
  // Known before it is written, so that a rewrite meanwhile keeps it.
  {
    std::lock_guard guard(gSetAsideMutex);
    gSetAside[key] = record;
  }
  try {
    LedgerLock lock(lock_);
    withRoom(room_, [&] { append(ledger_, render(record), Flush::yes); });
  } catch (...) {
    {
      std::lock_guard guard(gSetAsideMutex);
      gSetAside.erase(key);
    }
    failRecord("Cannot record an item set aside");
  }
}

void ScratchLedger::forgetSetAside(const FileURL& aside) const noexcept {
  try {
    std::lock_guard guard(gSetAsideMutex);
    gSetAside.erase(ledger_.path() + '\0' + aside.path());
  } catch (const std::exception&) {
  }
}

void ScratchLedger::noteReserved(const FileURL& reserved, std::int64_t mark) const {
  const std::string key = ledger_.path() + '\0' + reserved.path();
  {
    std::lock_guard guard(gReservedMutex);
    gReserved.insert(key);
  }
  try {
    const Record record{Record::Kind::reserved, reserved.path(), {}, {}, {}, mark};
    // A sweep of this thread (settling an item into the Trash of a drive
    // like this) holds the ledger's lock already. Its rewrite replaces the
    // file with what it keeps afterwards; by then this placement has ended.
    const auto write = [&] { withRoom(room_, [&] { append(ledger_, render(record), Flush::yes); }); };
    if (tRewriting != nullptr && *tRewriting == ledger_.path()) {
      write();
      return;
    }
    LedgerLock lock(lock_);
    write();
  } catch (...) {
    forgetReserved(reserved);
    failRecord("Cannot record a reserved name");
  }
}

void ScratchLedger::forgetReserved(const FileURL& reserved) const noexcept {
  try {
    std::lock_guard guard(gReservedMutex);
    const auto held = gReserved.find(ledger_.path() + '\0' + reserved.path());
    if (held != gReserved.end()) gReserved.erase(held);
  } catch (const std::exception&) {
  }
}

bool ScratchLedger::holdsReserved(const std::string& reserved) const noexcept {
  try {
    std::lock_guard guard(gReservedMutex);
    return gReserved.contains(ledger_.path() + '\0' + reserved);
  } catch (const std::exception&) {
    return true;
  }
}

std::string ScratchLedger::newScratchName(std::string_view suffix) const {
  UUID::Bytes bytes = UUID::random().bytes();
  if (const auto key = keyOf(key_)) {
    const auto mark = stamp(*key, bytes);
    std::copy(mark.begin(), mark.end(), bytes.begin() + 8);
  }
  std::string name(temporaryPrefix);
  name += UUID(bytes).string();
  name += suffix;
  return name;
}

bool ScratchLedger::isOwnScratchName(std::string_view name) const noexcept {
  try {
    if (!name.starts_with(temporaryPrefix)) return false;
    const auto id = UUID::parse(name.substr(temporaryPrefix.size(), 36));
    if (!id) return false;
    const auto key = keyOf(key_);
    if (!key) return false;
    const auto mark = stamp(*key, id->bytes());
    return std::equal(mark.begin(), mark.end(), id->bytes().begin() + 8);
  } catch (const std::exception&) {
    return false;
  }
}

FileURL ScratchLedger::scratchURL(const FileURL& folder, std::string_view suffix, bool isDirectory) {
  const ScratchLedger ledger = current();
  ledger.noteScratchFolder(folder);
  return folder.appending(ledger.newScratchName(suffix), isDirectory);
}

FileURL ScratchLedger::parkingURL(const FileURL& folder) {
  return folder.appending(std::string(parkingPrefix) + UUID::random().string());
}

void ScratchLedger::saveFile(const fs::path& file, std::string_view bytes) {
  const fs::path folder = file.parent_path().empty() ? fs::path(".") : file.parent_path();
  const FileURL temporary = scratchURL(FileURL::path(folder.string(), true));
  writeFileAtomically(file, bytes, WriteDurability::synced, fs::path(temporary.path()));
}

void ScratchLedger::rewrite(const std::function<std::vector<Record>(const std::vector<Record>&)>& settle,
                            NotedFolders keepNoted) const {
  // The folders this process has noted stay: it may write into them at any
  // moment and does not note them again. A folder noted meanwhile is appended
  // after this rewrite.
  // Those whose record could not be written are written now.
  std::vector<std::string> noted;
  const std::string prefix = ledger_.path() + '\0';
  const auto notedOf = [&prefix](std::set<std::string>& folders, std::vector<std::string>& into,
                                 NotedFolders keep) {
    auto it = folders.lower_bound(prefix);
    for (; it != folders.end() && it->starts_with(prefix); ++it) into.push_back(it->substr(prefix.size()));
    if (keep == NotedFolders::forget) folders.erase(folders.lower_bound(prefix), it);
  };
  {
    std::lock_guard guard(gRecordedMutex);
    notedOf(gRecordedFolders, noted, keepNoted);
    notedOf(gUnrecordedFolders, noted, keepNoted);
    if (keepNoted == NotedFolders::forget) noted.clear();
  }
  // No ledger and nothing waiting to be written, nothing to settle: a folder
  // noted by this process is in the ledger (a rewrite that keeps them writes
  // them back). Nothing is created but the ledger's room.
  struct stat info {};
  if (noted.empty() && ::lstat(ledger_.path().c_str(), &info) != 0 && errno == ENOENT) {
    keepRoom();
    return;
  }
  LedgerLock lock(lock_);
  std::string bytes;
  try {
    bytes = readWholeFile(ledger_.path(), kLedgerLimit);
  } catch (const std::system_error& error) {
    if (error.code() != std::errc::no_such_file_or_directory) throw;
  }
  std::vector<Record> kept;
  {
    struct Rewriting {
      explicit Rewriting(const std::string& ledger) { tRewriting = &ledger; }
      ~Rewriting() { tRewriting = nullptr; }
    } rewriting(ledger_.path());
    kept = settle(parse(bytes));
  }
  {
    // Folders noted while settling are written now.
    std::lock_guard guard(gRecordedMutex);
    notedOf(gRecordedFolders, noted, NotedFolders::keep);
  }
  std::set<std::string> keptFolders;
  std::set<std::string> keptSetAside;
  for (const auto& record : kept) {
    if (record.kind == Record::Kind::folder) keptFolders.insert(record.path);
    if (record.kind == Record::Kind::setAside) keptSetAside.insert(record.path);
  }
  for (auto& folder : noted) {
    if (keptFolders.insert(folder).second) kept.push_back(Record{Record::Kind::folder, std::move(folder), {}, {}, {}});
  }
  // An overwrite of this process may be between its steps: its record stays
  // until it is settled, whatever the sweep made of it.
  {
    std::lock_guard guard(gSetAsideMutex);
    for (auto it = gSetAside.lower_bound(prefix); it != gSetAside.end() && it->first.starts_with(prefix); ++it) {
      if (keptSetAside.insert(it->second.path).second) kept.push_back(it->second);
    }
  }
  if (kept.empty()) {
    std::error_code ignored;
    fs::remove(ledger_.path(), ignored);
  } else {
    std::string rendered;
    for (const Record& record : kept) rendered += render(record);
    withRoom(room_, [&] { writeFileAtomically(ledger_.path(), rendered); });
  }
  {
    // Written: folders that waited for their record are recorded now.
    std::lock_guard guard(gRecordedMutex);
    for (auto it = gUnrecordedFolders.lower_bound(prefix); it != gUnrecordedFolders.end() && it->starts_with(prefix);) {
      if (keptFolders.contains(it->substr(prefix.size()))) {
        gRecordedFolders.insert(*it);
        it = gUnrecordedFolders.erase(it);
      } else {
        ++it;
      }
    }
  }
  keepRoom();
}

void ScratchLedger::keepRoom() const noexcept {
  // Only in a container that is made already: a sweep makes none.
  struct stat info {};
  if (::lstat(fs::path(room_.path()).parent_path().c_str(), &info) != 0) return;
  makeRoom(room_);
  // The key too, so that scratch made while the drive is full bears the stamp.
  try {
    (void)keyOf(key_);
  } catch (const std::exception&) {
  }
}

}  // namespace palvex
