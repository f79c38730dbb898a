#pragma once

// How much a folder holds: the regular files anywhere below it (hidden ones
// included), by the space they take on disk, and how many there are. Used by
// the size and file-information actions.
//
// The walk never follows a symbolic link (a link adds nothing and is not
// entered), so it cannot loop. A file with several hard links is counted
// once, by its device and inode, however many of its names the walk meets:
// the total is then the space the files really take. Folders and other
// entries are not counted. Anything that cannot be read (an entry, a
// subfolder) is skipped, so the figures may be low but the walk never fails.
// It holds a few descriptors whatever the depth, so a deep tree is measured
// whole at any open-file limit.

#include <cstdint>
#include <set>
#include <stop_token>
#include <string>
#include <utility>

namespace palvex {

struct DirectorySizer {
  DirectorySizer() = delete;

  struct Size {
    std::int64_t bytes = 0;  // allocated size: 512-byte blocks as the file system reports them
    std::int64_t items = 0;  // regular files
    bool operator==(const Size&) const = default;
  };

  // Device and inode of the files already counted by one measurement (or by
  // one action that measures several things), so that a hard-linked file is
  // counted once.
  using SeenFiles = std::set<std::pair<std::uint64_t, std::uint64_t>>;

  // The size of the folder at `path`; (0, 0) when it cannot be opened or is
  // not a folder. Files already in `seen` add nothing; those counted are
  // added to it. Runs on the caller's thread; throws CancellationError once
  // `stop` is requested, nothing else.
  static Size size(const std::string& path, SeenFiles& seen, std::stop_token stop = {});
  static Size size(const std::string& path, std::stop_token stop = {});
};

}  // namespace palvex
