#pragma once

// What the archive-options window is opened for, and what it answers: the
// archive settings the user confirmed and the 7-Zip program to write with
// (none: the system's zip and tar tools).

#include <optional>

#include "palvex/services/archive/ArchiveCreationOptions.hpp"
#include "palvex/support/FileURL.hpp"

namespace palvex {

// The window opened for a password-protected archive, or for one split into volumes.
enum class ArchiveOptionsMode { encrypted, volumes };

struct ArchiveOptionsChoice {
  ArchiveCreationOptions options;
  std::optional<FileURL> sevenZip;

  bool operator==(const ArchiveOptionsChoice&) const = default;
};

}  // namespace palvex
