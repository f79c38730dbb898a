/*
 * Checks that AddRowButton stretches over its row and takes clicks along all of it, and that its
 * title serves as object name, spoken name and drawn text. Test mode keeps the title equal to its
 * key, so the names can be compared directly.
 */
#include <gtest/gtest.h>

#include <QAccessible>
#include <QVBoxLayout>

#include "helpers/Pointer.hpp"
#include "palvex/core/l10n/L10n.hpp"
#include "palvex/feedback/widgets/AddRowButton.hpp"
#include "palvex/feedback/widgets/DesignConstants.hpp"
#include "palvex/testing/WidgetTesting.hpp"

namespace palvex {
namespace {

TEST(AddRowButtonTest, TheWholeWidthOfTheRowTakesClicks) {
  L10n::ScopedTestMode keys;
  int runs = 0;
  QWidget row;
  auto* layout = new QVBoxLayout(&row);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* button = new AddRowButton("tools.add", [&] { ++runs; });
  layout->addWidget(button);
  row.resize(480, row.sizeHint().height());
  row.show();
  ASSERT_TRUE(testing::processEventsUntil([&] { return button->width() == 480; }));
  // With more than twice the hinted width, the middle of the button lies beyond the room its title
  // needs, so the click there really tests the empty part.
  EXPECT_GT(button->width(), 2 * button->sizeHint().width());

  const int middle = button->height() / 2;
  // Two pixels in from either end, inside the title, and in the middle of the row.
  for (const int x : {2, button->sizeHint().width() / 2, button->width() / 2, button->width() - 2}) {
    SCOPED_TRACE(x);
    const int before = runs;
    testing::click(*button, QPoint(x, middle));
    EXPECT_EQ(runs, before + 1);
  }
  row.hide();
}

TEST(AddRowButtonTest, IsNamedByItsTitleKeyAndDrawnInTheAccentColour) {
  L10n::ScopedTestMode keys;
  AddRowButton button("rules.add & more", {});
  EXPECT_EQ(button.objectName(), "rules.add & more");
  EXPECT_EQ(button.title(), "rules.add & more");
  EXPECT_EQ(button.accessibleName(), "rules.add & more");
  // Qt reads a single ampersand as a shortcut mark, so just the drawn text doubles it.
  EXPECT_EQ(button.text(), "rules.add && more");
  EXPECT_EQ(QAccessible::queryAccessibleInterface(&button)->text(QAccessible::Name), "rules.add & more");
  EXPECT_EQ(button.color(), PalvexColor::accent());

  button.resize(button.sizeHint());
  const QImage image = button.grab().toImage();
  // Smoothed letters blend with the background, hence the wide colour tolerance and the low count.
  EXPECT_GT(testing::countPixelsNear(image, PalvexColor::accent(), 30), 20);
}

}  // namespace
}  // namespace palvex
