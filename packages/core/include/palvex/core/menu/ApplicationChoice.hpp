#pragma once

#include <string>

namespace palvex {

// An application offered in menus; the bundle identifier is its identity.
struct ApplicationChoice {
  std::string bundleIdentifier;
  std::string displayName;

  const std::string& id() const { return bundleIdentifier; }
  bool operator==(const ApplicationChoice&) const = default;
};

}  // namespace palvex
