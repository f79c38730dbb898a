#pragma once

// What archive creation reports: the files it wrote, and the items it left
// out: named pipes, sockets and devices inside what was archived, which no
// format we write holds as what they are (a pipe would hang the program that
// reads it, a device would be read without end). Each left-out item has its
// warning text; the caller shows them.

#include <cstdint>
#include <string>
#include <vector>

#include "palvex/support/FileURL.hpp"

namespace palvex {

struct CreatedArchive {
  std::vector<FileURL> parts;  // in natural order; several for a split archive
  // One "archive.unsafeEntry %@ %@" text per item left out: its path from
  // the items' folder, and why.
  std::vector<std::string> warnings;
  std::int64_t leftOut = 0;

  // "archive.specialLeftOut %lld" with the count; empty when nothing was left out.
  std::string summary() const;

  bool operator==(const CreatedArchive&) const = default;
};

}  // namespace palvex
