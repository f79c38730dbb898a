/*
 * Supplies the colours, fonts and animations the widgets draw with, and switches the application
 * between a light and a dark palette. applyAppearance installs the style once and then a palette;
 * most colour functions read that palette again on each call, so a widget that asks while painting
 * follows a switch. Fonts are derived in the same way from the application font. Both palettes go
 * through makePalette, so they fill the same roles and differ just in the colours handed in.
 */
#include "palvex/feedback/widgets/DesignConstants.hpp"

#include <QApplication>
#include <QFontDatabase>

#include "PalvexStyle.hpp"

namespace palvex {

namespace {

// Read anew on each call: a colour kept from before applyAppearance belongs to the old palette.
QPalette currentPalette() { return QApplication::palette(); }

// Sizes relative to the application font, so the desktop's text scaling
// carries through every style.
QFont scaled(double factor, QFont::Weight weight) {
  QFont font = QApplication::font();
  // A font is sized in points or in pixels, and the unit not in use reads as -1. Scaling the one
  // that is set keeps the font in its own unit.
  if (font.pointSizeF() > 0) {
    font.setPointSizeF(font.pointSizeF() * factor);
  } else if (font.pixelSize() > 0) {
    // Rounded to the nearest whole pixel: 15 px at 12/13 is 13.85, and adding 0.5 before the cut
    // gives 14. The floor of 1 matters because Qt refuses a pixel size of zero.
    font.setPixelSize(std::max(1, static_cast<int>(font.pixelSize() * factor + 0.5)));
  }
  font.setWeight(weight);
  return font;
}

// Ratios to a 13-unit body size: a 13 pt application font gives 12 pt and 11 pt, a 10 pt one about
// 9.2 pt and 8.5 pt.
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
// Fixed like danger() and toastAction(), whichever palette is set. Alpha is 0.9 * 255 = 229.5,
// rounded to 230, so a little of what lies underneath shows through.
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
  // Some monospaced families do not mark themselves fixed-pitch; asking for
  // it keeps font matching from picking a proportional fallback.
  font.setStyleHint(QFont::Monospace);
  font.setFixedPitch(true);
  const QFont base = caption();
  // The system's fixed font brings its own size; the caption's point size replaces it so that the
  // two match.
  if (base.pointSizeF() > 0) font.setPointSizeF(base.pointSizeF());
  return font;
}
}  // namespace PalvexTypography

PalvexAnimation PalvexAnimation::toast() { return {180, QEasingCurve(QEasingCurve::OutCubic)}; }
PalvexAnimation PalvexAnimation::highlight() { return {400, QEasingCurve(QEasingCurve::OutCubic)}; }

namespace {

// The colours that set one palette apart from the other.
struct PaletteColors {
  // The designated initializers below must keep this order, and a field left out would be an
  // invalid QColor.
  QColor window, base, alternateBase, toolTipBase, text, placeholder, button, light, midlight, mid, dark, shadow,
      accent, link, linkVisited, disabledText;
};

QPalette makePalette(const PaletteColors& colors) {
  QPalette palette;
  palette.setColor(QPalette::Window, colors.window);
  palette.setColor(QPalette::WindowText, colors.text);
  palette.setColor(QPalette::Base, colors.base);
  palette.setColor(QPalette::AlternateBase, colors.alternateBase);
  palette.setColor(QPalette::ToolTipBase, colors.toolTipBase);
  palette.setColor(QPalette::ToolTipText, colors.text);
  palette.setColor(QPalette::PlaceholderText, colors.placeholder);
  palette.setColor(QPalette::Text, colors.text);
  palette.setColor(QPalette::Button, colors.button);
  palette.setColor(QPalette::ButtonText, colors.text);
  palette.setColor(QPalette::BrightText, QColor(255, 255, 255));
  palette.setColor(QPalette::Light, colors.light);
  palette.setColor(QPalette::Midlight, colors.midlight);
  palette.setColor(QPalette::Mid, colors.mid);
  palette.setColor(QPalette::Dark, colors.dark);
  palette.setColor(QPalette::Shadow, colors.shadow);
  palette.setColor(QPalette::Highlight, colors.accent);
  palette.setColor(QPalette::HighlightedText, QColor(255, 255, 255));
  palette.setColor(QPalette::Link, colors.link);
  palette.setColor(QPalette::LinkVisited, colors.linkVisited);
  // setColor without a group wrote the active, inactive and disabled groups alike, so the disabled
  // texts must come after the general ones or they would be overwritten.
  for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
    palette.setColor(QPalette::Disabled, role, colors.disabledText);
  }
  return palette;
}

}  // namespace

QPalette lightPalette() {
  // Named because the link colour is derived from it: darker(115) divides the HSV value by 1.15,
  // from 228 to about 198.
  const QColor accent(53, 132, 228);
  return makePalette({.window = QColor(246, 245, 244),
                      .base = QColor(255, 255, 255),
                      .alternateBase = QColor(240, 240, 242),
                      .toolTipBase = QColor(255, 255, 255),
                      .text = QColor(30, 30, 32),
                      .placeholder = QColor(110, 110, 115),
                      .button = QColor(237, 237, 237),
                      .light = QColor(255, 255, 255),
                      .midlight = QColor(228, 228, 228),
                      .mid = QColor(205, 205, 208),
                      .dark = QColor(160, 160, 164),
                      .shadow = QColor(0, 0, 0, 80),
                      .accent = accent,
                      .link = accent.darker(115),
                      .linkVisited = QColor(128, 80, 190),
                      .disabledText = QColor(160, 160, 165)});
}

QPalette darkPalette() {
  return makePalette({.window = QColor(36, 36, 38),
                      .base = QColor(30, 30, 32),
                      .alternateBase = QColor(44, 44, 47),
                      .toolTipBase = QColor(48, 48, 52),
                      .text = QColor(238, 238, 240),
                      .placeholder = QColor(160, 160, 166),
                      .button = QColor(54, 54, 58),
                      .light = QColor(72, 72, 76),
                      .midlight = QColor(62, 62, 66),
                      .mid = QColor(70, 70, 75),
                      .dark = QColor(20, 20, 22),
                      .shadow = QColor(0, 0, 0, 140),
                      .accent = QColor(72, 148, 240),
                      .link = QColor(120, 174, 245),
                      .linkVisited = QColor(180, 140, 230),
                      .disabledText = QColor(110, 110, 116)});
}

// nullopt means that the mode has no say and the system's setting decides.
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
  // Made once: setStyle deletes the style it replaces.
  if (dynamic_cast<PalvexStyle*>(application.style()) == nullptr) application.setStyle(new PalvexStyle);
  // With a dark system, for example, the mode system gives nullopt and so dark, while light gives
  // false and so the light palette.
  const bool dark = prefersDark(mode).value_or(systemIsDark);
  application.setPalette(dark ? darkPalette() : lightPalette());
}

}  // namespace palvex
