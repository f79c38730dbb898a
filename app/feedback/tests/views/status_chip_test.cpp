/*
 * Checks a chip that shows a coloured dot and a text on a tinted capsule. One test reads the
 * text's colour and font size for each prominence; the other adds up the chip's size from its
 * parts and then samples single pixels of a grabbed picture. The sampled positions use the same
 * numbers as the size, so a new padding or dot width has to be carried into both.
 */
#include <optional>

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>

#include "helpers/Pointer.hpp"
#include "palvex/feedback/widgets/DesignConstants.hpp"
#include "palvex/feedback/widgets/StatusChip.hpp"
#include "palvex/testing/WidgetTesting.hpp"

namespace palvex {
namespace {

using testing::blended;
using testing::countPixelsNear;

TEST(StatusChipTest, TextIsSecondaryUnlessProminent) {
  struct Case {
    const char* name;
    std::optional<StatusChip::Prominence> prominence;
    QColor expected;
  };
  for (const Case& c : {Case{"no prominence given", std::nullopt, PalvexColor::text2()},
                        Case{"regular", StatusChip::Prominence::regular, PalvexColor::text2()},
                        Case{"prominent", StatusChip::Prominence::prominent, PalvexColor::text()}}) {
    SCOPED_TRACE(c.name);
    const QColor green(52, 199, 89);
    const auto chip = c.prominence ? std::make_unique<StatusChip>(QStringLiteral("Running"), green, *c.prominence)
                                   : std::make_unique<StatusChip>(QStringLiteral("Running"), green);
    EXPECT_EQ(chip->textColor(), c.expected);
    EXPECT_EQ(chip->textLabel()->font().pointSizeF(), PalvexTypography::secondary().pointSizeF());
  }
  // The secondary colour is a colour of its own, so the cases above tell the two apart.
  EXPECT_NE(PalvexColor::text2(), PalvexColor::text());
}

TEST(StatusChipTest, DrawsADotOfItsColourOnACapsuleOfTenPercent) {
  const QColor orange(255, 149, 0);
  StatusChip chip(QStringLiteral("<b>Not found</b>"), orange);
  EXPECT_EQ(chip.textLabel()->textFormat(), Qt::PlainText);
  const QSize text = chip.textLabel()->sizeHint();
  // Across: padding, dot, gap, text, padding. A text of 60 by 14 gives a chip of 88 by 20.
  EXPECT_EQ(chip.sizeHint(), QSize(8 + 7 + 5 + text.width() + 8, 3 + text.height() + 3));

  chip.resize(chip.sizeHint());
  const QImage image = chip.grab().toImage();
  const int middle = image.height() / 2;
  // The dot covers x 8 to 14, so 11 is its centre column, away from softened edges, and the colour
  // can be compared exactly.
  const QColor dot = image.pixelColor(8 + 3, middle);
  EXPECT_EQ(dot.rgb(), orange.rgb());
  // The gap covers x 15 to 19, so 17 shows the capsule alone.
  const QColor capsule = image.pixelColor(8 + 7 + 2, middle);
  const QColor tint = blended(QApplication::palette().color(QPalette::Window), orange, 0.1);
  EXPECT_NEAR(capsule.red(), tint.red(), 2);
  EXPECT_NEAR(capsule.green(), tint.green(), 2);
  EXPECT_NEAR(capsule.blue(), tint.blue(), 2);
  // Rounded ends: the corner is not tinted.
  EXPECT_EQ(image.pixelColor(0, 0).rgb(), QApplication::palette().color(QPalette::Window).rgb());
}

}  // namespace
}  // namespace palvex
