/*
 * Checks how HostedContent ties a window's size to the size hint of its content: at install, after
 * later changes, for hints that are not positive and for hints larger than the screen.
 * HintedContent reports hints chosen by the test, while the prompt panel tests use real layouts.
 * Resizing follows from events, so the tests wait with processEventsUntil and then check the exact
 * size and the position. The rest covers the prompt panel's window flags, its survival after
 * closing, and work deferred to the event loop.
 */
#include <gtest/gtest.h>

#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>
#include <QWindow>

#include "palvex/feedback/widgets/ButtonStyle.hpp"
#include "palvex/feedback/widgets/HostedContent.hpp"
#include "palvex/feedback/widgets/TwoLineLabel.hpp"
#include "palvex/testing/WidgetTesting.hpp"

namespace palvex {
namespace {

// Content whose size hint the test sets, as a change of its layout or text would.
class HintedContent final : public QWidget {
 public:
  explicit HintedContent(QSize hint) : hint_(hint) {}
  void setHint(QSize hint) {
    hint_ = hint;
    // Tells the layout system that the hint has changed. Without it the new value would sit in the
    // field and a shown window would have no cause to resize.
    updateGeometry();
  }
  QSize sizeHint() const override { return hint_; }

 private:
  QSize hint_;
};

TEST(HostedContentTest, TheWindowTakesTheContentSizeAndFollowsItKeepingItsTopLeft) {
  QWidget window;
  auto* content = new HintedContent({320, 200});
  HostedContent::install(content, window);
  // No events have run yet, so install itself must have given the window its first size.
  EXPECT_EQ(window.size(), QSize(320, 200));
  EXPECT_EQ(content->parentWidget(), &window);

  // Changes while the window is hidden count when it is shown.
  content->setHint({330, 210});
  testing::processPendingEvents();
  // The earlier hint had its events processed while hidden, and this one is set just before the
  // window is shown. The window must open at the latest of them, 340 by 220.
  content->setHint({340, 220});
  window.move(40, 50);
  window.show();
  ASSERT_TRUE(testing::processEventsUntil([&] { return window.size() == QSize(340, 220); }));
  // The position is read once showing has settled, since a window manager may still place a new
  // window.
  testing::processPendingEvents();
  const QPoint topLeft = window.pos();

  content->setHint({360, 260});
  ASSERT_TRUE(testing::processEventsUntil([&] { return window.size() == QSize(360, 260); }));
  EXPECT_EQ(window.pos(), topLeft);
  EXPECT_EQ(content->size(), QSize(360, 260));

  // The earlier step grew the window and this one shrinks it, because a minimum size left behind
  // by growing would show only here.
  content->setHint({300, 180});
  ASSERT_TRUE(testing::processEventsUntil([&] { return window.size() == QSize(300, 180); }));
  EXPECT_EQ(window.pos(), topLeft);
}

TEST(HostedContentTest, SizesThatAreNotPositiveChangeNothing) {
  QWidget window;
  auto* content = new HintedContent({0, 0});
  HostedContent::install(content, window);
  const QSize untouched = window.size();
  EXPECT_NE(untouched, QSize(0, 0));  // a first size that is not positive leaves the window as it was

  window.show();
  content->setHint({300, 200});
  ASSERT_TRUE(testing::processEventsUntil([&] { return window.size() == QSize(300, 200); }));
  // One bad side is enough to reject the whole hint: 250 by 0 must not set the width to 250.
  // QSize() is Qt's invalid size, -1 by -1.
  for (const QSize hint : {QSize(0, 150), QSize(250, 0), QSize(-20, 150), QSize(250, -1), QSize()}) {
    SCOPED_TRACE(QStringLiteral("%1 x %2").arg(hint.width()).arg(hint.height()).toStdString());
    content->setHint(hint);
    // Nothing should change, so there is no condition to wait for; the pending events are run and
    // the size is compared with the old one.
    testing::processPendingEvents();
    EXPECT_EQ(window.size(), QSize(300, 200));
  }
  // Later reports still resize it.
  content->setHint({280, 190});
  ASSERT_TRUE(testing::processEventsUntil([&] { return window.size() == QSize(280, 190); }));
  window.hide();
}

TEST(HostedContentTest, TheWindowIsNeverLargerThanItsScreen) {
  QWidget window;
  auto* content = new HintedContent({200, 100});
  HostedContent::install(content, window);
  ASSERT_NE(window.screen(), nullptr);
  const QSize available = window.screen()->availableGeometry().size();

  window.show();
  // Both sides go past the free area, by 500 and by 20, so both have to be cut.
  content->setHint(available + QSize(500, 20));
  // Waiting for any change, rather than for the right size, lets the next line report a wrong size
  // with its numbers.
  ASSERT_TRUE(testing::processEventsUntil([&] { return window.size() != QSize(200, 100); }));
  EXPECT_EQ(window.size(), available);
  window.hide();

  // Without a screen the limit is 1440 by 900, and each side is cut by itself without keeping the
  // proportions: 2000 by 600 becomes 1440 by 600, and 800 by 1200 becomes 800 by 900.
  EXPECT_EQ(HostedContent::boundedSize({2000, 600}, nullptr), QSize(1440, 600));
  EXPECT_EQ(HostedContent::boundedSize({800, 1200}, nullptr), QSize(800, 900));
}

TEST(HostedContentTest, ASectionShownOrHiddenResizesAShownPromptPanel) {
  const std::unique_ptr<QDialog> panel(HostedContent::makePromptPanel(QStringLiteral("Options")));
  auto* content = new QWidget;
  auto* layout = new QVBoxLayout(content);
  auto* text = new QLabel(QStringLiteral("Short"));
  auto* section = new QLabel(QStringLiteral("A section\nof\nfour lines"));
  layout->addWidget(text);
  layout->addWidget(section);
  // A hidden widget takes no room in a layout, so hiding the section before install makes the
  // first size the collapsed one.
  section->hide();
  HostedContent::install(content, *panel);
  panel->show();
  ASSERT_TRUE(testing::processEventsUntil([&] { return panel->size() == content->sizeHint(); }));
  const QSize collapsed = panel->size();
  const QPoint topLeft = panel->pos();

  section->show();
  ASSERT_TRUE(testing::processEventsUntil([&] { return panel->height() > collapsed.height(); }));
  EXPECT_EQ(panel->size(), content->sizeHint());
  // Equal minimum and maximum sizes fix the panel for the user, so both have to move along with
  // each change of the content.
  EXPECT_EQ(panel->minimumSize(), panel->maximumSize());  // still not resizable by the user
  EXPECT_EQ(panel->pos(), topLeft);

  text->setText(QStringLiteral("A much longer text than the one before it"));
  ASSERT_TRUE(testing::processEventsUntil([&] { return panel->width() > collapsed.width(); }));
  section->hide();
  // Only the height returns to its collapsed value; the longer text still holds the panel wider
  // than before.
  ASSERT_TRUE(testing::processEventsUntil([&] { return panel->height() == collapsed.height(); }));
  EXPECT_EQ(HostedContent::measure(*content), content->sizeHint());
  panel->hide();
}

TEST(HostedContentTest, APromptPanelFloatsHasOnlyACloseButtonAndSurvivesClosing) {
  // QPointer turns null when the dialog is deleted, which lets the test tell a closed panel from a
  // destroyed one. It owns nothing, so the panel is deleted by hand at the end.
  QPointer<QDialog> panel(HostedContent::makePromptPanel(QStringLiteral("Rename “draft [*].txt”")));
  const Qt::WindowFlags flags = panel->windowFlags();
  // The mask drops the hint bits and leaves the window type, so this compares Qt::Tool alone.
  EXPECT_EQ(flags & Qt::WindowType_Mask, Qt::Tool);
  EXPECT_TRUE(flags & Qt::WindowStaysOnTopHint);
  EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
  EXPECT_FALSE(flags & Qt::WindowMinimizeButtonHint);
  EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
  EXPECT_FALSE(panel->isSizeGripEnabled());
  EXPECT_EQ(panel->minimumSize(), panel->maximumSize());
  // Creates the native window, without which windowHandle() would be null before the first show.
  panel->winId();
  // Qt treats "[*]" in a window title as the place of its modified mark and normally removes it.
  // Reading the native title proves that a name containing it comes through whole.
  EXPECT_EQ(panel->windowHandle()->title(), "Rename “draft [*].txt”");

  HostedContent::install(new HintedContent({260, 120}), *panel);
  panel->show();
  testing::processPendingEvents();
  EXPECT_EQ(panel->size(), QSize(260, 120));
  panel->close();
  testing::processPendingEvents();
  ASSERT_FALSE(panel.isNull());
  EXPECT_FALSE(panel->isVisible());
  delete panel.data();
}

TEST(HostedContentTest, PresentFromRunLoopRunsOnceAndOnlyAfterItReturns) {
  int runs = 0;
  HostedContent::presentFromRunLoop([&] { ++runs; });
  EXPECT_EQ(runs, 0);
  ASSERT_TRUE(testing::processEventsUntil([&] { return runs > 0; }));
  // Runs the loop once more after the first call, so a second, repeated call would be counted.
  testing::processPendingEvents();
  EXPECT_EQ(runs, 1);
}

TEST(HostedContentTest, PromptPanelScreenshot) {
  const std::unique_ptr<QDialog> panel(HostedContent::makePromptPanel(QStringLiteral("New File")));
  auto* content = new QWidget;
  auto* layout = new QVBoxLayout(content);
  layout->setContentsMargins(16, 14, 16, 14);
  layout->setSpacing(10);
  layout->addWidget(new TwoLineLabel(QStringLiteral("Name of the new file"),
                                     QStringLiteral("It is made in the folder that is open"),
                                     TwoLineLabel::TitleWeight::medium));
  auto* name = new QLineEdit(QStringLiteral("Untitled.txt"));
  // Together with the side margins of 16 each, this makes the content at least 332 wide, and the
  // panel takes its width from there.
  name->setMinimumWidth(300);
  layout->addWidget(name);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(makeButton("common.cancel", ButtonStyle::tool));
  buttons->addWidget(makeButton("common.ok", ButtonStyle::primary));
  layout->addLayout(buttons);
  HostedContent::install(content, *panel);
  panel->show();
  testing::processPendingEvents();
  EXPECT_EQ(panel->size(), content->sizeHint());
  testing::saveScreenshots(*panel, "prompt-panel");
  panel->hide();
}

}  // namespace
}  // namespace palvex
