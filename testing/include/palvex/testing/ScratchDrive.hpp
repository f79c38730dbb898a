#pragma once

// A small file system of its own (a tmpfs of `size`, in mount's words:
// "16m", "100m") mounted at a fresh temporary folder for the life of the
// object, for tests of what happens to items on another drive than the home
// folder's, or on a drive with little room. Mounting needs root or
// CAP_SYS_ADMIN; where it is refused, mounted() is false and reason() says
// why, so the test can skip with that reason.
//
// Kind::ext4 makes an ext4 drive of `size` instead ("8m"; k, m and g
// suffixes), from an image file made with `mkfs.ext4 -q -m 0` and attached
// to a loop device of its own, which is detached with the drive: the file
// system where a full drive behaves as on most users' disks (blocks kept
// back, delayed allocation).
//
// Kind::ntfs and Kind::exfat make the drives shared with other systems, as
// the desktop mounts them through FUSE: an NTFS image (mkntfs) mounted by
// ntfs-3g with `windows_names` (names Windows cannot open are refused), and
// an exFAT image (mkfs.exfat) mounted by exfat-fuse, each on a loop device of
// its own. Neither takes renameat2's RENAME_NOREPLACE; exFAT has no hard
// links either.

#include <filesystem>
#include <optional>
#include <string>

#include "palvex/testing/TestEnvironment.hpp"

namespace palvex::testing {

class ScratchDrive {
 public:
  enum class Kind { tmpfs, ext4, ntfs, exfat };

  explicit ScratchDrive(const std::string& size = "16m", Kind kind = Kind::tmpfs);
  ~ScratchDrive();
  ScratchDrive(const ScratchDrive&) = delete;
  ScratchDrive& operator=(const ScratchDrive&) = delete;

  bool mounted() const { return mounted_; }
  // Mounts the drive again read-only, with what it holds; false (and reason()
  // set) when that is refused (always for a drive mounted through FUSE).
  bool makeReadOnly();
  // Unmounts an ext4 drive and mounts it again from another loop device, as
  // a stick comes back on another port: what it holds is the same, its
  // device number is not. False (and reason() set) when that is refused.
  bool reattach();
  // Cuts an ext4 drive off as a pulled plug does (ext4's shutdown without
  // flushing its journal: what the journal had not committed is lost, as it
  // is when a stick loses power) and mounts it again with what its disk
  // kept. False (and reason() set) when that is refused, or for a tmpfs
  // drive. Nothing on the drive may be held open.
  bool cutOffAndMountAgain();
  // Fills the free space of the drive with a file of that name, so that no
  // block is left to write.
  void fill(const std::string& name);
  const std::string& reason() const { return reason_; }
  // The top of the drive (its mount point).
  const std::filesystem::path& path() const { return dir_.path(); }
  std::filesystem::path operator/(const std::string& name) const { return dir_.path() / name; }

 private:
  void mountImage(const std::string& size, Kind kind);
  // Attaches the image to a free loop device; its descriptor (the device's
  // path in `device`), or -1 with reason() set.
  int attachLoop(std::string& device);

  TempDir dir_;
  bool mounted_ = false;
  std::string reason_;
  std::string type_ = "tmpfs";
  std::string source_ = "palvex-test";
  // The drive's image (made only for an ext4, NTFS or exFAT drive, so that a
  // tmpfs drive adds one folder alone to the temporary folder) and its loop
  // device, held open until the drive goes.
  std::optional<TempDir> imageDir_;
  int loop_ = -1;
  bool fuse_ = false;
};

}  // namespace palvex::testing
