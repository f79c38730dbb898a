#pragma once

// What an extraction reports besides the files it wrote: the members it left
// out as unsafe: those that would have landed outside the destination folder
// (a ".." component, an absolute name, a path through a symbolic link, or a
// hard link to such a place), symbolic links that lead out of it, named
// pipes, devices and sockets. Each has its warning text; the caller shows them.

#include <cstdint>
#include <string>
#include <vector>

namespace palvex {

struct ArchiveExtraction {
  // One "archive.unsafeEntry %@ %@" text per skipped member: its name and why.
  std::vector<std::string> warnings;
  std::int64_t unsafeSkipped = 0;

  // "archive.unsafeSkipped %lld" with the count; empty when nothing was skipped.
  std::string summary() const;

  bool operator==(const ArchiveExtraction&) const = default;
};

}  // namespace palvex
