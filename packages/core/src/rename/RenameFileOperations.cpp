#include "palvex/core/rename/RenameFileOperations.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace palvex {

bool SystemRenameFileOperations::exists(const FileURL& url) {
  struct stat info {};
  if (::lstat(url.path().c_str(), &info) == 0) return true;
  return errno != ENOENT && errno != ENOTDIR;
}

std::optional<FileIdentity> SystemRenameFileOperations::identity(const FileURL& url) {
  struct stat info {};
  if (::lstat(url.path().c_str(), &info) != 0) return std::nullopt;
  return FileIdentity{static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
}

std::error_code SystemRenameFileOperations::move(const FileURL& from, const FileURL& to) {
  if (::renameat2(AT_FDCWD, from.path().c_str(), AT_FDCWD, to.path().c_str(), RENAME_NOREPLACE) == 0) return {};
  if (errno != EINVAL && errno != ENOSYS) return {errno, std::generic_category()};
  // The file system does not know the flag.
  return moveByLinking(from, to);
}

std::error_code SystemRenameFileOperations::moveByLinking(const FileURL& from, const FileURL& to) {
  // A hard link fails on an existing name just as the flag does. Folders
  // cannot be hard-linked; they fail here.
  if (::link(from.path().c_str(), to.path().c_str()) != 0) return {errno, std::generic_category()};
  if (::unlink(from.path().c_str()) != 0) {
    const int error = errno;
    ::unlink(to.path().c_str());
    return {error, std::generic_category()};
  }
  return {};
}

RenameFileOperations& defaultRenameFileOperations() {
  static SystemRenameFileOperations operations;
  return operations;
}

}  // namespace palvex
