#pragma once

// What an X11 system tray (the XEmbed protocol's tray manager, the owner of
// the selection "_NET_SYSTEM_TRAY_S<screen>") says about the colour of the
// icons it shows: its "_NET_SYSTEM_TRAY_COLORS" property, twelve 16-bit
// values (foreground, error, warning and success, red-green-blue each), set
// by panels whose background the desktop's colour scheme does not tell.
// Main thread; one short round trip to the X server on a connection of its
// own.

#include <optional>
#include <string>

#include <QColor>

namespace palvex {

// The foreground colour the tray manager of `display` (empty: $DISPLAY) on
// its default screen asks its icons to take; none when no X server answers,
// no tray manager runs, or it does not set the property (or sets it short
// or in another format).
std::optional<QColor> xembedTrayForeground(const std::string& display = {});

}  // namespace palvex
