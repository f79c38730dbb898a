#include "palvex/support/ScratchHold.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "palvex/support/FileSystem.hpp"
#include "palvex/support/ScratchLedger.hpp"

namespace palvex {

namespace fs = std::filesystem;

UniqueFd ScratchHold::take(const fs::path& path) noexcept {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd) return fd;
  while (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno != EINTR) return UniqueFd();
  }
  return fd;
}

ScratchHold::ScratchHold(const FileURL& folder) {
  // A sweep may take a new folder in the moment before it is held (it was
  // empty then): the name then leads elsewhere, and another is made.
  for (int attempt = 0; attempt < 8; ++attempt) {
    const fs::path made = ScratchLedger::scratchURL(folder, {}, true).path();
    if (::mkdir(made.c_str(), 0700) != 0) {
      error_.assign(errno, std::generic_category());
      if (errno == EEXIST) continue;
      return;
    }
    UniqueFd hold = take(made);
    struct stat held {};
    struct stat named {};
    if (hold && ::fstat(hold.get(), &held) == 0 && ::lstat(made.c_str(), &named) == 0 &&
        identityOf(held) == identityOf(named)) {
      path_ = made;
      hold_ = std::move(hold);
      error_.clear();
      return;
    }
    error_ = std::make_error_code(std::errc::device_or_resource_busy);
  }
}

// Removed before the hold goes: a sweep never finds the folder unheld.
ScratchHold::~ScratchHold() {
  if (!path_.empty()) removeQuietly(path_);
}

}  // namespace palvex
