/*
 * A small icon button that draws a trash symbol and runs one callback when clicked. The enter and
 * leave handlers keep the hover flag and ask for a repaint, and painting picks the tint from that
 * flag. The symbol is tinted anew on each paint, so no coloured copy has to be kept up to date.
 */
#include "palvex/feedback/widgets/RemoveButton.hpp"

#include <QPainter>
#include <QStyleOptionFocusRect>

#include "palvex/core/l10n/L10n.hpp"
#include "palvex/feedback/widgets/DesignConstants.hpp"
#include "palvex/feedback/widgets/SymbolIcon.hpp"
#include "palvex/feedback/widgets/WidgetText.hpp"

namespace palvex {

namespace {

constexpr int kSymbolSize = 16;
constexpr int kPadding = 2;

}  // namespace

RemoveButton::RemoveButton(std::string_view labelKey, std::function<void()> action, QWidget* parent)
    : QAbstractButton(parent) {
  setObjectName(keyName(labelKey));
  setAccessibleName(QString::fromStdString(L10n::string(labelKey)));
  setFocusPolicy(Qt::StrongFocus);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  // An empty action is left unconnected, since calling an empty std::function throws.
  if (action) connect(this, &QAbstractButton::clicked, this, [action = std::move(action)] { action(); });
}

QColor RemoveButton::symbolColor() const { return hovered_ ? PalvexColor::danger() : PalvexColor::text2(); }

// 16 + 2 * 2 gives 20 pixels each way, which the Fixed policy makes layouts keep.
QSize RemoveButton::sizeHint() const { return {kSymbolSize + 2 * kPadding, kSymbolSize + 2 * kPadding}; }

void RemoveButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QSize symbolSize(kSymbolSize, kSymbolSize);
  const QPixmap symbol = tintedSymbol("trash", symbolColor(), symbolSize, devicePixelRatioF());
  const QRect target(QPoint((width() - kSymbolSize) / 2, (height() - kSymbolSize) / 2), symbolSize);
  if (isDown()) painter.setOpacity(0.6);
  painter.drawPixmap(target, symbol);
  if (hasFocus()) {
    QStyleOptionFocusRect focus;
    focus.initFrom(this);
    style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &painter, this);
  }
}

void RemoveButton::enterEvent(QEnterEvent* event) {
  hovered_ = true;
  // Hovering changes only the tint, so without this the old colour would stay until the next
  // paint.
  update();
  QAbstractButton::enterEvent(event);
}

void RemoveButton::leaveEvent(QEvent* event) {
  hovered_ = false;
  update();
  QAbstractButton::leaveEvent(event);
}

}  // namespace palvex
