#include "palvex/executors/files/DirectorySizer.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <memory>

namespace palvex {

namespace {

struct DirectoryClose {
  void operator()(DIR* directory) const { ::closedir(directory); }
};
using Directory = std::unique_ptr<DIR, DirectoryClose>;

// Adds what the folder open at `fd` holds. Takes ownership of `fd`. Walks
// relative to the open folder (openat/fstatat), so a folder renamed or
// replaced by a link meanwhile cannot lead the walk elsewhere.
void addFolder(int fd, DirectorySizer::Size& size, DirectorySizer::SeenFiles& seen) {
  Directory directory(::fdopendir(fd));
  if (!directory) {
    ::close(fd);
    return;
  }
  while (const dirent* entry = ::readdir(directory.get())) {
    const char* name = entry->d_name;
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
    struct stat info;
    if (::fstatat(::dirfd(directory.get()), name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISREG(info.st_mode)) {
      if (info.st_nlink > 1 && !seen.emplace(info.st_dev, info.st_ino).second) continue;
      size.bytes += static_cast<std::int64_t>(info.st_blocks) * 512;
      size.items += 1;
    } else if (S_ISDIR(info.st_mode)) {
      const int child =
          ::openat(::dirfd(directory.get()), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY);
      if (child >= 0) addFolder(child, size, seen);
    }
  }
}

}  // namespace

DirectorySizer::Size DirectorySizer::size(const std::string& path, SeenFiles& seen) {
  Size size;
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY);
  if (fd >= 0) addFolder(fd, size, seen);
  return size;
}

DirectorySizer::Size DirectorySizer::size(const std::string& path) {
  SeenFiles seen;
  return size(path, seen);
}

}  // namespace palvex
