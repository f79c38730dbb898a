#pragma once

// The desktop's light or dark preference, as the settings portal
// (org.freedesktop.portal.Settings, key "color-scheme" of
// "org.freedesktop.appearance") reports it: 1 prefers dark, 0 (no
// preference) and 2 prefer light.

#include <functional>
#include <optional>

namespace palvex {

// Asks the portal without blocking and without starting it when it does not
// run. `done` is called once, on the GLib default main context: true when
// the desktop prefers dark, false when it prefers light or has no
// preference, none when there is no session bus or no portal answered within
// a second. An exception `done` throws is caught and dropped.
void queryDesktopPrefersDark(std::function<void(std::optional<bool>)> done);

}  // namespace palvex
