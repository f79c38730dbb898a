#include "palvex/support/FileCopy.hpp"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "palvex/support/FileSystem.hpp"
#include "palvex/support/UniqueFd.hpp"

namespace palvex {

namespace fs = std::filesystem;

namespace {

std::error_code errorOf(int number) { return {number, std::generic_category()}; }
std::error_code lastError() { return errorOf(errno); }

// The block of a read/write copy, made when the first copy needs it and kept
// for the rest of the call: a tree of many files faults in no new block per
// file (the program pins malloc's trim threshold). Its bytes are never
// zero-filled, since every byte written was read first.
class CopyBuffer {
 public:
  static constexpr std::size_t size = 256 * 1024;
  std::byte* get() {
    if (!bytes_) bytes_ = std::make_unique_for_overwrite<std::byte[]>(size);
    return bytes_.get();
  }

 private:
  std::unique_ptr<std::byte[]> bytes_;
};

// Whether copy_file_range refused the pair of files as such (another file
// system, a kernel without it, a file system that does not take part), so
// that read/write does the copy instead.
bool kernelCopyRefused(int number) {
  return number == EXDEV || number == EINVAL || number == ENOSYS || number == EOPNOTSUPP || number == ENOTSUP ||
         number == EBADF || number == EPERM || number == ETXTBSY;
}

// Writes all of `size` bytes; a write that takes nothing is the drive's
// failure too.
std::error_code writeAll(int out, const std::byte* bytes, std::size_t size) {
  while (size > 0) {
    const ssize_t written = ::write(out, bytes, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      return lastError();
    }
    if (written == 0) return errorOf(EIO);
    bytes += written;
    size -= static_cast<std::size_t>(written);
  }
  return {};
}

// Copies up to `limit` bytes of `in` from its offset to `out` at its
// offset, or to the end of `in` where that comes first; `copied` counts the
// bytes that arrived. `kernel` says whether copy_file_range is still tried.
std::error_code copyRange(int in, int out, CopyBuffer& buffer, bool& kernel, std::uint64_t limit,
                          std::uint64_t& copied) {
  // Within one file system the kernel copies (or shares) the blocks itself.
  constexpr std::uint64_t kernelChunk = 64 * 1024 * 1024;
  while (limit > 0) {
    if (kernel) {
      const ssize_t count =
          ::copy_file_range(in, nullptr, out, nullptr, static_cast<std::size_t>(std::min(limit, kernelChunk)), 0);
      if (count > 0) {
        copied += static_cast<std::uint64_t>(count);
        limit -= static_cast<std::uint64_t>(count);
        continue;
      }
      if (count < 0 && errno == EINTR) continue;
      if (count < 0 && !kernelCopyRefused(errno)) return lastError();
      // Refused, or nothing more came: some file systems copy nothing this
      // way, so read() has the last word on where the file ends.
      kernel = false;
      continue;
    }
    const auto block = static_cast<std::size_t>(std::min<std::uint64_t>(limit, CopyBuffer::size));
    const ssize_t count = ::read(in, buffer.get(), block);
    if (count < 0) {
      if (errno == EINTR) continue;
      return lastError();
    }
    if (count == 0) return {};
    if (const auto error = writeAll(out, buffer.get(), static_cast<std::size_t>(count))) return error;
    copied += static_cast<std::uint64_t>(count);
    limit -= static_cast<std::uint64_t>(count);
  }
  return {};
}

// Copies `in` to the empty `out`; `size` is set to where the copy ends.
// Only the parts of a sparse source that hold data are copied: its holes
// stay holes in the copy (and take no room on the drive). The rest after the
// last part the file system reports is read to the end, so a file that
// reports less than it holds (/proc, sysfs) is copied whole.
std::error_code copyBytes(int in, int out, CopyBuffer& buffer, std::uint64_t& size) {
  constexpr std::uint64_t toTheEnd = UINT64_MAX;
  bool kernel = true;
  std::uint64_t offset = 0;
  for (;;) {
    const off_t data = ::lseek(in, static_cast<off_t>(offset), SEEK_DATA);
    if (data < 0) {
      // No data after `offset`: a hole up to the reported end. (A file
      // system that cannot tell copies everything from here.)
      struct stat info {};
      if (errno == ENXIO && ::fstat(in, &info) == 0 && static_cast<std::uint64_t>(info.st_size) > offset) {
        offset = static_cast<std::uint64_t>(info.st_size);
      }
      break;
    }
    const off_t hole = ::lseek(in, data, SEEK_HOLE);
    if (hole <= data) break;
    if (::lseek(in, data, SEEK_SET) < 0 || ::lseek(out, data, SEEK_SET) < 0) return lastError();
    const auto length = static_cast<std::uint64_t>(hole - data);
    std::uint64_t copied = 0;
    if (const auto error = copyRange(in, out, buffer, kernel, length, copied)) return error;
    offset = static_cast<std::uint64_t>(data) + copied;
    if (copied < length) break;  // the file ended early: read() has said where
  }
  if (::lseek(in, static_cast<off_t>(offset), SEEK_SET) < 0 || ::lseek(out, static_cast<off_t>(offset), SEEK_SET) < 0) {
    return lastError();
  }
  std::uint64_t rest = 0;
  if (const auto error = copyRange(in, out, buffer, kernel, toTheEnd, rest)) return error;
  size = offset + rest;
  // A hole at the end is made by the size alone.
  struct stat made {};
  if (::fstat(out, &made) != 0) return lastError();
  if (static_cast<std::uint64_t>(made.st_size) < size && ::ftruncate(out, static_cast<off_t>(size)) != 0) {
    return lastError();
  }
  return {};
}

std::error_code copyFileWith(const fs::path& from, const fs::path& to, CopyBuffer& buffer,
                             CopyKeeps keeps = CopyKeeps::permissions) {
  // Opened without waiting, so that a named pipe never holds the copy.
  UniqueFd in(::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (in.get() < 0 && errno == EWOULDBLOCK) {
    // A regular file another program holds a lease on (a file server) is
    // opened as any reader opens it: once that program lets go.
    struct stat info {};
    if (::stat(from.c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
      in = UniqueFd(::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
    } else {
      errno = EWOULDBLOCK;
    }
  }
  if (in.get() < 0) return lastError();
  struct stat source {};
  if (::fstat(in.get(), &source) != 0) return lastError();
  if (S_ISDIR(source.st_mode)) return errorOf(EISDIR);
  if (!S_ISREG(source.st_mode)) return errorOf(ENOTSUP);
  const int flags = ::fcntl(in.get(), F_GETFL);
  if (flags >= 0) ::fcntl(in.get(), F_SETFL, flags & ~O_NONBLOCK);
  ::posix_fadvise(in.get(), 0, 0, POSIX_FADV_SEQUENTIAL);

  UniqueFd out(::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (out.get() < 0) return lastError();
  std::uint64_t copied = 0;
  std::error_code error = copyBytes(in.get(), out.get(), buffer, copied);
  if (!error) {
    // Both sizes are asked after the copy: a source that changed meanwhile,
    // or a file system that lost bytes without saying so, gives no copy.
    struct stat now {};
    struct stat made {};
    if (::fstat(in.get(), &now) != 0 || ::fstat(out.get(), &made) != 0) {
      error = lastError();
    } else if (static_cast<std::uint64_t>(made.st_size) != copied ||
               static_cast<std::uint64_t>(now.st_size) != copied) {
      error = errorOf(EIO);
    }
  }
  // The owner and the attributes come before the mode: a read-only mode
  // would refuse this user's attributes, and a new owner clears the
  // set-user and set-group bits.
  if (!error && keeps == CopyKeeps::everything) takeOwnershipOf(from, to);
  if (!error && ::fchmod(out.get(), source.st_mode & 07777) != 0) error = lastError();
  // Network and FUSE file systems may tell a failed write only when the file
  // is closed.
  if (::close(out.release()) != 0 && !error) error = lastError();
  if (error) ::unlink(to.c_str());
  return error;
}

void takeTimesOf(const struct stat& info, const fs::path& copy) {
  const struct timespec times[2] = {info.st_atim, info.st_mtim};
  ::utimensat(AT_FDCWD, copy.c_str(), times, AT_SYMLINK_NOFOLLOW);  // a missed time is no failure
}

// Copies one item; `made` is set once something exists at `to` that this
// call created.
std::error_code copyItem(const fs::path& from, const fs::path& to, CopyKeeps keeps, CopyBuffer& buffer, bool& made) {
  struct stat info {};
  if (::lstat(from.c_str(), &info) != 0) return lastError();
  std::error_code error;
  if (S_ISLNK(info.st_mode)) {
    const fs::path target = fs::read_symlink(from, error);
    if (error) return error;
    fs::create_symlink(target, to, error);
    if (error) return error;
    made = true;
    if (keeps == CopyKeeps::everything) takeOwnershipOf(from, to);
    return {};
  }
  if (S_ISREG(info.st_mode)) {
    if ((error = copyFileWith(from, to, buffer, keeps))) return error;
    made = true;
    takeTimesOf(info, to);
    return {};
  }
  if (S_ISDIR(info.st_mode)) {
    if (::mkdir(to.c_str(), 0700) != 0) return lastError();
    made = true;
    for (fs::directory_iterator entries(from, error), end; !error && entries != end; entries.increment(error)) {
      bool child = false;
      const fs::path& item = entries->path();
      if (auto childError = copyItem(item, to / item.filename(), keeps, buffer, child)) {
        if (isNameRefused(childError)) return nameRefusedError(true);
        // A name the drive refuses (NTFS, exFAT) fails as such, when an
        // empty file of that name cannot be made in the folder just made.
        if (!child && childError.category() == std::generic_category() && isNameRefusal(childError.value())) {
          const fs::path name = to / item.filename();
          const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
          if (fd < 0 && isNameRefusal(errno)) return nameRefusedError(true);
          if (fd >= 0) {
            ::close(fd);
            ::unlink(name.c_str());
          }
        }
        return childError;
      }
    }
    if (error) return error;
    if (keeps == CopyKeeps::everything) takeOwnershipOf(from, to);
    if (::chmod(to.c_str(), info.st_mode & 07777) != 0) return lastError();
    takeTimesOf(info, to);
    return {};
  }
  return std::make_error_code(std::errc::not_supported);
}

}  // namespace

std::error_code tryCopyFile(const fs::path& from, const fs::path& to) noexcept {
  try {
    CopyBuffer buffer;
    return copyFileWith(from, to, buffer);
  } catch (...) {
    return std::make_error_code(std::errc::not_enough_memory);
  }
}

DriveSync::DriveSync(const fs::path& item) noexcept
    : fd_(::open(item.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK)), openError_(fd_ < 0 ? errno : 0) {}

DriveSync::~DriveSync() {
  if (fd_ >= 0) ::close(fd_);
}

std::error_code DriveSync::sync() const noexcept {
  if (fd_ < 0) return errorOf(openError_);
  if (::syncfs(fd_) != 0) return lastError();
  return {};
}

void copyFile(const fs::path& from, const fs::path& to) {
  if (const auto error = tryCopyFile(from, to)) throw fs::filesystem_error("Cannot copy", from, to, error);
}

std::error_code tryCopyTree(const fs::path& from, const fs::path& to, CopyKeeps keeps) noexcept {
  bool made = false;
  std::error_code error;
  try {
    CopyBuffer buffer;
    error = copyItem(from, to, keeps, buffer, made);
  } catch (...) {
    error = std::make_error_code(std::errc::not_enough_memory);
  }
  if (error && made) removeQuietly(to);
  return error;
}

}  // namespace palvex
