#pragma once

// Symbol icons drawn in one colour, as the borderless buttons show them. The
// theme's icon is taken as a shape: every pixel keeps its opacity and takes
// `color`. Main thread.

#include <string_view>

#include <QPixmap>

class QColor;
class QSize;

namespace palvex {

// The symbol at `size` (device-independent pixels) for a device pixel ratio
// of `devicePixelRatio`, filled with `color`; a null pixmap when the theme has
// no icon for the symbol.
QPixmap tintedSymbol(std::string_view symbol, const QColor& color, const QSize& size, qreal devicePixelRatio);

}  // namespace palvex
