// The one segmented picker: choosing by click and by keyboard, setting the
// choice without a signal, names for every segment, and a chosen segment that
// stands out in the light and the dark palette.

#include "palvex/feedback/widgets/SegmentedControl.hpp"

#include <gtest/gtest.h>

#include <vector>

#include <QAbstractButton>
#include <QApplication>
#include <QButtonGroup>
#include <QTest>

#include "helpers/Pointer.hpp"
#include "palvex/feedback/widgets/DesignConstants.hpp"
#include "palvex/testing/WidgetTesting.hpp"

namespace palvex {
namespace {

// Sets the choice from code and then as a user would, and checks that only the second kind is
// signalled. It also covers the names of the segments, Tab focus and clearing.
TEST(SegmentedControlTest, ChoosingSignalsOnlyForTheUser) {
  SegmentedControl control;
  QAbstractButton* two = control.addSegment(QStringLiteral("2×"), QStringLiteral("scale.2"), 2);
  QAbstractButton* four = control.addSegment(QStringLiteral("A & B"), QStringLiteral("scale.4"), 4,
                                             QStringLiteral("Scale A & B"));
  std::vector<int> chosen;
  // QButtonGroup sends idClicked for a click or a key press and not for a change of the checked
  // state from code, so the list records user choices alone.
  QObject::connect(control.group(), &QButtonGroup::idClicked, [&](int id) { chosen.push_back(id); });
  control.show();

  // No segment is chosen at the start, and -1 stands for that state both here and as an argument
  // to setCurrent.
  EXPECT_EQ(control.current(), -1);
  control.setCurrent(4);
  EXPECT_EQ(control.current(), 4);
  control.setCurrent(-1);  // none chosen
  EXPECT_EQ(control.current(), -1);
  control.setCurrent(4);
  // Three calls to setCurrent have run by now, and none of them may have been signalled.
  EXPECT_TRUE(chosen.empty());

  two->click();
  EXPECT_EQ(control.current(), 2);
  four->setFocus();
  QTest::keyClick(four, Qt::Key_Space);
  EXPECT_EQ(control.current(), 4);
  // The ids come in the order of the two choices, 2 from the click and 4 from the space bar, once
  // each.
  EXPECT_EQ(chosen, (std::vector<int>{2, 4}));

  EXPECT_EQ(two->accessibleName(), QStringLiteral("2×"));
  // The optional fourth argument replaces the visible text as the accessible name; without it, the
  // first segment is named by its own text.
  EXPECT_EQ(four->accessibleName(), QStringLiteral("Scale A & B"));
  EXPECT_EQ(four->text(), QStringLiteral("A && B"));  // shown as written
  // Every segment has to be reachable with Tab, the chosen one and the others alike.
  for (QAbstractButton* segment : {two, four}) EXPECT_TRUE(segment->focusPolicy() & Qt::TabFocus);

  control.clear();
  EXPECT_TRUE(control.group()->buttons().isEmpty());
}

TEST(SegmentedControlTest, TheChosenSegmentStandsOutInBothPalettes) {
  SegmentedControl control;
  QAbstractButton* first = control.addSegment(QStringLiteral("2×"), QStringLiteral("scale.2"), 2);
  QAbstractButton* second = control.addSegment(QStringLiteral("4×"), QStringLiteral("scale.4"), 4);
  control.setCurrent(4);
  control.adjustSize();
  control.show();
  second->setFocus();  // the focus ring is drawn in the accent colour
  for (const bool dark : {false, true}) {
    SCOPED_TRACE(dark ? "dark" : "light");
    applyAppearance(*qApp, dark ? AppearanceMode::dark : AppearanceMode::light, false);
    testing::processPendingEvents();
    // Read after the change of appearance, since the accent may differ between the two palettes.
    const QColor accent = QApplication::palette().color(QPalette::Highlight);
    const QImage chosen = second->grab().toImage();
    // More than half of the segment must be filled: an image of 40 by 20 has 800 pixels and needs
    // over 400. The focus ring alone covers too little to pass.
    EXPECT_GT(testing::countPixelsNear(chosen, accent, 30), chosen.width() * chosen.height() / 2);
    // A count of 0 shows that neither the fill nor the focus ring reaches the segment that is not
    // chosen.
    EXPECT_EQ(testing::countPixelsNear(first->grab().toImage(), accent, 30), 0);
  }
  testing::saveScreenshots(control, "segmented-control");
}

}  // namespace
}  // namespace palvex
