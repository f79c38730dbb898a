#pragma once

// The desktop's light or dark preference, as the settings portal
// (org.freedesktop.portal.Settings, key "color-scheme" of
// "org.freedesktop.appearance") reports it: 1 prefers dark, 0 (no
// preference) and 2 prefer light.

#include <functional>
#include <memory>
#include <optional>

namespace palvex {

// Asks the portal without blocking and without starting it when it does not
// run. `done` is called once, on the GLib default main context: true when
// the desktop prefers dark, false when it prefers light or has no
// preference, none when there is no session bus or no portal answered within
// a second. An exception `done` throws is caught and dropped.
void queryDesktopPrefersDark(std::function<void(std::optional<bool>)> done);

// Follows the desktop's changes of that preference while it lives: the
// portal's SettingChanged signal for "color-scheme" of
// "org.freedesktop.appearance" on the session bus. `changed` is called on the
// GLib default main context with true when the desktop now prefers dark,
// false when it prefers light or has no preference; a value of another type
// is ignored, and so is an exception `changed` throws. Without a session bus
// nothing is followed. Main thread.
class DesktopAppearanceWatch {
 public:
  explicit DesktopAppearanceWatch(std::function<void(bool prefersDark)> changed);
  ~DesktopAppearanceWatch();
  DesktopAppearanceWatch(const DesktopAppearanceWatch&) = delete;
  DesktopAppearanceWatch& operator=(const DesktopAppearanceWatch&) = delete;

  // Whether the signal is subscribed (the bus connection has been made).
  bool isWatching() const;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace palvex
