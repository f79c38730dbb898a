#include "palvex/feedback/widgets/DesignConstants.hpp"

#include <QApplication>
#include <QFontDatabase>
#include <QStyleFactory>

namespace palvex {

namespace {

QPalette currentPalette() { return QApplication::palette(); }

// Sizes relative to the application font, so the desktop's text scaling
// carries through every style.
QFont scaled(double factor, QFont::Weight weight) {
  QFont font = QApplication::font();
  if (font.pointSizeF() > 0) {
    font.setPointSizeF(font.pointSizeF() * factor);
  } else if (font.pixelSize() > 0) {
    font.setPixelSize(std::max(1, static_cast<int>(font.pixelSize() * factor + 0.5)));
  }
  font.setWeight(weight);
  return font;
}

constexpr double kSecondaryScale = 12.0 / 13.0;
constexpr double kCaptionScale = 11.0 / 13.0;

}  // namespace

namespace PalvexColor {
QColor surface() { return currentPalette().color(QPalette::Base); }
QColor separator() { return currentPalette().color(QPalette::Mid); }
QColor inputRing() { return separator(); }
QColor text() { return currentPalette().color(QPalette::WindowText); }
QColor text2() { return currentPalette().color(QPalette::PlaceholderText); }
QColor text3() { return currentPalette().color(QPalette::Disabled, QPalette::WindowText); }
QColor accent() { return currentPalette().color(QPalette::Highlight); }
QColor danger() { return QColor(255, 69, 58); }
QColor toastBackground() { return QColor(38, 40, 43, static_cast<int>(0.9 * 255 + 0.5)); }
QColor toastAction() { return QColor(127, 214, 238); }
}  // namespace PalvexColor

namespace PalvexTypography {
QFont sheetTitle() { return scaled(1.0, QFont::Bold); }
QFont body() { return scaled(1.0, QFont::Normal); }
QFont bodyStrong() { return scaled(1.0, QFont::DemiBold); }
QFont control() { return scaled(1.0, QFont::Normal); }
QFont secondary() { return scaled(kSecondaryScale, QFont::Normal); }
QFont caption() { return scaled(kCaptionScale, QFont::Normal); }
QFont captionStrong() { return scaled(kCaptionScale, QFont::Medium); }
QFont label() { return scaled(kCaptionScale, QFont::Medium); }
QFont mono() {
  QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  const QFont base = caption();
  if (base.pointSizeF() > 0) font.setPointSizeF(base.pointSizeF());
  return font;
}
}  // namespace PalvexTypography

PalvexAnimation PalvexAnimation::toast() { return {180, QEasingCurve(QEasingCurve::OutCubic)}; }
PalvexAnimation PalvexAnimation::highlight() { return {400, QEasingCurve(QEasingCurve::OutCubic)}; }

QPalette lightPalette() {
  QPalette palette;
  const QColor window(246, 245, 244), base(255, 255, 255), text(30, 30, 32), accent(53, 132, 228);
  palette.setColor(QPalette::Window, window);
  palette.setColor(QPalette::WindowText, text);
  palette.setColor(QPalette::Base, base);
  palette.setColor(QPalette::AlternateBase, QColor(240, 240, 242));
  palette.setColor(QPalette::ToolTipBase, base);
  palette.setColor(QPalette::ToolTipText, text);
  palette.setColor(QPalette::PlaceholderText, QColor(110, 110, 115));
  palette.setColor(QPalette::Text, text);
  palette.setColor(QPalette::Button, QColor(237, 237, 237));
  palette.setColor(QPalette::ButtonText, text);
  palette.setColor(QPalette::BrightText, QColor(255, 255, 255));
  palette.setColor(QPalette::Light, QColor(255, 255, 255));
  palette.setColor(QPalette::Midlight, QColor(228, 228, 228));
  palette.setColor(QPalette::Mid, QColor(205, 205, 208));
  palette.setColor(QPalette::Dark, QColor(160, 160, 164));
  palette.setColor(QPalette::Shadow, QColor(0, 0, 0, 80));
  palette.setColor(QPalette::Highlight, accent);
  palette.setColor(QPalette::HighlightedText, QColor(255, 255, 255));
  palette.setColor(QPalette::Link, accent.darker(115));
  palette.setColor(QPalette::LinkVisited, QColor(128, 80, 190));
  for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
    palette.setColor(QPalette::Disabled, role, QColor(160, 160, 165));
  }
  return palette;
}

QPalette darkPalette() {
  QPalette palette;
  const QColor window(36, 36, 38), base(30, 30, 32), text(238, 238, 240), accent(72, 148, 240);
  palette.setColor(QPalette::Window, window);
  palette.setColor(QPalette::WindowText, text);
  palette.setColor(QPalette::Base, base);
  palette.setColor(QPalette::AlternateBase, QColor(44, 44, 47));
  palette.setColor(QPalette::ToolTipBase, QColor(48, 48, 52));
  palette.setColor(QPalette::ToolTipText, text);
  palette.setColor(QPalette::PlaceholderText, QColor(160, 160, 166));
  palette.setColor(QPalette::Text, text);
  palette.setColor(QPalette::Button, QColor(54, 54, 58));
  palette.setColor(QPalette::ButtonText, text);
  palette.setColor(QPalette::BrightText, QColor(255, 255, 255));
  palette.setColor(QPalette::Light, QColor(72, 72, 76));
  palette.setColor(QPalette::Midlight, QColor(62, 62, 66));
  palette.setColor(QPalette::Mid, QColor(70, 70, 75));
  palette.setColor(QPalette::Dark, QColor(20, 20, 22));
  palette.setColor(QPalette::Shadow, QColor(0, 0, 0, 140));
  palette.setColor(QPalette::Highlight, accent);
  palette.setColor(QPalette::HighlightedText, QColor(255, 255, 255));
  palette.setColor(QPalette::Link, QColor(120, 174, 245));
  palette.setColor(QPalette::LinkVisited, QColor(180, 140, 230));
  for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
    palette.setColor(QPalette::Disabled, role, QColor(110, 110, 116));
  }
  return palette;
}

std::optional<bool> prefersDark(AppearanceMode mode) {
  switch (mode) {
    case AppearanceMode::system:
      return std::nullopt;
    case AppearanceMode::light:
      return false;
    case AppearanceMode::dark:
      return true;
  }
  return std::nullopt;
}

void applyAppearance(QApplication& application, AppearanceMode mode, bool systemIsDark) {
  if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion"))) application.setStyle(fusion);
  const bool dark = prefersDark(mode).value_or(systemIsDark);
  application.setPalette(dark ? darkPalette() : lightPalette());
}

}  // namespace palvex
