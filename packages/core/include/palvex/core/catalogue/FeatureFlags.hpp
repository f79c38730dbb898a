#pragma once

// Build-time switches of the action catalogue.

#include <set>

#include "palvex/core/catalogue/Action.hpp"

namespace palvex {

struct FeatureFlags {
  FeatureFlags() = delete;

  // Actions never offered in a menu or in the menu editor (they stay in the catalogue).
  static std::set<ActionID> hiddenActions() { return {ActionID("rename.smart"), ActionID("rename.smartBatch")}; }
  // A build-time switch; no behaviour depends on it.
  static constexpr bool smartFeatures = false;
};

}  // namespace palvex
