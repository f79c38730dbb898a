#include "palvex/testing/ScratchDrive.hpp"

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace palvex::testing {

ScratchDrive::ScratchDrive(const std::string& size) {
  const std::string options = "size=" + size + ",mode=0755";
  if (::mount("palvex-test", dir_.path().c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0) {
    mounted_ = true;
  } else {
    reason_ =
        std::string("cannot mount a tmpfs for a second drive (needs root or CAP_SYS_ADMIN): ") + std::strerror(errno);
  }
}

bool ScratchDrive::makeReadOnly() {
  if (!mounted_) return false;
  if (::mount("palvex-test", dir_.path().c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY | MS_NOSUID | MS_NODEV, nullptr) ==
      0) {
    return true;
  }
  reason_ = std::string("cannot mount the drive again read-only: ") + std::strerror(errno);
  return false;
}

void ScratchDrive::fill(const std::string& name) {
  // Only a drive of its own: the folder alone lies on a drive others share.
  if (!mounted_) return;
  const int fd = ::open((dir_.path() / name).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return;
  const std::string block(64 * 1024, '\0');
  // Whole blocks first, then single bytes into what is left of the last one.
  while (::write(fd, block.data(), block.size()) > 0) {
  }
  while (::write(fd, block.data(), 1) > 0) {
  }
  ::close(fd);
}

ScratchDrive::~ScratchDrive() {
  // Detached, so that a file a failed test left open cannot keep it mounted;
  // the folder is removed with the TempDir afterwards.
  if (mounted_) ::umount2(dir_.path().c_str(), MNT_DETACH);
}

}  // namespace palvex::testing
