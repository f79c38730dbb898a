#pragma once

// Symbols of script actions as the desktop draws them. Main thread.

#include <string_view>

#include <QIcon>

namespace palvex::CustomActionSymbols {

// The icon for a symbol name: the shared symbol table's theme icon, else the
// icon theme's own icon of that name; a null icon when neither exists.
QIcon icon(std::string_view name);
// Whether icon() draws something for the name.
bool isDrawable(std::string_view name);
// CustomActionIcons::isValid with the desktop's icons.
bool isValid(std::string_view name);
// Opens the GTK icon browser when it is installed, else the freedesktop icon
// naming page in the web browser. Reports nothing.
void openSymbolBrowser();

}  // namespace palvex::CustomActionSymbols
