/*
 * Closes the held descriptor when another replaces it, and duplicates descriptors up to 2 to a
 * number of at least 3.
 */
#include "palvex/support/UniqueFd.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace palvex {

void UniqueFd::reset(int fd) noexcept {
  // Resetting to the number already held must not close it.
  if (fd_ >= 0 && fd_ != fd) ::close(fd_);
  fd_ = fd;
}

UniqueFd aboveStandardStreams(UniqueFd fd) {
  if (fd.get() > 2) return fd;
  const int moved = ::fcntl(fd.get(), F_DUPFD_CLOEXEC, 3);
  if (moved < 0) throw std::system_error(errno, std::generic_category(), "fcntl");
  return UniqueFd(moved);
}

}  // namespace palvex
