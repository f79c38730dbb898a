/*
 * Lays out a settings group: an optional header, a rounded card that holds the rows, and an
 * optional footer. Rows are appended to the card through addLabelledRow, and the muted text style
 * is applied again when the palette changes.
 */
#include "palvex/pages/permissions/widgets/SettingsSection.hpp"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "palvex/feedback/widgets/DesignConstants.hpp"

namespace palvex {

namespace {

// The outline is 1 wide and centred on its path, so the path is inset by half a unit. At a width
// of 100 it runs from 0.5 to 99.5 and the stroke fills 0 to 100 without being clipped.
class Card final : public QWidget {
 public:
  explicit Card(QWidget* parent) : QWidget(parent) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    painter.fillPath(shape, PalvexColor::surface());
    painter.setPen(QPen(PalvexColor::separator(), 1));
    painter.drawPath(shape);
  }
};

}  // namespace

SettingsSection::SettingsSection(const QString& header, const QString& footer, QWidget* parent) : QWidget(parent) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(6);
  // An empty text creates no label, so no gap is left for it and applyColours has to expect null.
  if (!header.isEmpty()) {
    header_ = new QLabel(header, this);
    header_->setTextFormat(Qt::PlainText);
    layout->addWidget(header_);
  }
  card_ = new Card(this);
  rows_ = new QVBoxLayout(card_);
  rows_->setContentsMargins(12, 10, 12, 10);
  rows_->setSpacing(8);
  layout->addWidget(card_);
  if (!footer.isEmpty()) {
    footer_ = new QLabel(footer, this);
    footer_->setTextFormat(Qt::PlainText);
    footer_->setWordWrap(true);
    layout->addWidget(footer_);
  }
  applyColours();
}

// The row takes over the content, and a null content leaves the title alone. The title has the
// stretch, which pushes the content to the far edge. The returned row belongs to the card.
QWidget* SettingsSection::addLabelledRow(const QString& title, QWidget* content) {
  auto* row = new QWidget(card_);
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(8);
  auto* label = new QLabel(title, row);
  label->setTextFormat(Qt::PlainText);
  layout->addWidget(label, 1, Qt::AlignVCenter);
  if (content) {
    content->setParent(row);
    layout->addWidget(content, 0, Qt::AlignVCenter);
  }
  rows_->addWidget(row);
  return row;
}

void SettingsSection::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  // applyColours sets fonts and roles but no palette, so it doesn't set off this event again.
  if (event->type() == QEvent::PaletteChange) applyColours();
}

void SettingsSection::applyColours() {
  for (QLabel* label : {header_, footer_}) {
    if (!label) continue;
    label->setFont(label == header_ ? PalvexTypography::captionStrong() : PalvexTypography::caption());
    label->setForegroundRole(QPalette::PlaceholderText);
  }
}

}  // namespace palvex
