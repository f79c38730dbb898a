/*
 * A caption label that paints its localized text on a faint rounded background. One colour, picked
 * by the style, serves both, and it is worked out again on every paint.
 */
#include "palvex/feedback/widgets/StatusBadge.hpp"

#include <QPainter>
#include <QPainterPath>

#include "palvex/core/l10n/L10n.hpp"
#include "palvex/feedback/widgets/DesignConstants.hpp"

namespace palvex {

namespace {

constexpr double kCornerRadius = 4.0;
constexpr double kBackgroundOpacity = 0.1;

}  // namespace

StatusBadge::StatusBadge(std::string_view textKey, Style style, QWidget* parent) : QLabel(parent), style_(style) {
  // Keeps the label's own size in step with paintEvent(), which draws text() as it stands, without
  // reading markup.
  setTextFormat(Qt::PlainText);
  setText(QString::fromStdString(L10n::string(textKey)));
  setFont(PalvexTypography::caption());
  // The margins count towards the label's size hint, and contentsRect() takes them off again when
  // the text is drawn.
  setContentsMargins(6, 2, 6, 2);
  setAlignment(Qt::AlignCenter);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QColor StatusBadge::color() const { return style_ == Style::accent ? PalvexColor::accent() : PalvexColor::text2(); }

QColor StatusBadge::backgroundColor() const {
  QColor background = color();
  // Scales the opacity instead of setting it, so a colour at 0.5 gives 0.05.
  background.setAlphaF(background.alphaF() * kBackgroundOpacity);
  return background;
}

void StatusBadge::paintEvent(QPaintEvent*) {
  // Drawn here rather than through the label's palette so that the colours
  // follow a palette change of the whole application.
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath background;
  background.addRoundedRect(QRectF(rect()), kCornerRadius, kCornerRadius);
  painter.fillPath(background, backgroundColor());
  painter.setPen(color());
  painter.setFont(font());
  painter.drawText(contentsRect(), static_cast<int>(alignment()), text());
}

}  // namespace palvex
