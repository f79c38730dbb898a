/*
 * Shows a dot and a short text on a capsule tinted with the given colour. The chip paints only the
 * capsule; the dot and the label are children that draw themselves on top of it. The dot and
 * capsule keep the colour given at construction, while the text takes its colour from the palette.
 */
#include "palvex/feedback/widgets/StatusChip.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>

#include "palvex/feedback/widgets/DesignConstants.hpp"

namespace palvex {

namespace {

constexpr int kDotSize = 7;
constexpr double kBackgroundOpacity = 0.1;

class Dot final : public QWidget {
 public:
  // A bare QWidget has no size hint, so the fixed size is what gives the dot room in the layout.
  Dot(const QColor& color, QWidget* parent) : QWidget(parent), color_(color) { setFixedSize(kDotSize, kDotSize); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color_);
    painter.drawEllipse(QRectF(rect()));
  }

 private:
  QColor color_;
};

}  // namespace

StatusChip::StatusChip(const QString& text, const QColor& color, Prominence prominence, QWidget* parent)
    : QWidget(parent), color_(color), text_(new QLabel(text, this)) {
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(8, 3, 8, 3);
  layout->setSpacing(5);
  layout->addWidget(new Dot(color_, this), 0, Qt::AlignVCenter);
  text_->setTextFormat(Qt::PlainText);
  text_->setFont(PalvexTypography::secondary());
  // Roles rather than colours, so the text follows a palette change; the
  // secondary text colour is the placeholder colour.
  text_->setForegroundRole(prominence == Prominence::prominent ? QPalette::WindowText : QPalette::PlaceholderText);
  layout->addWidget(text_, 0, Qt::AlignVCenter);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// Read through the role at each call, so it matches what the label shows after a palette change.
QColor StatusChip::textColor() const { return text_->palette().color(text_->foregroundRole()); }

void StatusChip::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QColor background = color_;
  background.setAlphaF(color_.alphaF() * kBackgroundOpacity);
  const QRectF bounds(rect());
  // Half the height turns both ends into half circles: a chip 24 high gets a radius of 12.
  const double radius = bounds.height() / 2;
  QPainterPath capsule;
  capsule.addRoundedRect(bounds, radius, radius);
  painter.fillPath(capsule, background);
}

}  // namespace palvex
