#include "palvex/testing/ScratchDrive.hpp"

#include <fcntl.h>
#include <linux/loop.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>

extern char** environ;

namespace palvex::testing {

namespace {

// "8m" as bytes; 0 when it is no size.
std::uint64_t bytesOf(const std::string& size) {
  std::size_t end = 0;
  std::uint64_t count = 0;
  try {
    count = std::stoull(size, &end);
  } catch (const std::exception&) {
    return 0;
  }
  const std::string unit = size.substr(end);
  if (unit.empty()) return count;
  if (unit == "k" || unit == "K") return count << 10;
  if (unit == "m" || unit == "M") return count << 20;
  if (unit == "g" || unit == "G") return count << 30;
  return 0;
}

// Runs a program found on PATH, its output and its warnings dropped (mkntfs
// warns on an image that no disk holds), and waits for it; its exit status,
// or -1.
int runProgram(const char* const* arguments) {
  pid_t child = 0;
  posix_spawn_file_actions_t actions;
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  ::posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  const int spawned =
      ::posix_spawnp(&child, arguments[0], &actions, nullptr, const_cast<char* const*>(arguments), environ);
  ::posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return -1;
  int status = 0;
  while (::waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string failed(const std::string& what) { return what + ": " + std::strerror(errno); }

}  // namespace

ScratchDrive::ScratchDrive(const std::string& size, Kind kind) {
  if (kind != Kind::tmpfs) {
    mountImage(size, kind);
    return;
  }
  const std::string options = "size=" + size + ",mode=0755";
  if (::mount("palvex-test", dir_.path().c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0) {
    mounted_ = true;
  } else {
    reason_ =
        std::string("cannot mount a tmpfs for a second drive (needs root or CAP_SYS_ADMIN): ") + std::strerror(errno);
  }
}

void ScratchDrive::mountImage(const std::string& size, Kind kind) {
  type_ = kind == Kind::ext4 ? "ext4" : "fuseblk";
  fuse_ = kind != Kind::ext4;
  const std::uint64_t bytes = bytesOf(size);
  if (bytes == 0) {
    reason_ = "not a drive size: " + size;
    return;
  }
  imageDir_.emplace();
  const std::string image = (imageDir_->path() / "drive.img").string();
  {
    const int fd = ::open(image.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0 || ::ftruncate(fd, static_cast<off_t>(bytes)) != 0) {
      reason_ = failed("cannot make the drive's image");
      if (fd >= 0) ::close(fd);
      return;
    }
    ::close(fd);
  }
  const char* const ext4[] = {"mkfs.ext4", "-q", "-m", "0", "-F", image.c_str(), nullptr};
  // Quick (no zeroing), forced onto a plain file.
  const char* const ntfs[] = {"mkntfs", "-q", "-Q", "-F", image.c_str(), nullptr};
  const char* const exfat[] = {"mkfs.exfat", image.c_str(), nullptr};
  const char* const* mkfs = kind == Kind::ext4 ? ext4 : kind == Kind::ntfs ? ntfs : exfat;
  if (runProgram(mkfs) != 0) {
    reason_ = std::string(mkfs[0]) + " could not make the drive's image";
    return;
  }
  loop_ = attachLoop(source_);
  if (loop_ < 0) return;
  if (kind == Kind::ext4) {
    if (::mount(source_.c_str(), dir_.path().c_str(), "ext4", MS_NOSUID | MS_NODEV, nullptr) == 0) {
      mounted_ = true;
    } else {
      reason_ = failed("cannot mount the ext4 drive");
    }
    return;
  }
  // The FUSE programs mount the device and stay in the background until it
  // is unmounted; the desktop mounts NTFS with `windows_names`.
  const std::string folder = dir_.path().string();
  const char* const ntfs3g[] = {"ntfs-3g", "-o", "windows_names", source_.c_str(), folder.c_str(), nullptr};
  const char* const exfatFuse[] = {"mount.exfat-fuse", source_.c_str(), folder.c_str(), nullptr};
  const char* const* mount = kind == Kind::ntfs ? ntfs3g : exfatFuse;
  if (runProgram(mount) == 0) {
    mounted_ = true;
  } else {
    reason_ = std::string(mount[0]) + " could not mount the drive (needs /dev/fuse)";
  }
}

int ScratchDrive::attachLoop(std::string& device) {
  const std::string image = (imageDir_->path() / "drive.img").string();
  const int control = ::open("/dev/loop-control", O_RDWR | O_CLOEXEC);
  if (control < 0) {
    reason_ = failed("cannot attach a loop device (needs root and /dev/loop-control)");
    return -1;
  }
  const int backing = ::open(image.c_str(), O_RDWR | O_CLOEXEC);
  int loop = -1;
  // Other processes attach loop devices too: a free one may be taken
  // between the question and the attach, so a few are tried.
  for (int attempt = 0; attempt < 16 && loop < 0 && backing >= 0; ++attempt) {
    const int number = ::ioctl(control, LOOP_CTL_GET_FREE);
    if (number < 0) break;
    device = "/dev/loop" + std::to_string(number);
    const int fd = ::open(device.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) continue;
    struct loop_config config {};
    config.fd = static_cast<std::uint32_t>(backing);
    config.info.lo_flags = LO_FLAGS_AUTOCLEAR;
    if (::ioctl(fd, LOOP_CONFIGURE, &config) == 0) {
      loop = fd;
    } else {
      ::close(fd);
    }
  }
  if (loop < 0) reason_ = failed("cannot attach a loop device");
  if (backing >= 0) ::close(backing);
  ::close(control);
  return loop;
}

bool ScratchDrive::reattach() {
  if (!mounted_ || loop_ < 0 || type_ != "ext4") {
    reason_ = "only a mounted ext4 drive can be attached again";
    return false;
  }
  // Attached while the old device still holds the image, so that it gets another number.
  std::string source;
  const int loop = attachLoop(source);
  if (loop < 0) return false;
  ::sync();
  if (::umount(dir_.path().c_str()) != 0) {
    reason_ = failed("cannot unmount the drive to attach it again");
    ::ioctl(loop, LOOP_CLR_FD);
    ::close(loop);
    return false;
  }
  mounted_ = false;
  ::ioctl(loop_, LOOP_CLR_FD);
  ::close(loop_);
  loop_ = loop;
  source_ = source;
  if (::mount(source_.c_str(), dir_.path().c_str(), "ext4", MS_NOSUID | MS_NODEV, nullptr) != 0) {
    reason_ = failed("cannot mount the drive attached again");
    return false;
  }
  mounted_ = true;
  return true;
}

bool ScratchDrive::makeReadOnly() {
  if (!mounted_) return false;
  if (fuse_) {
    reason_ = "a drive mounted through FUSE cannot be mounted again read-only here";
    return false;
  }
  if (::mount(source_.c_str(), dir_.path().c_str(), type_.c_str(), MS_REMOUNT | MS_RDONLY | MS_NOSUID | MS_NODEV,
              nullptr) == 0) {
    return true;
  }
  reason_ = std::string("cannot mount the drive again read-only: ") + std::strerror(errno);
  return false;
}

bool ScratchDrive::cutOffAndMountAgain() {
  if (!mounted_ || type_ != "ext4") {
    reason_ = "only a mounted ext4 drive can be cut off";
    return false;
  }
  // ext4's shutdown request and its "no log flush" mode, as the kernel
  // defines them (FS_IOC_GOINGDOWN, EXT4_GOING_FLAGS_NOLOGFLUSH).
  constexpr unsigned long goingDown = _IOR('X', 125, std::uint32_t);
  std::uint32_t noLogFlush = 0x2;
  const int top = ::open(dir_.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (top < 0) {
    reason_ = failed("cannot open the drive");
    return false;
  }
  const bool down = ::ioctl(top, goingDown, &noLogFlush) == 0;
  if (!down) reason_ = failed("cannot shut the drive down");
  ::close(top);
  if (!down) return false;
  // A whole unmount (never a lazy one): a mount again must find no
  // superblock of the shut-down drive left.
  if (::umount2(dir_.path().c_str(), 0) != 0) {
    reason_ = failed("cannot unmount the drive that was shut down");
    return false;
  }
  mounted_ = false;
  if (::mount(source_.c_str(), dir_.path().c_str(), "ext4", MS_NOSUID | MS_NODEV, nullptr) != 0) {
    reason_ = failed("cannot mount the drive again");
    return false;
  }
  mounted_ = true;
  return true;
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
  // the folder is removed with the TempDir afterwards. A FUSE drive is
  // unmounted in full first when it can be, so that its program writes what
  // it holds and ends now.
  if (mounted_ && !(fuse_ && ::umount2(dir_.path().c_str(), 0) == 0)) ::umount2(dir_.path().c_str(), MNT_DETACH);
  if (loop_ >= 0) {
    // Detaches the loop device now, or (while a lazily unmounted drive still
    // holds it) as soon as that lets go: it was attached to clear itself.
    ::ioctl(loop_, LOOP_CLR_FD);
    ::close(loop_);
  }
}

}  // namespace palvex::testing
