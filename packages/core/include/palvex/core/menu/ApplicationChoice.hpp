#pragma once

#include <string>

namespace palvex {

// An application offered in menus; its stored identifier (a desktop-entry ID
// or a known identifier mapped to desktop entries) is its identity.
struct ApplicationChoice {
  std::string bundleIdentifier;
  std::string displayName;

  const std::string& id() const { return bundleIdentifier; }
  bool operator==(const ApplicationChoice&) const = default;
};

}  // namespace palvex
