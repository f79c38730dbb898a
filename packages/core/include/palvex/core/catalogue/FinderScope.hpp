#pragma once

// The folders in which the file-manager extension offers its menus: the whole
// file system from its root and, when the user allows it, every mounted volume.

#include <set>
#include <string>
#include <vector>

#include "palvex/support/FileURL.hpp"

namespace palvex {

struct FinderScope {
  FinderScope() = delete;

  // "file:///", made once per process.
  static const FileURL& root();

  // The root alone, or with `includeVolumes` also every mounted volume given
  // as a "file:" URL text, in directory form; other schemes and texts that are
  // not file URLs are skipped, "." and ".." are resolved, and volumes that
  // name the same folder (or the root) appear once.
  static std::set<FileURL> directories(const std::vector<std::string>& mountedVolumes, bool includeVolumes);
};

}  // namespace palvex
