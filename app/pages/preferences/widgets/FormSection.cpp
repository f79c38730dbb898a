#include "FormSection.hpp"

#include <QAbstractButton>
#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "palvex/core/l10n/L10n.hpp"
#include "palvex/feedback/widgets/DesignConstants.hpp"
#include "palvex/feedback/widgets/WidgetText.hpp"

namespace palvex {

QLabel* secondaryText(const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  setTextColour(label, PalvexColor::text2());
  return label;
}

namespace {

bool isDark(const QPalette& palette) { return palette.color(QPalette::Base).lightness() < 128; }

QColor mixed(const QColor& a, const QColor& b, float share) {
  return QColor::fromRgbF(a.redF() * share + b.redF() * (1 - share), a.greenF() * share + b.greenF() * (1 - share),
                          a.blueF() * share + b.blueF() * (1 - share));
}

}  // namespace

SwitchBox::SwitchBox(QWidget* parent) : QCheckBox(parent) { followPalette(); }

void SwitchBox::changeEvent(QEvent* event) {
  QCheckBox::changeEvent(event);
  if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ApplicationPaletteChange) followPalette();
}

void SwitchBox::followPalette() {
  // Only the window colour is set here; every other role follows the page.
  const QPalette application = QApplication::palette();
  QPalette wanted;
  if (isDark(application)) {
    // The frame is the window colour made darker: start from a mid grey.
    wanted.setColor(QPalette::Window,
                    mixed(application.color(QPalette::WindowText), application.color(QPalette::Base), 0.6f));
  }
  if (palette().resolveMask() != wanted.resolveMask() ||
      palette().color(QPalette::Window) != wanted.resolve(palette()).color(QPalette::Window)) {
    setPalette(wanted);
  }
}

FormSection::FormSection(const QString& header, const QString& footer, QWidget* parent) : QWidget(parent) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(6);
  if (!header.isEmpty()) {
    auto* title = new QLabel(header, this);
    title->setTextFormat(Qt::PlainText);
    title->setFont(PalvexTypography::captionStrong());
    setTextColour(title, PalvexColor::text2());
    layout->addWidget(title);
  }
  box_ = new QFrame(this);
  box_->setFrameShape(QFrame::StyledPanel);
  box_->setBackgroundRole(QPalette::Base);
  box_->setAutoFillBackground(true);
  rows_ = new QVBoxLayout(box_);
  rows_->setContentsMargins(12, 6, 12, 6);
  rows_->setSpacing(4);
  footer_ = secondaryText(footer, this);
  footer_->setFont(PalvexTypography::caption());
  footer_->setVisible(!footer.isEmpty());
  layout->addWidget(box_);
  layout->addWidget(footer_);
}

QWidget* FormSection::addRow(const QString& label, QWidget* control) {
  auto* row = new QWidget(box_);
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 3, 0, 3);
  auto* text = new QLabel(label, row);
  text->setTextFormat(Qt::PlainText);
  text->setBuddy(control);
  control->setParent(row);
  if (control->accessibleName().isEmpty()) control->setAccessibleName(label);
  layout->addWidget(text, 1);
  layout->addWidget(control);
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
