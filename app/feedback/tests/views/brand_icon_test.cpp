/*
 * Checks that BrandIcon fills its square with the application's window icon and stays out of the
 * accessibility tree, by drawing a one-colour icon and reading single pixels.
 */
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QPainter>

#include "palvex/feedback/widgets/BrandIcon.hpp"
#include "palvex/testing/WidgetTesting.hpp"

namespace palvex {
namespace {

TEST(BrandIconTest, StretchesTheApplicationIconToItsSquareAndIsHiddenFromScreenReaders) {
  // A wide icon: stretched, it fills the whole square.
  QPixmap wide(64, 32);
  // Kept in proportion, 64 by 32 would become 40 by 20 and leave the points near the corners
  // unpainted.
  wide.fill(QColor(200, 30, 30));
  QApplication::setWindowIcon(QIcon(wide));

  BrandIcon icon(40);
  EXPECT_EQ(icon.size(), QSize(40, 40));
  EXPECT_EQ(icon.sizeHint(), QSize(40, 40));
  const QImage image = icon.grab().toImage();
  for (const QPoint point : {QPoint(1, 1), QPoint(20, 20), QPoint(38, 38)}) {
    SCOPED_TRACE(point.x());
    EXPECT_EQ(image.pixelColor(point).rgb(), QColor(200, 30, 30).rgb());
  }

  QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&icon);
  ASSERT_NE(accessible, nullptr);
  EXPECT_TRUE(accessible->state().invisible);
  EXPECT_TRUE(accessible->text(QAccessible::Name).isEmpty());

  // The window icon belongs to the whole application, so it is cleared for later tests.
  QApplication::setWindowIcon(QIcon());
}

}  // namespace
}  // namespace palvex
