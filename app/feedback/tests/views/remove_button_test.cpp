/*
 * Checks how RemoveButton looks under the pointer and how it is named and run. The first test
 * grabs the painted button and counts pixels near the danger and secondary colours, since
 * symbolColor alone would not prove what is drawn. The second looks at its names and counts the
 * runs of its action.
 */
#include <gtest/gtest.h>

#include <QAccessible>

#include "helpers/Pointer.hpp"
#include "palvex/core/l10n/L10n.hpp"
#include "palvex/feedback/widgets/DesignConstants.hpp"
#include "palvex/feedback/widgets/RemoveButton.hpp"
#include "palvex/testing/WidgetTesting.hpp"

namespace palvex {
namespace {

using testing::countPixelsNear;

TEST(RemoveButtonTest, TheSymbolIsRedOnlyWhileThePointerIsOverIt) {
  RemoveButton button("tools.remove", {});
  // The button has no layout to size it, and both painting and the click position depend on its
  // size.
  button.resize(button.sizeHint());
  const auto redPixels = [&] { return countPixelsNear(button.grab().toImage(), PalvexColor::danger(), 30); };
  const auto secondaryPixels = [&] { return countPixelsNear(button.grab().toImage(), PalvexColor::text2(), 30); };

  EXPECT_FALSE(button.isHovered());
  EXPECT_EQ(button.symbolColor(), PalvexColor::text2());
  EXPECT_EQ(redPixels(), 0);
  // The exact count depends on how the edges are smoothed, so more than 10 close pixels count as a
  // drawn symbol.
  EXPECT_GT(secondaryPixels(), 10);

  testing::sendEnter(button);
  EXPECT_TRUE(button.isHovered());
  EXPECT_EQ(button.symbolColor(), PalvexColor::danger());
  EXPECT_GT(redPixels(), 10);

  testing::sendLeave(button);
  EXPECT_FALSE(button.isHovered());
  EXPECT_EQ(redPixels(), 0);
}

TEST(RemoveButtonTest, IsNamedByItsLabelKeyAndRunsItsActionOncePerClick) {
  // Looking the text up by its key keeps the comparison true in whatever language the test runs.
  const auto text = QString::fromStdString(L10n::string("common.cancel"));
  int runs = 0;
  RemoveButton button("common.cancel", [&] { ++runs; });
  button.resize(button.sizeHint());
  EXPECT_EQ(button.objectName(), "common.cancel");
  EXPECT_EQ(button.accessibleName(), text);
  EXPECT_TRUE(button.text().isEmpty());
  // Asks through the interface that assistive tools use, because the button shows no text and its
  // name has to come from elsewhere.
  QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&button);
  ASSERT_NE(accessible, nullptr);
  EXPECT_EQ(accessible->text(QAccessible::Name), text);
  EXPECT_EQ(accessible->role(), QAccessible::Button);

  testing::click(button, QPoint(button.width() / 2, button.height() / 2));
  EXPECT_EQ(runs, 1);
  // The first run came from a real press and release, this one from a call, and each must add
  // exactly one.
  button.click();
  EXPECT_EQ(runs, 2);
}

}  // namespace
}  // namespace palvex
