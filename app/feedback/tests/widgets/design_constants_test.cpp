/*
 * Checks the program's palettes, fixed colours, indicators, symbols and fonts against the running
 * QApplication. applyAppearance changes the palette and style of the whole application, so the
 * tests that call it finish in light mode for whatever runs next. Where exact pixels depend on the
 * style's drawing, the checks count pixels that stand out from the window colour instead of
 * comparing pictures.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <initializer_list>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QProxyStyle>
#include <QRadioButton>
#include <QStyle>

#include "palvex/feedback/widgets/DesignConstants.hpp"
#include "palvex/feedback/widgets/SymbolIcon.hpp"
#include "palvex/testing/WidgetTesting.hpp"

namespace palvex {
namespace {

// The desktop's setting counts in system mode alone: light on a dark desktop stays light, and dark
// on a light desktop stays dark.
TEST(DesignConstantsTest, AppearanceModesPickAPaletteOrFollowTheDesktop) {
  struct Case {
    AppearanceMode mode;
    bool systemIsDark;
    bool expectDark;
  };
  for (const Case& c : {Case{AppearanceMode::system, false, false}, Case{AppearanceMode::system, true, true},
                        Case{AppearanceMode::light, true, false}, Case{AppearanceMode::dark, false, true}}) {
    SCOPED_TRACE(std::string(rawValue(c.mode)) + (c.systemIsDark ? " on a dark desktop" : " on a light desktop"));
    applyAppearance(*qApp, c.mode, c.systemIsDark);
    EXPECT_EQ(QApplication::palette().color(QPalette::Window),
              (c.expectDark ? darkPalette() : lightPalette()).color(QPalette::Window));
    // Fusion, with the indicators drawn by the program's own style.
    const auto* style = qobject_cast<const QProxyStyle*>(QApplication::style());
    // The next line dereferences the style, so the test has to stop here when the cast fails.
    ASSERT_NE(style, nullptr);
    EXPECT_EQ(style->baseStyle()->name().toLower(), "fusion");
  }
  // Without a value, the choice is left to the desktop.
  EXPECT_EQ(prefersDark(AppearanceMode::system), std::nullopt);
  applyAppearance(*qApp, AppearanceMode::light, false);
}

TEST(DesignConstantsTest, NoticeColoursAreTheSameInBothPalettes) {
  applyAppearance(*qApp, AppearanceMode::dark, false);
  // Kept from the dark palette, to be compared once the light one is in force.
  const QColor darkToast = PalvexColor::toastBackground();
  applyAppearance(*qApp, AppearanceMode::light, false);
  EXPECT_EQ(PalvexColor::toastBackground(), darkToast);
  EXPECT_EQ(PalvexColor::toastBackground().alpha(), 230);
  EXPECT_EQ(PalvexColor::toastAction(), QColor(127, 214, 238));
  EXPECT_EQ(PalvexColor::inputRing(), PalvexColor::separator());
}

// Pixels of `image` at least `above` lighter (or, negative, darker) than `base`.
int pixelsAwayFrom(const QImage& image, const QColor& base, int above) {
  int count = 0;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      const QColor pixel = image.pixelColor(x, y);
      // A clear pixel reads as black, so the empty background of a symbol would otherwise count as
      // dark on a light window.
      if (pixel.alpha() < 128) continue;
      const int difference = pixel.lightness() - base.lightness();
      // The sign picks the direction. With a base lightness of 240 and -60, pixels of 180 or less
      // count; with a base of 40 and 60, those of 100 or more.
      if (above > 0 ? difference >= above : difference <= above) ++count;
    }
  }
  return count;
}

TEST(DesignConstantsTest, IndicatorsAndSymbolsReadOnBothPalettes) {
  for (const bool dark : {false, true}) {
    SCOPED_TRACE(dark ? "dark" : "light");
    applyAppearance(*qApp, dark ? AppearanceMode::dark : AppearanceMode::light, false);
    const QColor window = QApplication::palette().color(QPalette::Window);
    // Outlines and symbols are expected lighter than a dark window and darker than a light one.
    const int contrast = dark ? 60 : -60;
    // An unchecked box and radio button without text: only the outline
    // stands out from the window.
    QCheckBox box;
    QRadioButton radio;
    for (QWidget* indicator : std::initializer_list<QWidget*>{&box, &radio}) {
      // The hint gives the indicator its natural size before it is grabbed, as no layout does so
      // here.
      indicator->resize(indicator->sizeHint());
      EXPECT_GT(pixelsAwayFrom(indicator->grab().toImage(), window, contrast), 8);
    }
    // A checked one is filled with the accent.
    box.setChecked(true);
    const QImage checked = box.grab().toImage();
    const QColor accent = QApplication::palette().color(QPalette::Highlight);
    int accentPixels = 0;
    for (int y = 0; y < checked.height(); ++y)
      for (int x = 0; x < checked.width(); ++x) {
        const QColor pixel = checked.pixelColor(x, y);
        // The comparison applies to the whole sum and adds 1 or 0. Channel differences of 10, 12
        // and 15 make 37 and count; 15, 15 and 10 make 40 and do not.
        accentPixels += std::abs(pixel.red() - accent.red()) + std::abs(pixel.green() - accent.green()) +
                            std::abs(pixel.blue() - accent.blue()) <
                        40;
      }
    EXPECT_GT(accentPixels, 8);
    // A symbol takes the text colour of the palette: light on dark, dark on light.
    const QImage symbol = symbolIcon("chevron.up").pixmap(QSize(16, 16), 1.0).toImage();
    ASSERT_FALSE(symbol.isNull());
    EXPECT_GT(pixelsAwayFrom(symbol, window, contrast), 4);
    // With the sign turned, no pixel may stand out the wrong way, as it would in a symbol left in
    // the other palette's text colour.
    EXPECT_EQ(pixelsAwayFrom(symbol, window, -contrast), 0);
  }
  applyAppearance(*qApp, AppearanceMode::light, false);
}

TEST(DesignConstantsTest, TypeStylesFollowTheApplicationFont) {
  EXPECT_EQ(PalvexTypography::body().pointSizeF(), QApplication::font().pointSizeF());
  // The sizes are compared with each other, since the application font differs between machines.
  EXPECT_LT(PalvexTypography::caption().pointSizeF(), PalvexTypography::secondary().pointSizeF());
  EXPECT_LT(PalvexTypography::secondary().pointSizeF(), PalvexTypography::body().pointSizeF());
  EXPECT_EQ(PalvexTypography::bodyStrong().weight(), QFont::DemiBold);
  // QFontInfo describes the font actually found. Where that one is not fixed pitch, it is enough
  // that the style asks for fixed pitch.
  EXPECT_TRUE(QFontInfo(PalvexTypography::mono()).fixedPitch() || PalvexTypography::mono().fixedPitch());
}

}  // namespace
}  // namespace palvex
