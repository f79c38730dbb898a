#include "palvex/support/FileSystem.hpp"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <linux/magic.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <system_error>
#include <vector>

#include "palvex/support/Cancellation.hpp"
#include "palvex/support/Directory.hpp"
#include "palvex/support/UUID.hpp"
#include "palvex/support/UniqueFd.hpp"

namespace palvex {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kTemporaryInfix = ".tmp-";

[[noreturn]] void fail(const char* what, const fs::path& path, int error) {
  throw fs::filesystem_error(what, path, std::error_code(error, std::generic_category()));
}
[[noreturn]] void fail(const char* what, const fs::path& from, const fs::path& to, int error) {
  throw fs::filesystem_error(what, from, to, std::error_code(error, std::generic_category()));
}

}  // namespace

void createDirectories(const fs::path& path, mode_t mode) {
  const fs::path target = path.has_relative_path() && !path.has_filename() ? path.parent_path() : path;
  if (::mkdir(target.c_str(), mode) == 0) return;
  int error = errno;
  if (error == ENOENT) {
    const fs::path parent = target.parent_path();
    if (parent.empty() || parent == target) fail("Cannot create folder", target, error);
    createDirectories(parent, mode);
    if (::mkdir(target.c_str(), mode) == 0) return;
    error = errno;
  }
  if (error == EEXIST) {
    struct stat info {};
    if (::stat(target.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return;
    error = ENOTDIR;
  }
  fail("Cannot create folder", target, error);
}

std::error_code moveByLinking(const char* from, const char* to) noexcept {
  // link() refuses an existing destination just as RENAME_NOREPLACE does.
  // Folders cannot be hard-linked; they fail here.
  if (::link(from, to) != 0) return {errno, std::generic_category()};
  if (::unlink(from) != 0) {
    const int unlinkError = errno;
    ::unlink(to);
    return {unlinkError, std::generic_category()};
  }
  return {};
}

std::error_code moveByLinking(const fs::path& from, const fs::path& to) noexcept {
  return moveByLinking(from.c_str(), to.c_str());
}

std::error_code tryMoveWithoutReplacing(const char* from, const char* to) noexcept {
  if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return {};
  const int error = errno;
  // The file system does not support RENAME_NOREPLACE (FUSE answers EINVAL).
  // EINVAL also stands for a folder moved into itself, which the ways below
  // refuse just the same. EPERM is a real refusal (a sticky folder).
  // EILSEQ: a name that is not UTF-8, which NTFS and exFAT cannot hold.
  if (error == EILSEQ) return nameRefusedError();
  if (error != EINVAL && error != ENOSYS) return {error, std::generic_category()};
  struct stat info {};
  if (::lstat(from, &info) != 0) return {errno, std::generic_category()};
  if (!S_ISDIR(info.st_mode)) {
    // One step, and nothing under the new name but the item itself.
    const std::error_code linked = moveByLinking(from, to);
    // No hard links on this drive (exFAT, FAT, many FUSE drives) or not for
    // this file: the name is reserved instead, whose own steps tell a real
    // refusal. EINVAL: a name ntfs-3g refuses, which the reservation tells.
    const bool noLinks = linked == std::errc::operation_not_permitted || linked == std::errc::too_many_links ||
                         linked == std::errc::not_supported || linked == std::errc::operation_not_supported ||
                         linked == std::errc::invalid_argument;
    if (!noLinks) return linked;
  }
  return moveOntoReservedName(from, to);
}

std::error_code tryMoveWithoutReplacing(const fs::path& from, const fs::path& to) noexcept {
  return tryMoveWithoutReplacing(from.c_str(), to.c_str());
}

void moveWithoutReplacing(const fs::path& from, const fs::path& to) {
  if (const auto error = tryMoveWithoutReplacing(from, to)) {
    throw fs::filesystem_error("Cannot move", from, to, error);
  }
}

namespace {

class NameRefusedCategory : public std::error_category {
 public:
  const char* name() const noexcept override { return "palvex.name"; }
  std::string message(int) const override { return "The drive does not take this name"; }
};

}  // namespace

std::error_code nameRefusedError(bool inside) noexcept {
  static const NameRefusedCategory category;
  return {inside ? 2 : 1, category};
}

bool isNameRefused(const std::error_code& error) noexcept {
  return error && error.category() == nameRefusedError().category();
}

bool isNameInsideRefused(const std::error_code& error) noexcept { return error && error == nameRefusedError(true); }

bool isNameRefusal(int error) noexcept { return error == EINVAL || error == ENOENT || error == EILSEQ; }

namespace {

// Whether the drive's file system takes every name Linux allows.
bool takesEveryName(const fs::path& folder) noexcept {
  struct statfs info {};
  if (::statfs(folder.c_str(), &info) != 0) return false;
  switch (static_cast<unsigned long>(info.f_type)) {
    case EXT4_SUPER_MAGIC:  // ext2 and ext3 too
    case BTRFS_SUPER_MAGIC:
    case XFS_SUPER_MAGIC:
    case TMPFS_MAGIC:
    case F2FS_SUPER_MAGIC:
    case OVERLAYFS_SUPER_MAGIC:
    case RAMFS_MAGIC:
      return true;
    default:
      return false;
  }
}

}  // namespace

std::error_code nameProblemOnDrive(const fs::path& folder, const fs::path& probe, std::string_view name) noexcept {
  try {
    if (takesEveryName(folder)) return {};
    if (::mkdir(probe.c_str(), 0700) != 0) return {errno, std::generic_category()};
    const fs::path item = probe / fs::path(std::string(name));
    const int fd = ::open(item.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    const int error = fd < 0 ? errno : 0;
    if (fd >= 0) {
      ::close(fd);
      ::unlink(item.c_str());
    }
    ::rmdir(probe.c_str());
    if (error == 0) return {};
    if (isNameRefusal(error)) return nameRefusedError();
    return {error, std::generic_category()};
  } catch (const std::exception&) {
    return std::make_error_code(std::errc::not_enough_memory);
  }
}

namespace {

constexpr const char* kAccessACL = "system.posix_acl_access";

// Copies the original's access ACL, or removes one the replacement inherited
// when the original has none. A file system without ACLs has nothing to copy;
// an ACL that cannot be copied only leaves the replacement narrower.
void takeAccessACL(const fs::path& original, const fs::path& replacement) {
  std::vector<char> acl(256);
  ssize_t size = -1;
  for (int attempt = 0; attempt < 4; ++attempt) {
    size = ::lgetxattr(original.c_str(), kAccessACL, acl.data(), acl.size());
    if (size >= 0 || errno != ERANGE) break;
    const ssize_t needed = ::lgetxattr(original.c_str(), kAccessACL, nullptr, 0);
    if (needed < 0) break;
    acl.resize(static_cast<std::size_t>(needed) + 64);
  }
  if (size >= 0) {
    (void)::lsetxattr(replacement.c_str(), kAccessACL, acl.data(), static_cast<std::size_t>(size), 0);
    return;
  }
  if (errno != ENODATA) return;
  if (::lremovexattr(replacement.c_str(), kAccessACL) != 0 && errno != ENODATA && errno != ENOTSUP)
    fail("Cannot remove the inherited ACL", replacement, errno);
}

constexpr std::string_view kUserAttributePrefix = "user.";

// The names of the item's extended attributes (a link's own), empty when it
// has none or they cannot be listed.
std::vector<std::string> attributeNames(const fs::path& item) {
  std::vector<char> names;
  for (int attempt = 0; attempt < 4; ++attempt) {
    const ssize_t needed = ::llistxattr(item.c_str(), nullptr, 0);
    if (needed <= 0) return {};
    names.resize(static_cast<std::size_t>(needed));
    const ssize_t size = ::llistxattr(item.c_str(), names.data(), names.size());
    if (size >= 0) {
      names.resize(static_cast<std::size_t>(size));
      break;
    }
    if (errno != ERANGE) return {};
    names.clear();
  }
  std::vector<std::string> result;
  for (std::size_t at = 0; at < names.size();) {
    const std::string name(names.data() + at);
    at += name.size() + 1;
    if (!name.empty()) result.push_back(name);
  }
  return result;
}

// Copies the item's "user." extended attributes to `copy`.
void takeUserAttributes(const fs::path& original, const fs::path& copy) {
  for (const std::string& name : attributeNames(original)) {
    if (!name.starts_with(kUserAttributePrefix)) continue;
    std::vector<char> value;
    for (int attempt = 0; attempt < 4; ++attempt) {
      const ssize_t needed = ::lgetxattr(original.c_str(), name.c_str(), nullptr, 0);
      if (needed < 0) break;
      value.resize(static_cast<std::size_t>(needed));
      const ssize_t size = ::lgetxattr(original.c_str(), name.c_str(), value.data(), value.size());
      if (size >= 0) {
        (void)::lsetxattr(copy.c_str(), name.c_str(), value.data(), static_cast<std::size_t>(size), 0);
        break;
      }
      if (errno != ERANGE) break;
    }
  }
}

}  // namespace

void takeOwnershipOf(const fs::path& original, const fs::path& copy) noexcept {
  struct stat from {};
  struct stat to {};
  if (::lstat(original.c_str(), &from) != 0 || ::lstat(copy.c_str(), &to) != 0) return;
  if (to.st_uid != from.st_uid || to.st_gid != from.st_gid) {
    // Both where permitted (as root); else the group alone, where this user
    // belongs to it.
    if (::fchownat(AT_FDCWD, copy.c_str(), from.st_uid, from.st_gid, AT_SYMLINK_NOFOLLOW) != 0 &&
        to.st_gid != from.st_gid) {
      (void)::fchownat(AT_FDCWD, copy.c_str(), static_cast<uid_t>(-1), from.st_gid, AT_SYMLINK_NOFOLLOW);
    }
  }
  // A link's attributes of this namespace are refused by the kernel.
  if (!S_ISLNK(from.st_mode) && !S_ISLNK(to.st_mode)) takeUserAttributes(original, copy);
}

void takePermissionsOf(const fs::path& original, const fs::path& replacement) {
  struct stat from {};
  struct stat to {};
  if (::lstat(original.c_str(), &from) != 0 || !S_ISREG(from.st_mode)) return;
  if (::lstat(replacement.c_str(), &to) != 0 || !S_ISREG(to.st_mode)) return;
  mode_t mode = from.st_mode & 01777;  // never the set-user or set-group bit
  takeOwnershipOf(original, replacement);
  if (::lstat(replacement.c_str(), &to) != 0) fail("Cannot look at", replacement, errno);
  if (to.st_gid != from.st_gid) {
    mode &= ~static_cast<mode_t>(S_IRWXG);  // the group the original granted is not this file's group
  }
  takeAccessACL(original, replacement);
  if (::chmod(replacement.c_str(), mode) == 0) return;
  const int error = errno;
  // Some file systems fix every file's mode (FAT): what counts is that the
  // replacement is not more open than the original.
  if (::lstat(replacement.c_str(), &to) != 0) fail("Cannot set the mode of", replacement, errno);
  if ((to.st_mode & 07777 & ~mode) != 0) fail("Cannot set the mode of", replacement, error);
}

void placeFinishedItem(const fs::path& finished, const fs::path& target) {
  struct stat info {};
  if (::lstat(target.c_str(), &info) != 0) {
    moveWithoutReplacing(finished, target);
    return;
  }
  if (S_ISREG(info.st_mode)) takePermissionsOf(target, finished);
  // One rename puts the new item in the old one's place: at no moment is the
  // target missing or half written.
  if (::rename(finished.c_str(), target.c_str()) != 0) fail("Cannot replace", finished, target, errno);
}

void writeFileAtomically(const fs::path& path, std::string_view bytes, WriteDurability durability) {
  const fs::path folder = path.parent_path().empty() ? fs::path(".") : path.parent_path();
  // removeStaleTemporaries recognises exactly this naming; keep the two together.
  const std::string name = "." + path.filename().string() + std::string(kTemporaryInfix) + UUID::random().string();
  writeFileAtomically(path, bytes, durability, folder / name);
}

void writeFileAtomically(const fs::path& path, std::string_view bytes, WriteDurability durability,
                         const fs::path& temporary) {
  const fs::path folder = path.parent_path().empty() ? fs::path(".") : path.parent_path();
  UniqueFd file(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
  if (file.get() < 0) fail("Cannot create temporary file", temporary, errno);
  auto discard = [&](const char* what, int error) {
    ::close(file.release());
    ::unlink(temporary.c_str());
    fail(what, temporary, error);
  };
  std::string_view rest = bytes;
  while (!rest.empty()) {
    const ssize_t n = ::write(file.get(), rest.data(), rest.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      discard("Cannot write", errno);
    }
    rest.remove_prefix(static_cast<size_t>(n));
  }
  if (durability == WriteDurability::synced && ::fsync(file.get()) != 0) discard("Cannot flush", errno);
  if (::close(file.release()) != 0) {
    const int error = errno;
    ::unlink(temporary.c_str());
    fail("Cannot write", temporary, error);
  }
  if (::rename(temporary.c_str(), path.c_str()) != 0) {
    const int error = errno;
    ::unlink(temporary.c_str());
    fail("Cannot replace", temporary, path, error);
  }
  if (durability == WriteDurability::unsynced) return;
  // The rename is done; flushing the folder makes it survive a crash. Some
  // file systems refuse fsync on folders, which changes nothing for readers.
  UniqueFd directory(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (directory.get() >= 0) ::fsync(directory.get());
}

namespace {
// Reads an open file to its end; false on a read error (errno is kept).
bool readToEnd(int fd, std::string& content) {
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) return true;
    content.append(buffer, static_cast<size_t>(n));
  }
}

// Reads an open file to its end, taking at most `maxSize` bytes; false on a
// read error (errno is kept), or with errno EFBIG when there is more.
bool readToEnd(int fd, std::string& content, std::size_t maxSize) {
  char buffer[65536];
  for (;;) {
    // One byte beyond the limit is asked for, so that a file of exactly
    // `maxSize` bytes is told from a larger one.
    const std::size_t room = maxSize - content.size() + 1;
    const ssize_t n = ::read(fd, buffer, std::min(sizeof buffer, room));
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) return true;
    if (static_cast<std::size_t>(n) == room) {
      errno = EFBIG;
      return false;
    }
    content.append(buffer, static_cast<size_t>(n));
  }
}
}  // namespace

bool pathExists(const fs::path& path) noexcept {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0;
}

std::error_code folderWriteProblem(const fs::path& folder) noexcept {
  try {
    const fs::path probe = folder / (".palvex-tmp-" + UUID::random().string());
    const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return std::error_code(errno, std::generic_category());
    ::close(fd);
    ::unlink(probe.c_str());
    // What an ordinary user may write, for root too: ext4 counts blocks it
    // keeps for itself as free to root, so a full drive would seem to have room.
    const auto available = availableSpace(folder);
    if (available && *available < nearlyFull) return std::make_error_code(std::errc::no_space_on_device);
    return {};
  } catch (...) {
    return std::make_error_code(std::errc::not_enough_memory);
  }
}

std::optional<std::uint64_t> availableSpace(const fs::path& path) noexcept {
  struct statvfs space {};
  if (::statvfs(path.c_str(), &space) != 0 || space.f_blocks == 0) return std::nullopt;
  return static_cast<std::uint64_t>(space.f_bavail) * space.f_frsize;
}

fs::path mountPointOf(const fs::path& path) noexcept {
  try {
    std::error_code error;
    fs::path at = fs::weakly_canonical(fs::absolute(path), error);
    if (error) return {};
    struct stat info {};
    while (::stat(at.c_str(), &info) != 0) {
      if (at == at.parent_path()) return {};
      at = at.parent_path();
    }
    for (;;) {
      const fs::path parent = at.parent_path();
      struct stat above {};
      if (parent == at || ::stat(parent.c_str(), &above) != 0 || above.st_dev != info.st_dev) return at;
      at = parent;
    }
  } catch (...) {
    return {};
  }
}

void throwIfFolderRefusesWrites(const fs::path& folder) {
  const std::error_code problem = folderWriteProblem(folder);
  if (problem == std::errc::read_only_file_system || problem == std::errc::permission_denied ||
      problem == std::errc::operation_not_permitted || problem == std::errc::no_space_on_device ||
      problem == std::error_code(EDQUOT, std::generic_category())) {
    throw fs::filesystem_error("Cannot write", folder, problem);
  }
}

std::size_t nameLimit(const fs::path& folder) noexcept {
  constexpr std::size_t fallback = 255;
  try {
    fs::path at = folder;
    for (int depth = 0; depth < 256 && !at.empty(); ++depth) {
      errno = 0;
      const long limit = ::pathconf(at.c_str(), _PC_NAME_MAX);
      if (limit > 0) return static_cast<std::size_t>(limit);
      if (errno != ENOENT && errno != ENOTDIR) return fallback;
      const fs::path parent = at.parent_path();
      if (parent == at) break;
      at = parent;
    }
  } catch (...) {
  }
  return fallback;
}

void removeQuietly(const fs::path& path) noexcept {
  std::error_code ignored;
  fs::remove_all(path, ignored);
}

std::optional<std::int64_t> fileSize(const fs::path& path) noexcept {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  return static_cast<std::int64_t>(info.st_size);
}

std::optional<FileIdentity> fileIdentity(const fs::path& path) noexcept {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  return identityOf(info);
}

std::string readWholeFile(const fs::path& path, std::size_t maxSize, FileIdentity* identity) {
  // O_NONBLOCK: a FIFO at the path must not hang the reader.
  UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (file.get() < 0) fail("Cannot open", path, errno);
  struct stat info {};
  if (::fstat(file.get(), &info) != 0) fail("Cannot read", path, errno);
  if (identity) *identity = identityOf(info);
  // The size is known before reading; the read is bounded all the same.
  if (S_ISREG(info.st_mode) && static_cast<std::uintmax_t>(info.st_size) > maxSize) fail("Cannot read", path, EFBIG);
  std::string content;
  if (S_ISREG(info.st_mode) && info.st_size > 0) content.reserve(static_cast<std::size_t>(info.st_size));
  if (!readToEnd(file.get(), content, maxSize)) fail("Cannot read", path, errno);
  return content;
}

std::optional<std::string> readOwnedRegularFile(const fs::path& path, uid_t owner, std::size_t maxSize) {
  const auto acceptable = [&](const struct stat& info) { return S_ISREG(info.st_mode) && info.st_uid == owner; };
  UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
  if (file.get() < 0) {
    const int error = errno;
    // A link (ELOOP), a socket (ENXIO) or another user's file (EACCES) is
    // refused for what it is; anything else is a failure to read it.
    struct stat info {};
    if (::lstat(path.c_str(), &info) == 0 && !acceptable(info)) return std::nullopt;
    fail("Cannot open", path, error);
  }
  struct stat info {};
  if (::fstat(file.get(), &info) != 0) fail("Cannot read", path, errno);
  if (!acceptable(info)) return std::nullopt;
  if (static_cast<std::uintmax_t>(info.st_size) > maxSize) fail("Cannot read", path, EFBIG);
  std::string content;
  const bool read = maxSize == SIZE_MAX ? readToEnd(file.get(), content) : readToEnd(file.get(), content, maxSize);
  if (!read) fail("Cannot read", path, errno);
  return content;
}

bool isTemporaryFileName(std::string_view name) {
  constexpr std::size_t uuidLength = 36;
  if (!name.starts_with('.') || name.size() < 1 + 1 + kTemporaryInfix.size() + uuidLength) return false;
  const std::string_view uuid = name.substr(name.size() - uuidLength);
  const std::string_view rest = name.substr(0, name.size() - uuidLength);
  return rest.ends_with(kTemporaryInfix) && UUID::parse(uuid).has_value();
}

std::size_t removeStaleTemporaries(const fs::path& folder, std::chrono::system_clock::time_point now,
                                   std::chrono::seconds minimumAge, std::string_view target) noexcept {
  std::size_t removed = 0;
  try {
    UniqueFd directory(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (directory.get() < 0) return 0;
    const int listed = ::dup(directory.get());
    if (listed < 0) return 0;
    Directory stream(::fdopendir(listed));
    if (!stream) {
      ::close(listed);
      return 0;
    }
    const std::string prefix =
        target.empty() ? std::string() : "." + std::string(target) + std::string(kTemporaryInfix);
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(stream.get())) {
      const std::string_view name = entry->d_name;
      const bool ofTarget = prefix.empty() || (name.starts_with(prefix) && name.size() == prefix.size() + 36);
      if (isTemporaryFileName(name) && ofTarget) names.emplace_back(name);
    }
    stream.reset();
    const auto cutoff = now - minimumAge;
    for (const auto& name : names) {
      // Examined and removed relative to the folder that was listed, and the
      // entry itself, never what a link at that name leads to.
      struct stat info {};
      if (::fstatat(directory.get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
      if (!S_ISREG(info.st_mode) || info.st_uid != ::geteuid()) continue;
      const auto modified =
          std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(
              std::chrono::seconds(info.st_mtim.tv_sec) + std::chrono::nanoseconds(info.st_mtim.tv_nsec)));
      if (modified >= cutoff) continue;
      if (::unlinkat(directory.get(), name.c_str(), 0) == 0) ++removed;
    }
  } catch (...) {
    // Only a failed allocation gets here; the next start tries again.
  }
  return removed;
}

NotRegularFileError::NotRegularFileError(const fs::path& path)
    : std::runtime_error("Not a regular file: " + path.string()), path_(path) {}

bool isRegularFile(const fs::path& path) noexcept {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

std::span<std::byte> FileBlockBuffer::blockFor(std::uint64_t fileSize) {
  const std::size_t sized = fileSize < blockSize_ ? static_cast<std::size_t>(fileSize) + 1 : blockSize_;
  const std::size_t wanted = std::min(blockSize_, std::max(sized, minimumBlockSize));
  if (wanted > capacity_) {
    // Grown in steps of the least block, so that files of growing sizes do
    // not make a new block each; never more than the block size.
    constexpr std::size_t kStep = minimumBlockSize;
    const std::size_t capacity = std::min(blockSize_, (wanted + kStep - 1) / kStep * kStep);
    bytes_.reset();
    bytes_ = std::make_unique_for_overwrite<std::byte[]>(capacity);
    capacity_ = capacity;
  }
  return {bytes_.get(), wanted};
}

void readFileInBlocks(const std::string& path, FileBlockBuffer& buffer, std::stop_token stop,
                      const std::function<void(std::span<const std::byte>)>& onBlock,
                      const std::function<void(double)>& onProgress) {
  // O_NONBLOCK: opening a named pipe would otherwise wait for a writer.
  const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (descriptor < 0) throw std::system_error(errno, std::generic_category(), "open");
  // A failing close loses nothing: the file was only read.
  const UniqueFd closer(descriptor);
  struct stat info;
  if (::fstat(descriptor, &info) != 0) throw std::system_error(errno, std::generic_category(), "stat");
  if (S_ISDIR(info.st_mode)) throw std::system_error(EISDIR, std::generic_category(), "read");
  if (!S_ISREG(info.st_mode)) throw NotRegularFileError(path);
  const int flags = ::fcntl(descriptor, F_GETFL);
  if (flags >= 0) ::fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK);
  const auto expected = static_cast<double>(info.st_size);
  ::posix_fadvise(descriptor, 0, 0, POSIX_FADV_SEQUENTIAL);

  // Sized to the file when it is smaller than a block, down to the least
  // block: a small file is one block, and read() touches only the memory it
  // fills.
  const std::span<std::byte> block = buffer.blockFor(static_cast<std::uint64_t>(std::max<off_t>(info.st_size, 0)));
  double done = 0;
  for (;;) {
    checkCancellation(stop);
    std::size_t filled = 0;
    while (filled < block.size()) {
      const ssize_t count = ::read(descriptor, block.data() + filled, block.size() - filled);
      if (count < 0) {
        if (errno == EINTR) continue;
        throw std::system_error(errno, std::generic_category(), "read");
      }
      if (count == 0) break;
      filled += static_cast<std::size_t>(count);
    }
    if (filled == 0) break;
    onBlock(std::span<const std::byte>(block.data(), filled));
    done += static_cast<double>(filled);
    if (onProgress && expected > 0) onProgress(std::min(1.0, done / expected));
    if (filled < block.size()) break;
  }
}

void readFileInBlocks(const std::string& path, std::size_t blockSize, std::stop_token stop,
                      const std::function<void(std::span<const std::byte>)>& onBlock,
                      const std::function<void(double)>& onProgress) {
  FileBlockBuffer buffer(blockSize);
  readFileInBlocks(path, buffer, std::move(stop), onBlock, onProgress);
}

}  // namespace palvex
