// Where a popup opens beside its button: the side asked for while there is
// room, the other side of the button when there is none, and always whole
// inside the screen's free area.

#include "palvex/feedback/widgets/Popover.hpp"

#include <gtest/gtest.h>

namespace palvex {
namespace {

TEST(PopoverTest, PopupsStayWholeOnTheScreen) {
  const QRect area(0, 30, 1920, 1050);
  const QSize size(218, 300);
  struct Case {
    const char* name;
    QRect anchor;
    PopoverSide side;
    QPoint expected;
  };
  const Case cases[] = {
      {"beside, room on the right", QRect(400, 200, 24, 24), PopoverSide::beside, QPoint(424, 200)},
      {"beside, at the right edge of a maximised window", QRect(1880, 200, 24, 24), PopoverSide::beside,
       QPoint(1880 - 218, 200)},
      {"beside, near the bottom", QRect(400, 1000, 24, 24), PopoverSide::beside, QPoint(424, 1080 - 300)},
      {"below, room below", QRect(400, 200, 24, 24), PopoverSide::below, QPoint(400, 224)},
      {"below, at the right edge", QRect(1900, 200, 20, 24), PopoverSide::below, QPoint(1920 - 218, 224)},
      {"below, above the top panel", QRect(10, 0, 24, 10), PopoverSide::below, QPoint(10, 30)},
  };
  for (const auto& check : cases) {
    SCOPED_TRACE(check.name);
    const QPoint position = popoverPosition(check.anchor, size, area, check.side);
    EXPECT_EQ(position, check.expected);
    EXPECT_TRUE(area.contains(QRect(position, size)));
  }
  // Larger than the screen: the top-left corner stays on it.
  EXPECT_EQ(popoverPosition(QRect(1800, 900, 24, 24), QSize(4000, 4000), area, PopoverSide::beside), QPoint(0, 30));
}

}  // namespace
}  // namespace palvex
