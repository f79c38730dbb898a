#include "palvex/feedback/widgets/FormSection.hpp"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "palvex/feedback/widgets/Card.hpp"
#include "palvex/feedback/widgets/DesignConstants.hpp"

namespace palvex {

namespace {

// The spacing of one style: the box's padding and the gap between its rows,
// and the margins, gap and alignment inside a titled row. A gap of -1 is the
// widget style's own.
struct Metrics {
  QMargins padding;
  int rowGap;
  QMargins rowMargins;
  int titleGap;
  Qt::Alignment rowAlignment;
};

Metrics metricsOf(FormSection::Style style) {
  switch (style) {
    case FormSection::Style::card:
      return {{12, 10, 12, 10}, 8, {}, 8, Qt::AlignVCenter};
    case FormSection::Style::filled:
      return {{12, 6, 12, 6}, 4, {0, 3, 0, 3}, -1, {}};
    case FormSection::Style::framed:
      return {{14, 10, 14, 10}, 6, {}, 8, Qt::AlignVCenter};
  }
  return {};
}

QWidget* makeBox(FormSection::Style style, QWidget* parent) {
  if (style == FormSection::Style::card) return new Card(Card::Style::surface, parent);
  auto* frame = new QFrame(parent);
  frame->setFrameShape(QFrame::StyledPanel);
  if (style == FormSection::Style::filled) {
    frame->setBackgroundRole(QPalette::Base);
    frame->setAutoFillBackground(true);
  }
  return frame;
}

QLabel* secondaryLine(const QString& text, const QFont& font, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setTextFormat(Qt::PlainText);
  label->setFont(font);
  // A role rather than a colour, so that the text follows the palette.
  label->setForegroundRole(QPalette::PlaceholderText);
  return label;
}

}  // namespace

FormSection::FormSection(Style style, const QString& header, const QString& footer, QWidget* parent)
    : QWidget(parent), style_(style) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(6);
  if (!header.isEmpty()) layout->addWidget(secondaryLine(header, PalvexTypography::captionStrong(), this));
  box_ = makeBox(style, this);
  const Metrics metrics = metricsOf(style);
  rows_ = new QVBoxLayout(box_);
  rows_->setContentsMargins(metrics.padding);
  rows_->setSpacing(metrics.rowGap);
  layout->addWidget(box_);
  footer_ = secondaryLine(footer, PalvexTypography::caption(), this);
  footer_->setWordWrap(true);
  footer_->setVisible(!footer.isEmpty());
  layout->addWidget(footer_);
}

QWidget* FormSection::addRow(const QString& title, QWidget* control) {
  const Metrics metrics = metricsOf(style_);
  auto* row = new QWidget(box_);
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(metrics.rowMargins);
  if (metrics.titleGap >= 0) layout->setSpacing(metrics.titleGap);
  auto* label = new QLabel(title, row);
  label->setTextFormat(Qt::PlainText);
  layout->addWidget(label, 1, metrics.rowAlignment);
  if (control) {
    control->setParent(row);
    // Only a control a user acts on is named after its row: a label keeps its
    // own text for a screen reader.
    if (control->focusPolicy() & Qt::TabFocus) {
      label->setBuddy(control);
      if (control->accessibleName().isEmpty()) control->setAccessibleName(title);
    }
    layout->addWidget(control, 0, metrics.rowAlignment);
  }
  rows_->addWidget(row);
  return row;
}

void FormSection::addWide(QWidget* widget) {
  widget->setParent(box_);
  rows_->addWidget(widget);
}

void FormSection::setFooter(const QString& footer) {
  footer_->setText(footer);
  footer_->setVisible(!footer.isEmpty());
}

}  // namespace palvex
