#include "palvex/feedback/widgets/Card.hpp"

#include <optional>

#include <QPainter>
#include <QPainterPath>

#include "palvex/feedback/widgets/DesignConstants.hpp"

namespace palvex {

namespace {

struct Look {
  qreal radius;
  QColor fill;
  std::optional<QColor> border;
};

Look lookOf(Card::Style style) {
  switch (style) {
    case Card::Style::surface:
      return {8, PalvexColor::surface(), PalvexColor::separator()};
    case Card::Style::notice:
      return {10, PalvexColor::toastBackground(), std::nullopt};
  }
  return {8, PalvexColor::surface(), PalvexColor::separator()};
}

}  // namespace

Card::Card(Style style, QWidget* parent) : QWidget(parent), style_(style) {}

void Card::paintEvent(QPaintEvent*) {
  const Look look = lookOf(style_);
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // A one-pixel border is stroked along the pixel centres, half a pixel in
  // from the edge, so that it stays sharp.
  const qreal inset = look.border ? 0.5 : 0.0;
  QPainterPath shape;
  shape.addRoundedRect(QRectF(rect()).adjusted(inset, inset, -inset, -inset), look.radius, look.radius);
  painter.fillPath(shape, look.fill);
  if (look.border) {
    painter.setPen(QPen(*look.border, 1));
    painter.drawPath(shape);
  }
}

}  // namespace palvex
