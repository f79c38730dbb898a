#pragma once

// A small file system of its own (a tmpfs) mounted at a fresh temporary
// folder for the life of the object, for tests of what happens to items on
// another drive than the home folder's. Mounting needs root or
// CAP_SYS_ADMIN; where it is refused, mounted() is false and reason() says
// why, so the test can skip with that reason.

#include <filesystem>
#include <string>

#include "palvex/testing/TestEnvironment.hpp"

namespace palvex::testing {

class ScratchDrive {
 public:
  ScratchDrive();
  ~ScratchDrive();
  ScratchDrive(const ScratchDrive&) = delete;
  ScratchDrive& operator=(const ScratchDrive&) = delete;

  bool mounted() const { return mounted_; }
  const std::string& reason() const { return reason_; }
  // The top of the drive (its mount point).
  const std::filesystem::path& path() const { return dir_.path(); }
  std::filesystem::path operator/(const std::string& name) const { return dir_.path() / name; }

 private:
  TempDir dir_;
  bool mounted_ = false;
  std::string reason_;
};

}  // namespace palvex::testing
