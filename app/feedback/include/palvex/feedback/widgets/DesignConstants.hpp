#pragma once

// The design constants every window, panel and toast takes its colours, type
// and motion from, instead of literal values, and the light and dark palettes
// of the application (Fusion style). Main thread only: the colours and fonts
// read the application's current palette and font.

#include <optional>

#include <QColor>
#include <QEasingCurve>
#include <QFont>
#include <QPalette>

#include "palvex/stores/AppSettings.hpp"

class QApplication;

namespace palvex {

namespace PalvexColor {
QColor surface();    // the palette's base (control background)
QColor separator();  // the palette's mid-light line colour
QColor inputRing();  // same as separator
QColor text();       // the palette's window text
QColor text2();      // secondary text: the placeholder text colour
QColor text3();      // tertiary text: the disabled text colour
QColor accent();     // the palette's highlight
QColor danger();     // a red that reads on light and dark
// Notices (progress panel, toasts): rgb(38, 40, 43) at 90 % opacity, and the
// light blue of their buttons, rgb(127, 214, 238). The same in both palettes.
QColor toastBackground();
QColor toastAction();
}  // namespace PalvexColor

namespace PalvexTypography {
QFont sheetTitle();     // body size, bold
QFont body();           // the application font
QFont bodyStrong();     // body, semibold
QFont control();        // body
QFont secondary();      // a little smaller than body
QFont caption();        // smaller again
QFont captionStrong();  // caption, medium weight
QFont label();          // caption, medium weight
QFont mono();           // the system's fixed-width font at caption size
}  // namespace PalvexTypography

struct PalvexAnimation {
  int durationMs;
  QEasingCurve curve;

  static PalvexAnimation toast();      // ease-out, 180 ms
  static PalvexAnimation highlight();  // ease-out, 400 ms
};

// The light and dark palettes of the application.
QPalette lightPalette();
QPalette darkPalette();

// Which palette a mode asks for; none for `system`, which follows the desktop.
std::optional<bool> prefersDark(AppearanceMode mode);

// Sets the program's style (Fusion, with indicators drawn from the palette)
// and the palette for `mode`; for `system` the palette
// follows `systemIsDark` (the desktop's colour-scheme preference).
void applyAppearance(QApplication& application, AppearanceMode mode, bool systemIsDark);

}  // namespace palvex
