#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>

#include "palvex/feedback/widgets/Card.hpp"
#include "palvex/feedback/widgets/DesignConstants.hpp"
#include "palvex/testing/WidgetTesting.hpp"

namespace palvex {
namespace {

// Only what the card paints: no window background under it.
QImage painted(Card& card) {
  QImage image(card.size(), QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  card.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
  return image;
}

void expectColour(const QColor& actual, const QColor& expected) {
  EXPECT_NEAR(actual.red(), expected.red(), 2);
  EXPECT_NEAR(actual.green(), expected.green(), 2);
  EXPECT_NEAR(actual.blue(), expected.blue(), 2);
  EXPECT_NEAR(actual.alpha(), expected.alpha(), 2);
}

TEST(CardTest, PaintsItsStyleInThePaletteInUseWithClearCorners) {
  struct Case {
    const char* name;
    Card::Style style;
    bool dark;
  };
  for (const Case& c :
       {Case{"surface, light", Card::Style::surface, false}, Case{"surface, dark", Card::Style::surface, true},
        Case{"notice, light", Card::Style::notice, false}, Case{"notice, dark", Card::Style::notice, true}}) {
    SCOPED_TRACE(c.name);
    // The card is made before the palette changes: it reads the colours when
    // it paints.
    Card card(c.style);
    card.resize(120, 60);
    applyAppearance(*qApp, c.dark ? AppearanceMode::dark : AppearanceMode::light, false);
    const QPalette palette = c.dark ? darkPalette() : lightPalette();
    const bool surface = c.style == Card::Style::surface;
    const QColor fill = surface ? palette.color(QPalette::Base) : PalvexColor::toastBackground();

    const QImage image = painted(card);
    expectColour(image.pixelColor(60, 30), fill);
    // The edge is a separator line around a surface card, the fill itself
    // on a notice card.
    expectColour(image.pixelColor(0, 30), surface ? palette.color(QPalette::Mid) : fill);
    expectColour(image.pixelColor(60, 59), surface ? palette.color(QPalette::Mid) : fill);
    for (const QPoint corner : {QPoint(0, 0), QPoint(119, 0), QPoint(0, 59), QPoint(119, 59)}) {
      EXPECT_EQ(image.pixelColor(corner).alpha(), 0) << corner.x() << "," << corner.y();
    }
  }
  applyAppearance(*qApp, AppearanceMode::light, false);
}

}  // namespace
}  // namespace palvex
