#pragma once

// Icons for symbol names, from the desktop's icon theme (Adwaita when the
// platform names none, as on the offscreen platform of tests). Main thread.

#include <string_view>

#include <QIcon>

namespace palvex {

// The theme icon the symbol table names for `symbol`; a null icon when the
// table or the theme has none.
QIcon symbolIcon(std::string_view symbol);

// The icon the desktop's theme has under `name`; a null icon when it has none.
QIcon themeIcon(std::string_view name);

}  // namespace palvex
