#include "palvex/core/rename/RenameFileOperations.hpp"

#include "palvex/support/FileSystem.hpp"

#include <sys/stat.h>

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
  return identityOf(info);
}

std::error_code SystemRenameFileOperations::move(const FileURL& from, const FileURL& to) {
  // Straight from the paths' strings: a batch makes one move per file, and a
  // detour through std::filesystem::path parses both paths every time.
  return tryMoveWithoutReplacing(from.path().c_str(), to.path().c_str());
}

std::error_code SystemRenameFileOperations::moveByLinking(const FileURL& from, const FileURL& to) {
  return palvex::moveByLinking(from.path().c_str(), to.path().c_str());
}

RenameFileOperations& defaultRenameFileOperations() {
  static SystemRenameFileOperations operations;
  return operations;
}

}  // namespace palvex
