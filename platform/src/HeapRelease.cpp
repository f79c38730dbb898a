#include "palvex/platform/HeapRelease.hpp"

#include <malloc.h>
#include <sys/mman.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string_view>

namespace palvex::HeapRelease {

bool fixThresholds() {
  // Setting either one also stops glibc from moving both on its own.
  return mallopt(M_MMAP_THRESHOLD, ownMappingFrom) == 1 && mallopt(M_TRIM_THRESHOLD, keptFreeTop) == 1;
}

void trim() { malloc_trim(0); }

namespace {

// One mapping as the kernel lists it: "start-end perms offset device inode path".
struct ListedMapping {
  FileMapping mapping;
  bool readOnly = false;
};

std::optional<ListedMapping> parseMappingLine(const std::string& line) {
  unsigned long start = 0;
  unsigned long end = 0;
  char permissions[5] = {};
  int pathAt = 0;
  if (std::sscanf(line.c_str(), "%lx-%lx %4s %*s %*s %*s %n", &start, &end, permissions, &pathAt) != 3 ||
      pathAt == 0 || end <= start) {
    return std::nullopt;
  }
  ListedMapping listed;
  listed.mapping = FileMapping{start, end, line.substr(static_cast<std::size_t>(pathAt))};
  listed.readOnly = permissions[1] != 'w';
  return listed;
}

// A file the kernel can read the pages back from: a path in the file system,
// not a device and not a file since deleted (as the memory files are).
bool isPlainFilePath(std::string_view path) {
  return path.starts_with('/') && !path.starts_with("/dev/") && !path.ends_with(" (deleted)");
}

// The number of a "Key:   value kB" line.
long fieldValue(const std::string& line) { return std::strtol(line.c_str() + line.find(':') + 1, nullptr, 10); }

// Flags of a mapping whose pages must stay: locked, device or raw page frame
// memory, mixed maps, or pages a userfaultfd watches.
bool hasPinningFlag(const std::string& flagsLine) {
  std::istringstream flags(flagsLine.substr(flagsLine.find(':') + 1));
  std::string flag;
  while (flags >> flag) {
    if (flag == "lo" || flag == "io" || flag == "pf" || flag == "mm" || flag == "um") return true;
  }
  return false;
}

}  // namespace

std::vector<FileMapping> readOnlyFileMappings() {
  std::vector<FileMapping> mappings;
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line)) {
    const auto listed = parseMappingLine(line);
    if (listed && listed->readOnly && isPlainFilePath(listed->mapping.path)) mappings.push_back(listed->mapping);
  }
  return mappings;
}

std::size_t releaseFilePages(const std::vector<FileMapping>& mappings) {
  if (mappings.empty()) return 0;
  std::vector<FileMapping> wanted = mappings;
  std::sort(wanted.begin(), wanted.end(), [](const FileMapping& a, const FileMapping& b) { return a.start < b.start; });
  const auto isWanted = [&wanted](const FileMapping& mapping) {
    const auto found = std::lower_bound(wanted.begin(), wanted.end(), mapping.start,
                                        [](const FileMapping& a, std::uintptr_t start) { return a.start < start; });
    return found != wanted.end() && *found == mapping;
  };

  // Decided from one reading of the list, then let go: the mappings asked for
  // are ones that stay, and a read-only mapping gains no private page.
  struct Candidate {
    FileMapping mapping;
    long residentKiB = 0;
    long privateCopiesKiB = -1;  // "Anonymous": pages written to, this process's own
    bool pinned = false;
  };
  std::vector<Candidate> candidates;
  std::optional<Candidate> current;
  const auto finish = [&] {
    if (current && current->privateCopiesKiB == 0 && !current->pinned && current->residentKiB > 0) {
      candidates.push_back(*current);
    }
    current.reset();
  };
  std::ifstream smaps("/proc/self/smaps");
  std::string line;
  while (std::getline(smaps, line)) {
    if (const auto listed = parseMappingLine(line)) {
      finish();
      if (listed->readOnly && isPlainFilePath(listed->mapping.path) && isWanted(listed->mapping)) {
        current = Candidate{listed->mapping};
      }
    } else if (current) {
      if (line.starts_with("Rss:")) current->residentKiB = fieldValue(line);
      if (line.starts_with("Anonymous:")) current->privateCopiesKiB = fieldValue(line);
      if (line.starts_with("VmFlags:")) current->pinned = hasPinningFlag(line);
    }
  }
  finish();

  std::size_t released = 0;
  for (const Candidate& candidate : candidates) {
    // Unmaps the pages only: they are the file's bytes, which the next touch
    // maps again from the file cache.
    if (::madvise(reinterpret_cast<void*>(candidate.mapping.start), candidate.mapping.end - candidate.mapping.start,
                  MADV_DONTNEED) == 0) {
      released += static_cast<std::size_t>(candidate.residentKiB) * 1024;
    }
  }
  return released;
}

}  // namespace palvex::HeapRelease
