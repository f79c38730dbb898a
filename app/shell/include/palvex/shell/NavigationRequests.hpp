#pragma once

// The page someone asked the main window to show: the tray menu, the
// preferences command and the environment's hooks put one here, and the main
// window takes it when it is shown or at once while it is shown. A request
// made while the window is hidden waits; a newer request replaces an older
// one. Main thread only.

#include <optional>

#include "palvex/shell/NavigationItem.hpp"
#include "palvex/stores/Observers.hpp"

namespace palvex {

class NavigationRequests {
 public:
  NavigationRequests() = default;
  NavigationRequests(const NavigationRequests&) = delete;
  NavigationRequests& operator=(const NavigationRequests&) = delete;

  // The page waiting to be shown, if any.
  std::optional<NavigationItem> pending() const { return pending_; }

  // Asks for `item`; observers hear of it when it differs from what waits.
  void request(NavigationItem item) { set(item); }

  // Returns the waiting page and clears it (observers hear of the clearing).
  std::optional<NavigationItem> take();

  // Called with the new waiting page (or none) after every change.
  [[nodiscard]] Observation observe(Observers<std::optional<NavigationItem>>::Callback callback) {
    return observers_.add(std::move(callback));
  }

 private:
  void set(std::optional<NavigationItem> value);

  std::optional<NavigationItem> pending_;
  Observers<std::optional<NavigationItem>> observers_;
};

}  // namespace palvex
