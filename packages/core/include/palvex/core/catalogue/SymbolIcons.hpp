#pragma once

// Symbol names stay as stored data (actions, notices and views name their
// symbols as before); this one table says which icon of the desktop's icon
// theme (freedesktop naming, Adwaita's symbolic set) draws each of them.

#include <optional>
#include <string_view>

namespace palvex {

// The theme icon for `symbol`; none when the table has no entry.
std::optional<std::string_view> themeIconName(std::string_view symbol);

}  // namespace palvex
