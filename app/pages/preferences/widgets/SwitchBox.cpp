/*
 * Gives a check box a mid-grey window colour while the application palette is dark and clears that
 * override otherwise. The constructor and the palette change events lead to one method, which
 * compares before it sets. A free function beside it makes wrapping plain-text labels in the
 * secondary colour.
 */
#include "SwitchBox.hpp"

#include <QApplication>
#include <QEvent>
#include <QLabel>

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

// `share` is the weight of `a`: white over black at 0.6 gives 0.6 in each channel.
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
  // Setting a palette raises another PaletteChange, which leads back here; without this comparison
  // the two would call each other endlessly.
  if (palette().resolveMask() != wanted.resolveMask() ||
      palette().color(QPalette::Window) != wanted.resolve(palette()).color(QPalette::Window)) {
    setPalette(wanted);
  }
}

}  // namespace palvex
