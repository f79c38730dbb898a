/*
 * Checks the toast window from the arithmetic that places it to the pixels of its symbol. The
 * placement test hands toastArea and toastOrigin made-up screens, so its numbers do not depend on
 * the machine. The other tests give a ToastPanel its content through showToast, then read the
 * labels and the Undo button back by object name; a null callback stands for a toast without undo.
 * The last one goes through the application's own presenter and looks for the panel among the
 * visible windows.
 */
#include <gtest/gtest.h>

#include <memory>

#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QScreen>

#include "palvex/core/l10n/L10n.hpp"
#include "palvex/feedback/ToastPresenter.hpp"
#include "palvex/feedback/widgets/DesignConstants.hpp"
#include "palvex/feedback/widgets/ToastPanel.hpp"
#include "palvex/testing/WidgetTesting.hpp"

namespace palvex {
namespace {

using testing::child;

// Fills the fields in order: first line, optional detail, symbol name, error look. Tests that use
// it get the symbol and the look from the feedback kind itself instead of repeating them.
ToastContent contentOf(const ActionFeedback& feedback) {
  return {feedback.mainLine(), feedback.detailLine(), std::string(feedback.symbol()), feedback.isError()};
}

// A name as it may come from outside: long, with line breaks, a
// right-to-left mark, something that looks like markup and an ampersand.
std::string hostileName() {
  // The filler has 20 characters and no space, so the loop ends with 400 to 419 bytes, most of
  // them one unbroken word that cannot be wrapped between words.
  std::string name =
      "<b>bold</b> & \xE2\x80\x8F"
      "report\nsecond line\r\n";
  while (name.size() < 400) name += "very-long-name-part_";
  return name + ".pdf";
}

TEST(ToastPanelPlacementTest, TheToastSitsCentredAboveTheBottomOfTheScreenUnderThePointer) {
  // Each entry pairs a screen's full rectangle with the part left free by bars and docks. The
  // pointer at (2000, 1010) is on the second screen but below its free part, which ends at 980, so
  // the search has to use the full rectangle and return the free one.
  const QList<ToastScreenArea> screens = {
      {QRect(0, 0, 1920, 1080), QRect(0, 32, 1920, 1048)},
      {QRect(1920, 0, 1280, 1024), QRect(1920, 0, 1280, 980)},
  };
  struct Case {
    const char* name;
    QPoint pointer;
    QList<ToastScreenArea> screens;
    QRect area;
  };
  // With no screen under the pointer the first one is used, and with no screens at all a fixed
  // 1280 by 800 area.
  for (const Case& c : {Case{"first screen", QPoint(100, 100), screens, screens[0].available},
                        Case{"second screen", QPoint(2000, 1010), screens, screens[1].available},
                        Case{"off every screen", QPoint(-50, 5000), screens, screens[0].available},
                        Case{"no screens", QPoint(10, 10), {}, QRect(0, 0, 1280, 800)}}) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(toastArea(c.pointer, c.screens), c.area);
  }
  // Across, half of the spare width is added to the left edge: (1280 - 300) / 2 = 490. Down, the
  // gap of 96 and the toast's own height come off the bottom edge: 980 - 96 - 80 = 804.
  EXPECT_EQ(toastOrigin(QSize(300, 80), QRect(1920, 0, 1280, 980)), QPoint(1920 + 490, 980 - 96 - 80));
  EXPECT_EQ(toastOrigin(QSize(300, 80), QRect(0, 32, 1920, 1048)), QPoint(810, 32 + 1048 - 96 - 80));
}

TEST(ToastPanelTest, OutsideTextIsShownPlainOnAtMostItsLinesAndNeverWidensTheToast) {
  ToastPanel panel;
  const std::string name = hostileName();
  // Both rounds use the same panel, so the second also checks that adding the button to a laid-out
  // toast keeps it within its width.
  for (const bool withUndo : {false, true}) {
    SCOPED_TRACE(withUndo ? "with undo" : "without undo");
    // The std::function type is spelled out because a lambda and nullptr have no common type for
    // the conditional operator.
    panel.showToast({name, name, "xmark.circle", true}, withUndo ? std::function<void()>([] {}) : nullptr);
    auto* text = child<QLabel>(&panel, "toast.text");
    auto* detail = child<QLabel>(&panel, "toast.detail");
    ASSERT_TRUE(text && detail);
    EXPECT_EQ(text->textFormat(), Qt::PlainText);
    EXPECT_EQ(detail->textFormat(), Qt::PlainText);
    EXPECT_TRUE(text->text().startsWith("<b>bold</b> & ")) << text->text().toStdString();
    EXPECT_LE(text->text().count('\n'), 1) << "at most two lines";
    EXPECT_FALSE(text->text().contains('\r'));
    EXPECT_TRUE(text->text().endsWith(QChar(0x2026))) << "the rest is elided";
    EXPECT_FALSE(detail->text().contains('\n'));
    EXPECT_TRUE(detail->text().endsWith(QChar(0x2026)));
    // Two limits apply: the toast's own greatest width, and the screen's where that is narrower.
    EXPECT_LE(panel.width(), ToastPanel::widest);
    EXPECT_LE(panel.width(), QGuiApplication::primaryScreen()->availableGeometry().width());
  }
  panel.hideToast();
}

TEST(ToastPanelTest, OnlyAToastWithUndoTakesClicks) {
  ToastPanel panel;
  panel.showToast({"Moved", std::nullopt, "checkmark.circle", false}, nullptr);
  EXPECT_TRUE(panel.isVisible());
  EXPECT_TRUE(panel.windowFlags().testFlag(Qt::WindowTransparentForInput));
  EXPECT_TRUE(panel.windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus));
  EXPECT_TRUE(panel.testAttribute(Qt::WA_ShowWithoutActivating));
  // The button exists even without an undo and is just hidden, so this pointer stays good for the
  // second showToast below.
  auto* undo = child<QPushButton>(&panel, "common.undo");
  ASSERT_TRUE(undo);
  EXPECT_FALSE(undo->isVisible());

  int presses = 0;
  // The same panel is shown again while still visible, so the click-through flag from the first
  // toast has to be taken off.
  panel.showToast({"Moved", std::nullopt, "checkmark.circle", false}, [&] { ++presses; });
  EXPECT_TRUE(panel.isVisible());
  EXPECT_FALSE(panel.windowFlags().testFlag(Qt::WindowTransparentForInput));
  EXPECT_TRUE(undo->isVisible());
  EXPECT_FALSE(undo->accessibleName().isEmpty());
  undo->click();
  EXPECT_EQ(presses, 1);

  panel.hideToast();
  EXPECT_FALSE(panel.isVisible());
  // click() also works on a hidden button, so hiding the panel would not by itself keep the count
  // at 1.
  undo->click();
  EXPECT_EQ(presses, 1) << "a hidden toast's button does nothing";
}

TEST(ToastPanelTest, TheSymbolIsTintedDangerForTheErrorLookAndActionBlueOtherwise) {
  ToastPanel panel;
  // A partial result counts as an error for the look, so of these three just the success is drawn
  // in the action blue.
  for (const ActionFeedback& feedback :
       {ActionFeedback::success("done", 1), ActionFeedback::partial("done", 1, 1), ActionFeedback::error("failed")}) {
    SCOPED_TRACE(std::string(feedback.symbol()));
    panel.showToast(contentOf(feedback), nullptr);
    auto* symbol = child<QLabel>(&panel, "toast.symbol");
    ASSERT_TRUE(symbol);
    ASSERT_TRUE(symbol->isVisible()) << "no theme icon for the symbol";
    const QImage image = symbol->pixmap().toImage().convertToFormat(QImage::Format_ARGB32);
    const QColor expected = feedback.isError() ? PalvexColor::danger() : PalvexColor::toastAction();
    int opaque = 0;
    for (int y = 0; y < image.height(); ++y) {
      for (int x = 0; x < image.width(); ++x) {
        const QColor pixel = image.pixelColor(x, y);
        // Smoothed edges are partly transparent and their colour may be rounded, so the comparison
        // is limited to fully opaque pixels.
        if (pixel.alpha() < 255) continue;
        ++opaque;
        EXPECT_EQ(pixel.rgb(), expected.rgb()) << "at " << x << "," << y;
      }
    }
    // Without this an empty or fully transparent image would pass, as the loop would compare
    // nothing.
    EXPECT_GT(opaque, 0);
  }
  panel.hideToast();
}

TEST(ToastPanelTest, TheToastSitsAboveTheBottomOfTheScreen) {
  ToastPanel panel;
  panel.showToast({"Moved", std::nullopt, "checkmark.circle", false}, nullptr);
  const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
  // QRect::bottom() is the last row inside the rectangle, one less than top plus height, so both
  // sides add 1 to compare real edges.
  EXPECT_EQ(panel.frameGeometry().bottom() + 1, area.bottom() + 1 - 96);
  // One pixel of tolerance covers the halving of an odd width.
  EXPECT_LE(std::abs(panel.frameGeometry().center().x() - area.center().x()), 1);
  panel.hideToast();
}

TEST(ToastPanelTest, Screenshots) {
  ToastPanel panel;
  const auto undo = [] {};
  struct Shot {
    const char* name;
    ToastContent content;
    bool withUndo;
  };
  const std::vector<Shot> shots = {
      {"toast-success",
       contentOf(ActionFeedback::success("feedback.hidden", 3, L10n::format("feedback.detail.saved %lld", 42))), false},
      {"toast-partial", contentOf(ActionFeedback::partial("feedback.hidden", 3, 2, "Two items are read-only")), false},
      {"toast-error", contentOf(ActionFeedback::error("Could not read “holiday.mov”: permission denied")), false},
      {"toast-undo", contentOf(ActionFeedback::success("feedback.hidden", 4)), true},
      {"toast-long-name", {hostileName(), hostileName(), "xmark.circle", true}, true},
  };
  for (const Shot& shot : shots) {
    SCOPED_TRACE(shot.name);
    panel.showToast(shot.content, shot.withUndo ? std::function<void()>(undo) : nullptr);
    // Pending layout and paint events run first, so the picture shows the finished toast.
    testing::processPendingEvents();
    for (const QString& path : testing::saveScreenshots(panel, shot.name)) EXPECT_FALSE(path.isEmpty());
  }
  panel.hideToast();
}

TEST(ToastPanelTest, TheApplicationPresenterShowsItsToastsInAPanel) {
  auto presenter = makeApplicationToastPresenter();
  presenter->show(ActionFeedback::success("feedback.hidden", 2));
  // The search covers the visible windows of the whole application, so a toast left open elsewhere
  // would break the count of one.
  const auto panels = testing::visibleTopLevels<ToastPanel>("toast");
  ASSERT_EQ(panels.size(), 1);
  EXPECT_TRUE(panels.front()->windowFlags().testFlag(Qt::WindowTransparentForInput));
}

}  // namespace
}  // namespace palvex
