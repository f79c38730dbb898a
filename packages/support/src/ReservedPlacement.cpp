// A move that never replaces, on drives that offer neither RENAME_NOREPLACE
// nor hard links (FUSE drives such as NTFS and exFAT, some network shares):
// the final name is reserved with an empty placeholder made exclusively, and
// the finished item is renamed over it.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <system_error>

#include "palvex/support/FileSystem.hpp"
#include "palvex/support/FileURL.hpp"
#include "palvex/support/ScratchLedger.hpp"
#include "palvex/support/UUID.hpp"

namespace fs = std::filesystem;

namespace palvex {

namespace {

std::error_code systemError(int error) { return {error, std::generic_category()}; }

// The placeholder's modification time: a random even second between 2000
// and 2008, kept exactly by every drive (FAT keeps even seconds), so the
// sweep tells the placeholder from an item of the user's that came to lie
// under the name.
std::int64_t newMark() {
  const UUID::Bytes bytes = UUID::random().bytes();
  std::uint32_t random = 0;
  for (int i = 0; i < 4; ++i) random = (random << 8) | bytes[static_cast<std::size_t>(i)];
  constexpr std::int64_t year2000 = 946684800;
  return year2000 + static_cast<std::int64_t>(random % (1u << 27)) * 2;
}

// Why the placeholder could not be made: a name the drive refuses when its
// folder is there.
std::error_code reservationError(int error, const char* name) {
  if (isNameRefusal(error)) {
    struct stat folder {};
    const fs::path parent = fs::path(name).parent_path();
    if (::stat(parent.empty() ? "." : parent.c_str(), &folder) == 0 && S_ISDIR(folder.st_mode)) {
      return nameRefusedError();
    }
  }
  return systemError(error);
}

// Removes the placeholder at `name` if it is still the one made (same file,
// empty); anything else there stays.
void removePlaceholder(const char* name, const FileIdentity& made, bool folder) {
  struct stat info {};
  if (::lstat(name, &info) != 0 || identityOf(info) != made) return;
  if (folder) {
    ::rmdir(name);  // refuses a folder that is not empty
  } else if (S_ISREG(info.st_mode) && info.st_size == 0) {
    ::unlink(name);
  }
}

}  // namespace

std::error_code moveOntoReservedName(const char* from, const char* to) noexcept {
  try {
    struct stat source {};
    if (::lstat(from, &source) != 0) return systemError(errno);
    const bool folder = S_ISDIR(source.st_mode);
    const std::int64_t mark = newMark();
    // Recorded by its whole path: the sweep runs in another folder.
    const FileURL reserved = FileURL::path(fs::absolute(to).lexically_normal().string(), folder);
    const ScratchLedger ledger = ScratchLedger::current();
    try {
      ledger.noteReserved(reserved, mark);
    } catch (const ScratchRecordError& error) {
      return error.code();
    }
    struct Release {
      const ScratchLedger& ledger;
      const FileURL& name;
      ~Release() { ledger.forgetReserved(name); }
    } release{ledger, reserved};

    if (folder) {
      if (::mkdir(to, 0700) != 0) return reservationError(errno, to);
    } else {
      const int fd = ::open(to, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
      if (fd < 0) return reservationError(errno, to);
      ::close(fd);
    }
    const struct timespec times[2] = {{static_cast<time_t>(mark), 0}, {static_cast<time_t>(mark), 0}};
    // Without its mark the sweep leaves a placeholder a kill left behind.
    (void)::utimensat(AT_FDCWD, to, times, AT_SYMLINK_NOFOLLOW);
    struct stat placeholder {};
    if (::lstat(to, &placeholder) != 0) return systemError(errno);
    const FileIdentity made = identityOf(placeholder);
    if (::rename(from, to) != 0) {
      const int error = errno;
      removePlaceholder(to, made, folder);
      return systemError(error);
    }
    return {};
  } catch (const std::system_error& error) {
    return error.code();
  } catch (const std::exception&) {
    return systemError(ENOMEM);
  }
}

}  // namespace palvex
