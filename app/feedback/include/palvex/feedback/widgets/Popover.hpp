#pragma once

// Where a small popup opens beside the control that opened it: below it
// (left edges aligned) or beside it (to the right, top edges aligned, or to
// the left where the right has no room), and always whole inside the
// available area of the anchor's screen. Main thread.

#include <QPoint>
#include <QRect>
#include <QSize>

class QWidget;

namespace palvex {

enum class PopoverSide { below, beside };

// The top-left corner, in global coordinates, of a popup of `size` opened
// from `anchor` (global coordinates) inside `area`. A popup larger than the
// area keeps its top-left corner inside it.
QPoint popoverPosition(const QRect& anchor, const QSize& size, const QRect& area, PopoverSide side);

// Sizes `popup` to its contents, moves it next to `anchor` on the anchor's
// screen and shows it.
void showPopover(QWidget& popup, const QWidget& anchor, PopoverSide side);

}  // namespace palvex
