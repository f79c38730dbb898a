#pragma once

// The listing of one archive: its members in the order the archive holds
// them, without the metadata files other systems add (".DS_Store", "._*",
// "__MACOSX/..."), and the counts the archive-information action shows.

#include <cstdint>
#include <string>
#include <vector>

namespace palvex {

struct ArchiveEntry {
  std::string path;       // inside the archive, without a trailing "/"; bytes as stored
  std::int64_t size = 0;  // as listed; 0 for folders
  bool isDirectory = false;

  bool operator==(const ArchiveEntry&) const = default;
};

struct ArchiveInfo {
  std::vector<ArchiveEntry> entries;

  std::int64_t fileCount() const;
  std::int64_t folderCount() const;
  // The sum of the sizes, held at the largest int64 rather than overflowing.
  std::int64_t totalSize() const;
  // The first path component of every entry, each once, in order of first
  // appearance; a path of nothing but slashes counts whole; empty names are
  // skipped.
  std::vector<std::string> topLevelNames() const;

  bool operator==(const ArchiveInfo&) const = default;
};

}  // namespace palvex
