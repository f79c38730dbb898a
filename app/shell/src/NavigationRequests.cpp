/*
 * Holds one pending page that take() reads and clears; observers hear only of real changes, after
 * the value is stored.
 */
#include "palvex/shell/NavigationRequests.hpp"

namespace palvex {

std::optional<NavigationItem> NavigationRequests::take() {
  const auto taken = pending_;
  set(std::nullopt);
  return taken;
}

void NavigationRequests::set(std::optional<NavigationItem> value) {
  if (value == pending_) return;
  pending_ = value;
  observers_.notify(pending_);
}

}  // namespace palvex
