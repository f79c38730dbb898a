#pragma once

// An open folder listing (a DIR* of <dirent.h>) owned by one object, closed
// with closedir when the object goes: the one holder of a listing, for
// everything that walks a folder entry by entry.

#include <dirent.h>

#include <memory>

namespace palvex {

struct DirectoryClose {
  void operator()(DIR* directory) const { ::closedir(directory); }
};
using Directory = std::unique_ptr<DIR, DirectoryClose>;

}  // namespace palvex
