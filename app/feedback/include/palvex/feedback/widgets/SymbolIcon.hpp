#pragma once

// Icons for symbol names, from the desktop's icon theme (Adwaita when the
// platform names none, as on the offscreen platform of tests). Main thread.

#include <string_view>

#include <QIcon>
#include <QString>
#include <QPixmap>

class QColor;
class QSize;

namespace palvex {

// The theme icon the symbol table names for `symbol`, drawn in the text
// colour of the application's palette at the time it is drawn (the disabled
// text colour for a disabled icon, the highlighted text colour for a selected
// one), so it reads on the light and the dark palette alike; a null icon when
// the table or the theme has none.
QIcon symbolIcon(std::string_view symbol);

// The icon the desktop's theme has under `name`; a null icon when it has none.
// A symbolic icon (a name ending in "-symbolic") is drawn in the palette's
// text colour, as symbolIcon() draws it.
QIcon themeIcon(std::string_view name);

// The symbol at `size` (device-independent pixels) for a device pixel ratio
// of `devicePixelRatio`, filled with `color`: the theme's icon is taken as a
// shape, every pixel keeping its opacity. A null pixmap when the theme has no
// icon for the symbol.
QPixmap tintedSymbol(std::string_view symbol, const QColor& color, const QSize& size, qreal devicePixelRatio);

}  // namespace palvex
