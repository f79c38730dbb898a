#include "palvex/core/rename/RenameFileOperations.hpp"

#include "palvex/support/FileSystem.hpp"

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
  // The system call straight from the paths: a batch makes one move per file,
  // and a detour through std::filesystem::path parses both paths every time.
  if (::renameat2(AT_FDCWD, from.path().c_str(), AT_FDCWD, to.path().c_str(), RENAME_NOREPLACE) == 0) return {};
  const int error = errno;
  if (error != EINVAL && error != ENOSYS) return {error, std::generic_category()};
  // The file system does not support RENAME_NOREPLACE.
  return moveByLinking(from, to);
}

std::error_code SystemRenameFileOperations::moveByLinking(const FileURL& from, const FileURL& to) {
  return palvex::moveByLinking(from.path(), to.path());
}

RenameFileOperations& defaultRenameFileOperations() {
  static SystemRenameFileOperations operations;
  return operations;
}

}  // namespace palvex
