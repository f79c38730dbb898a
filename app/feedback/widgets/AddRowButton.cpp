/*
 * Paints a button made of a plus symbol and a title in the accent colour, without a button frame.
 * The constructor keeps the plain title for measuring and painting, and hands QAbstractButton an
 * escaped copy. The size hint and the painting build on the same constants, so a change to the
 * layout has to reach both.
 */
#include "palvex/feedback/widgets/AddRowButton.hpp"

#include <algorithm>

#include <QPainter>
#include <QStyleOptionFocusRect>

#include "palvex/core/l10n/L10n.hpp"
#include "palvex/feedback/widgets/ButtonStyle.hpp"
#include "palvex/feedback/widgets/DesignConstants.hpp"
#include "palvex/feedback/widgets/SymbolIcon.hpp"
#include "palvex/feedback/widgets/WidgetText.hpp"

namespace palvex {

namespace {

constexpr int kSymbolSize = 16;
constexpr int kSpacing = 6;
constexpr int kHorizontalPadding = 4;
constexpr int kVerticalPadding = 4;

}  // namespace

AddRowButton::AddRowButton(std::string_view titleKey, std::function<void()> action, QWidget* parent)
    : QAbstractButton(parent), title_(QString::fromStdString(L10n::string(titleKey))) {
  setObjectName(keyName(titleKey));
  // The button's text is what screen readers hear; its "&" would be a mnemonic.
  setText(mnemonicEscaped(title_));
  setAccessibleName(title_);
  setFont(PalvexTypography::control());
  setFocusPolicy(Qt::StrongFocus);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  // The connection owns the action. An empty one is not connected, since calling it would throw on
  // a click.
  if (action) connect(this, &QAbstractButton::clicked, this, [action = std::move(action)] { action(); });
}

QColor AddRowButton::color() const { return PalvexColor::accent(); }

QSize AddRowButton::sizeHint() const {
  const QFontMetrics metrics(font());
  const int width = 2 * kHorizontalPadding + kSymbolSize + kSpacing + metrics.horizontalAdvance(title_);
  // The taller of symbol and text decides. A font 15 high gives 8 + 16 = 24.
  const int height = 2 * kVerticalPadding + std::max(kSymbolSize, metrics.height());
  return {width, height};
}

QSize AddRowButton::minimumSizeHint() const { return sizeHint(); }

void AddRowButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // Set before anything is drawn, so symbol, text and focus frame all dim while the button is
  // pressed.
  if (isDown()) painter.setOpacity(0.6);
  const QColor tint = color();
  const QRect content = rect().adjusted(kHorizontalPadding, kVerticalPadding, -kHorizontalPadding, -kVerticalPadding);
  const QSize symbolSize(kSymbolSize, kSymbolSize);
  // QRect::center() rounds down, hence the + 1: content from y 4 to 19 has its centre at 11, and
  // 11 - 8 + 1 puts the symbol back at 4.
  const QRect symbolRect(QPoint(content.left(), content.center().y() - kSymbolSize / 2 + 1), symbolSize);
  painter.drawPixmap(symbolRect, tintedSymbol("plus.circle", tint, symbolSize, devicePixelRatioF()));

  const QRect textRect = content.adjusted(kSymbolSize + kSpacing, 0, 0, 0);
  painter.setPen(tint);
  painter.setFont(font());
  // Only the painted text is shortened; title_ stays whole for the size hint.
  const QString shown = QFontMetrics(font()).elidedText(title_, Qt::ElideRight, textRect.width());
  painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter, shown);

  if (hasFocus()) {
    QStyleOptionFocusRect focus;
    focus.initFrom(this);
    style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &painter, this);
  }
}

}  // namespace palvex
