#pragma once

#include <string>

#include "palvex/support/UUID.hpp"

namespace palvex {

// A favourite location offered in menus.
struct LocationChoice {
  UUID id;
  std::string displayName;
  bool operator==(const LocationChoice&) const = default;
};

}  // namespace palvex
