/*
 * Paints check box and radio button indicators from the option's palette and hands other
 * primitives to the Fusion base style. State flags choose the colours first: a marked indicator is
 * filled with the highlight colour, an unmarked one gets an outline over the base colour. The
 * shape and its mark then follow, scaled to the option's rectangle.
 */
#include "PalvexStyle.hpp"

#include <QPainter>
#include <QPainterPath>
#include <QStyleFactory>
#include <QStyleOption>

namespace palvex {

PalvexStyle::PalvexStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

void PalvexStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                                const QWidget* widget) const {
  if (element != PE_IndicatorCheckBox && element != PE_IndicatorRadioButton) {
    QProxyStyle::drawPrimitive(element, option, painter, widget);
    return;
  }
  const bool enabled = option->state & State_Enabled;
  const bool on = option->state & State_On;
  const bool partial = option->state & State_NoChange;
  const QPalette::ColorGroup group = enabled ? QPalette::Active : QPalette::Disabled;
  const QPalette& colours = option->palette;
  const QColor accent = colours.color(group, QPalette::Highlight);
  QColor outline = colours.color(group, QPalette::Text);
  outline.setAlphaF(enabled ? 0.55 : 0.3);
  QColor mark = colours.color(group, QPalette::HighlightedText);
  QColor filled = accent;
  // A disabled mark keeps its shape on a paler fill, so its state can still be told.
  if (!enabled) filled.setAlphaF(0.45);

  painter->save();
  painter->setRenderHint(QPainter::Antialiasing);
  // The inset leaves room for half of the 1.2 pen and its smoothing inside the option's rectangle;
  // an 18 pixel indicator gives a 15 pixel box.
  const QRectF box = QRectF(option->rect).adjusted(1.5, 1.5, -1.5, -1.5);
  const bool marked = on || partial;
  painter->setPen(QPen(marked ? filled : outline, 1.2));
  painter->setBrush(marked ? filled : colours.color(group, QPalette::Base));
  if (element == PE_IndicatorRadioButton) {
    painter->drawEllipse(box);
    if (on) {
      painter->setPen(Qt::NoPen);
      painter->setBrush(mark);
      const qreal dot = box.width() * 0.36;
      painter->drawEllipse(box.center(), dot / 2, dot / 2);
    }
  } else {
    painter->drawRoundedRect(box, 3, 3);
    // The stroke grows with the box but stays at least 1.5 wide: a 15 pixel box gives 1.875, a 10
    // pixel one 1.5.
    painter->setPen(QPen(mark, std::max(1.5, box.width() / 8), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter->setBrush(Qt::NoBrush);
    // Partial is tested first, so a box with both flags shows the dash and not the tick.
    if (partial) {
      painter->drawLine(QPointF(box.left() + box.width() * 0.25, box.center().y()),
                        QPointF(box.right() - box.width() * 0.25, box.center().y()));
    } else if (on) {
      QPainterPath tick;
      tick.moveTo(box.left() + box.width() * 0.22, box.top() + box.height() * 0.52);
      tick.lineTo(box.left() + box.width() * 0.42, box.top() + box.height() * 0.72);
      tick.lineTo(box.left() + box.width() * 0.78, box.top() + box.height() * 0.30);
      painter->drawPath(tick);
    }
  }
  painter->restore();
}

}  // namespace palvex
