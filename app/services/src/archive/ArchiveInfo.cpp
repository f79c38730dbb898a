/*
 * Sums up the listed entries of an archive: counts of files and folders, total size and top-level
 * names, worked out anew from the entries on each call.
 */
#include "palvex/services/archive/ArchiveInfo.hpp"

#include <algorithm>
#include <limits>
#include <unordered_set>

namespace palvex {

std::int64_t ArchiveInfo::fileCount() const {
  return std::count_if(entries.begin(), entries.end(), [](const ArchiveEntry& entry) { return !entry.isDirectory; });
}

std::int64_t ArchiveInfo::folderCount() const {
  return std::count_if(entries.begin(), entries.end(), [](const ArchiveEntry& entry) { return entry.isDirectory; });
}

std::int64_t ArchiveInfo::totalSize() const {
  // Sizes come from the archive's own headers: a hostile one may list members
  // whose sizes add up past the largest number.
  std::int64_t total = 0;
  for (const ArchiveEntry& entry : entries) {
    if (entry.size <= 0) continue;
    // Compared before adding, because signed overflow is undefined; total is never negative here,
    // so the subtraction cannot overflow either.
    if (entry.size > std::numeric_limits<std::int64_t>::max() - total) return std::numeric_limits<std::int64_t>::max();
    total += entry.size;
  }
  return total;
}

std::vector<std::string> ArchiveInfo::topLevelNames() const {
  std::vector<std::string> names;
  std::unordered_set<std::string> seen;
  for (const ArchiveEntry& entry : entries) {
    const std::string& path = entry.path;
    const std::size_t start = path.find_first_not_of('/');
    // "/a/b" and "a/c" both give "a", kept once at its first place. Without a further slash the
    // length runs past the end and substr takes the rest; a path of slashes alone stays whole.
    std::string name = start == std::string::npos ? path : path.substr(start, path.find('/', start) - start);
    if (name.empty() || !seen.insert(name).second) continue;
    names.push_back(std::move(name));
  }
  return names;
}

}  // namespace palvex
