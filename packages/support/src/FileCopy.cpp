#include "palvex/support/FileCopy.hpp"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

// Copies what is left of `in` from its offset to `out` at its offset;
// `copied` counts the bytes that arrived.
std::error_code copyBytes(int in, int out, CopyBuffer& buffer, std::uint64_t& copied) {
  // Within one file system the kernel copies (or shares) the blocks itself.
  constexpr std::size_t kernelChunk = 64 * 1024 * 1024;
  bool kernel = true;
  for (;;) {
    if (kernel) {
      const ssize_t count = ::copy_file_range(in, nullptr, out, nullptr, kernelChunk, 0);
      if (count > 0) {
        copied += static_cast<std::uint64_t>(count);
        continue;
      }
      if (count < 0 && errno == EINTR) continue;
      if (count < 0 && !kernelCopyRefused(errno)) return lastError();
      // Refused, or nothing more came: some file systems copy nothing this
      // way, so read() has the last word on where the file ends.
      kernel = false;
      continue;
    }
    const ssize_t count = ::read(in, buffer.get(), CopyBuffer::size);
    if (count < 0) {
      if (errno == EINTR) continue;
      return lastError();
    }
    if (count == 0) return {};
    if (const auto error = writeAll(out, buffer.get(), static_cast<std::size_t>(count))) return error;
    copied += static_cast<std::uint64_t>(count);
  }
}

// Whether the copy must be on the disk before the call returns.
enum class Durable { no, yes };

std::error_code copyFileWith(const fs::path& from, const fs::path& to, CopyBuffer& buffer,
                             Durable durable = Durable::no) {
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
  if (!error && ::fchmod(out.get(), source.st_mode & 07777) != 0) error = lastError();
  // The copy that completes a move is the only one left once its source
  // goes: its bytes reach the disk first, and a drive that fails to write
  // them back (pulled out, or full on a network file system) says so here.
  if (!error && durable == Durable::yes && ::fsync(out.get()) != 0) error = lastError();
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
    const Durable durable = keeps == CopyKeeps::everything ? Durable::yes : Durable::no;
    if ((error = copyFileWith(from, to, buffer, durable))) return error;
    made = true;
    if (keeps == CopyKeeps::everything) {
      // A new owner clears the set-user and set-group bits: the mode comes after.
      takeOwnershipOf(from, to);
      if (::chmod(to.c_str(), info.st_mode & 07777) != 0) return lastError();
    }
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
