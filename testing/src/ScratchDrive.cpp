#include "palvex/testing/ScratchDrive.hpp"

#include <sys/mount.h>

#include <cerrno>
#include <cstring>

namespace palvex::testing {

ScratchDrive::ScratchDrive() {
  if (::mount("palvex-test", dir_.path().c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=16m,mode=0755") == 0) {
    mounted_ = true;
  } else {
    reason_ =
        std::string("cannot mount a tmpfs for a second drive (needs root or CAP_SYS_ADMIN): ") + std::strerror(errno);
  }
}

ScratchDrive::~ScratchDrive() {
  // Detached, so that a file a failed test left open cannot keep it mounted;
  // the folder is removed with the TempDir afterwards.
  if (mounted_) ::umount2(dir_.path().c_str(), MNT_DETACH);
}

}  // namespace palvex::testing
