#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QStyle>

#include "palvex/feedback/widgets/DesignConstants.hpp"
#include "palvex/testing/WidgetTesting.hpp"

namespace palvex {
namespace {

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
    EXPECT_EQ(QApplication::style()->name().toLower(), "fusion");
  }
  EXPECT_EQ(prefersDark(AppearanceMode::system), std::nullopt);
  applyAppearance(*qApp, AppearanceMode::light, false);
}

TEST(DesignConstantsTest, NoticeColoursAreTheSameInBothPalettes) {
  applyAppearance(*qApp, AppearanceMode::dark, false);
  const QColor darkToast = PalvexColor::toastBackground();
  applyAppearance(*qApp, AppearanceMode::light, false);
  EXPECT_EQ(PalvexColor::toastBackground(), darkToast);
  EXPECT_EQ(PalvexColor::toastBackground().alpha(), 230);
  EXPECT_EQ(PalvexColor::toastAction(), QColor(127, 214, 238));
  EXPECT_EQ(PalvexColor::inputRing(), PalvexColor::separator());
}

TEST(DesignConstantsTest, TypeStylesFollowTheApplicationFont) {
  EXPECT_EQ(PalvexTypography::body().pointSizeF(), QApplication::font().pointSizeF());
  EXPECT_LT(PalvexTypography::caption().pointSizeF(), PalvexTypography::secondary().pointSizeF());
  EXPECT_LT(PalvexTypography::secondary().pointSizeF(), PalvexTypography::body().pointSizeF());
  EXPECT_EQ(PalvexTypography::bodyStrong().weight(), QFont::DemiBold);
  EXPECT_TRUE(QFontInfo(PalvexTypography::mono()).fixedPitch() || PalvexTypography::mono().fixedPitch());
}

}  // namespace
}  // namespace palvex
