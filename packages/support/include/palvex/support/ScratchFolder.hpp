#pragma once

// The private scratch folder of one request, input or tool run: a new folder
// "palvex-<purpose>-XXXXXX" made by mkdtemp (mode 0700, a name nobody else
// holds) in $TMPDIR when that is an absolute path, else in /tmp, and removed
// with everything in it when the holder goes, on every way out.

#include <filesystem>
#include <string_view>

#include "palvex/support/FileURL.hpp"

namespace palvex {

class ScratchFolder {
 public:
  // Makes the folder; throws std::system_error when it cannot be made.
  explicit ScratchFolder(std::string_view purpose);
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }
  FileURL url() const { return FileURL::path(path_.string(), true); }

 private:
  std::filesystem::path path_;
};

}  // namespace palvex
