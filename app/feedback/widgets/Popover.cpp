#include "palvex/feedback/widgets/Popover.hpp"

#include <algorithm>

#include <QScreen>
#include <QWidget>

namespace palvex {

QPoint popoverPosition(const QRect& anchor, const QSize& size, const QRect& area, PopoverSide side) {
  QPoint position;
  if (side == PopoverSide::below) {
    position = QPoint(anchor.left(), anchor.bottom() + 1);
  } else {
    position = QPoint(anchor.right() + 1, anchor.top());
    // A button at the right edge of a maximised window leaves no room on its
    // right: the popup opens on the button's left instead.
    if (position.x() + size.width() > area.right() + 1 && anchor.left() - size.width() >= area.left())
      position.setX(anchor.left() - size.width());
  }
  position.setX(std::clamp(position.x(), area.left(), std::max(area.left(), area.right() + 1 - size.width())));
  position.setY(std::clamp(position.y(), area.top(), std::max(area.top(), area.bottom() + 1 - size.height())));
  return position;
}

void showPopover(QWidget& popup, const QWidget& anchor, PopoverSide side) {
  popup.adjustSize();
  const QRect anchorRect(anchor.mapToGlobal(QPoint(0, 0)), anchor.size());
  const QScreen* screen = anchor.screen();
  const QRect area = screen ? screen->availableGeometry() : QRect(anchorRect.topLeft(), popup.size());
  popup.move(popoverPosition(anchorRect, popup.frameGeometry().size(), area, side));
  popup.show();
}

}  // namespace palvex
