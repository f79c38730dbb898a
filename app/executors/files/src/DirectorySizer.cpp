#include "palvex/executors/files/DirectorySizer.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "palvex/support/Cancellation.hpp"
#include "palvex/support/Directory.hpp"
#include "palvex/support/UniqueFd.hpp"

namespace palvex {

namespace {

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY;

// One folder of the walk: its identity, and the names of its subfolders not
// yet entered. Only the folder being read holds a descriptor.
struct Level {
  dev_t device = 0;
  ino_t inode = 0;
  std::vector<std::string> subfolders;
};

// Counts the files of the folder open at `fd` and returns the level with its
// subfolders' names. The listing is read whole and the descriptor is left
// open for the caller.
Level readLevel(int fd, DirectorySizer::Size& size, DirectorySizer::SeenFiles& seen, const std::stop_token& stop) {
  Level level;
  struct stat own {};
  if (::fstat(fd, &own) == 0) {
    level.device = own.st_dev;
    level.inode = own.st_ino;
  }
  const int listed = ::dup(fd);
  if (listed < 0) return level;
  Directory directory(::fdopendir(listed));
  if (!directory) {
    ::close(listed);
    return level;
  }
  while (const dirent* entry = ::readdir(directory.get())) {
    checkCancellation(stop);
    const char* name = entry->d_name;
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
    struct stat info {};
    if (::fstatat(fd, name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISREG(info.st_mode)) {
      if (info.st_nlink > 1 && !seen.emplace(info.st_dev, info.st_ino).second) continue;
      size.bytes += static_cast<std::int64_t>(info.st_blocks) * 512;
      size.items += 1;
    } else if (S_ISDIR(info.st_mode)) {
      level.subfolders.emplace_back(name);
    }
  }
  return level;
}

}  // namespace

// The walk goes down one folder at a time and climbs back through ".." of
// the folder it leaves, checking that it arrives where it came from; so it
// holds two descriptors at most however deep the tree is (one per level
// would run out at the open-file limit and silently leave the rest out).
// Everything is opened relative to an open folder (openat/fstatat), so a
// folder renamed or replaced by a link meanwhile cannot lead the walk
// elsewhere: a folder moved away is left with what it had counted.
DirectorySizer::Size DirectorySizer::size(const std::string& path, SeenFiles& seen, std::stop_token stop) {
  Size size;
  UniqueFd current(::open(path.c_str(), kFolderFlags));
  if (current.get() < 0) return size;
  std::vector<Level> levels;
  levels.push_back(readLevel(current.get(), size, seen, stop));
  while (!levels.empty()) {
    checkCancellation(stop);
    Level& level = levels.back();
    if (!level.subfolders.empty()) {
      const std::string name = std::move(level.subfolders.back());
      level.subfolders.pop_back();
      UniqueFd child(::openat(current.get(), name.c_str(), kFolderFlags));
      if (child.get() < 0) continue;
      current = std::move(child);
      levels.push_back(readLevel(current.get(), size, seen, stop));
      continue;
    }
    levels.pop_back();
    if (levels.empty()) break;
    UniqueFd parent(::openat(current.get(), "..", kFolderFlags));
    struct stat info {};
    if (parent.get() < 0 || ::fstat(parent.get(), &info) != 0 || info.st_dev != levels.back().device ||
        info.st_ino != levels.back().inode) {
      break;  // the folder moved meanwhile: what was counted stands
    }
    current = std::move(parent);
  }
  return size;
}

DirectorySizer::Size DirectorySizer::size(const std::string& path, std::stop_token stop) {
  SeenFiles seen;
  return size(path, seen, std::move(stop));
}

}  // namespace palvex
