#pragma once

// One file's new base name (no extension) from a smart rename run, and
// whether it is the file's current base name kept because the service's
// suggestion was unusable.

#include <string>

#include "palvex/support/FileURL.hpp"

namespace palvex {

struct SmartRenameSuggestion {
  FileURL source;
  std::string baseName;
  bool isFallback = false;

  bool operator==(const SmartRenameSuggestion&) const = default;
};

}  // namespace palvex
