/*
 * Checks the progress panel as widgets on a screen: what a row draws, how long texts are cut,
 * where the panel sits and how a press on Cancel travels back. Rows go straight to showPanel() and
 * updatePanel(), except in the cancel test, which puts a ProgressPresenter with a manual clock in
 * front. Sizes and positions settle while events are processed, so the tests call
 * processPendingEvents() before they look widgets up with inRowOrder(). The closing scene paints
 * the panel and a toast together, placed by the same origin functions the program provides.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QEvent>
#include <QFontMetrics>
#include <QLabel>
#include <QPainter>
#include <QPalette>
#include <QPoint>
#include <QProgressBar>
#include <QPushButton>
#include <QRect>
#include <QSize>

#include "palvex/core/l10n/L10n.hpp"
#include "palvex/feedback/ProgressPresenter.hpp"
#include "palvex/feedback/widgets/ProgressPanel.hpp"
#include "palvex/feedback/widgets/ToastPanel.hpp"
#include "palvex/platform/Scheduler.hpp"
#include "palvex/testing/WidgetTesting.hpp"

namespace palvex {
namespace {

using std::chrono::milliseconds;

// The named widgets of the listed rows, in row order (the layout's order, not
// the order they were made in). A row taken out of the list is hidden at once
// and deleted later.
template <typename T>
std::vector<T*> inRowOrder(const ProgressPanel& panel, const QString& name) {
  std::vector<T*> found;
  for (T* widget : panel.findChildren<T*>(name)) {
    const QWidget* row = widget;
    while (row && row->objectName() != "progress.row") row = row->parentWidget();
    // Visibility is asked of the row, not of the widget found. A spinner or bar that is hidden
    // inside a listed row therefore still counts, and index i means row i in every list this
    // returns.
    if (row && row->isVisibleTo(&panel)) found.push_back(widget);
  }
  // Sorting by height needs rows that are already laid out; before that their positions say
  // nothing about their order.
  std::sort(found.begin(), found.end(),
            [&panel](T* a, T* b) { return a->mapTo(&panel, QPoint()).y() < b->mapTo(&panel, QPoint()).y(); });
  return found;
}

// Exactly 400 bytes of awkward text: markup, an entity, direction control characters and two kinds
// of line break. The repeated filler is plain ASCII, so the cut at byte 400 cannot split a
// character.
std::string longTitle() {
  std::string title = "<b>&amp; \u200F\u202Eevil\u202C\nsecond line\r\n";
  while (title.size() < 400) title += "a very long action title ";
  return title.substr(0, 400);
}

// One row without a fraction and two with one, the last with a title too long to fit. Every call
// makes new ids, so passing a second result to updatePanel() replaces all rows rather than
// updating them.
std::vector<ProgressRow> threeRows() {
  return {
      ProgressRow{UUID::random(), "Compress Image", "Items: 4", std::nullopt},
      ProgressRow{UUID::random(), "Convert Video", "1 of 3 done · 40%", 1.4 / 3},
      ProgressRow{UUID::random(), longTitle(), "52%", 0.52},
  };
}

TEST(ProgressPanelTest, DrawsOneBlockPerRowWithASpinnerOrABar) {
  L10n::ScopedTestMode texts;
  ProgressPanel panel;
  auto rows = threeRows();
  panel.showPanel(rows, nullptr);
  testing::processPendingEvents();

  ASSERT_EQ(inRowOrder<QWidget>(panel, "progress.row").size(), 3u);
  const auto spinners = inRowOrder<QWidget>(panel, "progress.spinner");
  const auto bars = inRowOrder<QProgressBar>(panel, "progress.bar");
  const auto buttons = inRowOrder<QPushButton>(panel, "common.cancel");
  const auto titles = inRowOrder<QLabel>(panel, "progress.title");
  const auto details = inRowOrder<QLabel>(panel, "progress.detail");
  ASSERT_EQ(spinners.size(), 3u);
  ASSERT_EQ(bars.size(), 3u);
  ASSERT_EQ(buttons.size(), 3u);
  ASSERT_EQ(titles.size(), 3u);
  for (size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE("row " + std::to_string(i));
    // Each row owns both a spinner and a bar; the fraction decides which of the two is visible.
    EXPECT_EQ(spinners[i]->isVisibleTo(&panel), !rows[i].fraction);
    EXPECT_EQ(bars[i]->isVisibleTo(&panel), rows[i].fraction.has_value());
    EXPECT_EQ(buttons[i]->text(), "common.cancel");
    EXPECT_EQ(details[i]->text().toStdString(), rows[i].detail);
    // The third title is shortened to fit, so only the first two can be compared with their full
    // text.
    if (i < 2) {
      EXPECT_EQ(titles[i]->text().toStdString(), rows[i].title);
      EXPECT_EQ(buttons[i]->accessibleName().toStdString(), "progress.cancel %@(" + rows[i].title + ")");
    }
  }
  // The bar counts in thousandths and rounds: 1.4 / 3 is 0.46667, which gives 467 and not 466.
  EXPECT_EQ(bars[1]->value(), 467);
  EXPECT_EQ(panel.width(), ProgressPanel::contentWidth + 2 * ProgressPanel::margin);

  // An update keeps the widgets of a row that stays (a press on its Cancel
  // button survives the redraw) and draws the new state.
  QPushButton* secondCancel = buttons[1];
  // One update covers three changes: the first row turns from spinner to bar, the middle row
  // leaves and a new row joins at the end. The long title moves up to index 1, and the new row is
  // found at index 2.
  rows[0].fraction = 0.25;
  rows.erase(rows.begin() + 1);
  rows.push_back(ProgressRow{UUID::random(), "Extract Archive", "Items: 1", std::nullopt});
  panel.updatePanel(rows);
  testing::processPendingEvents();
  // Outside a running event loop Qt does not carry out deleteLater() during ordinary event
  // processing. Without this call the dropped row would still be among the panel's children below.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(inRowOrder<QWidget>(panel, "progress.row").size(), 3u);
  EXPECT_EQ(panel.findChildren<QWidget*>("progress.row").size(), 3u) << "a dropped row is deleted";
  // Only the pointer's value is compared. The button was deleted with its row, so secondCancel
  // must not be dereferenced from here on.
  EXPECT_FALSE(panel.findChildren<QPushButton*>("common.cancel").contains(secondCancel));
  const auto updatedBars = inRowOrder<QProgressBar>(panel, "progress.bar");
  const auto updatedSpinners = inRowOrder<QWidget>(panel, "progress.spinner");
  EXPECT_TRUE(updatedBars[0]->isVisibleTo(&panel));
  EXPECT_EQ(updatedBars[0]->value(), 250);
  EXPECT_FALSE(updatedSpinners[0]->isVisibleTo(&panel));
  EXPECT_TRUE(updatedSpinners[2]->isVisibleTo(&panel));
  EXPECT_EQ(inRowOrder<QLabel>(panel, "progress.title")[2]->text(), "Extract Archive");
  // The same address as before shows that the first row kept its button instead of getting a new
  // one.
  EXPECT_EQ(inRowOrder<QPushButton>(panel, "common.cancel")[0], buttons[0]);
}

TEST(ProgressPanelTest, TitlesArePlainOneLineAndElidedWithinTheWidth) {
  ProgressPanel panel;
  const std::string markup = "<b>&amp; x</b> & y";
  panel.showPanel({ProgressRow{UUID::random(), markup, "Items: 1", std::nullopt},
                   ProgressRow{UUID::random(), longTitle(), longTitle(), 0.5}},
                  nullptr);
  testing::processPendingEvents();
  const auto titles = inRowOrder<QLabel>(panel, "progress.title");
  const auto details = inRowOrder<QLabel>(panel, "progress.detail");
  ASSERT_EQ(titles.size(), 2u);

  EXPECT_EQ(titles[0]->textFormat(), Qt::PlainText);
  // The markup comes back character for character: tags and entities are text to show, not
  // formatting.
  EXPECT_EQ(titles[0]->text().toStdString(), markup);

  // The same long text serves as title and as detail, so one set of checks covers both labels.
  for (QLabel* label : {titles[1], details[1]}) {
    SCOPED_TRACE(label->objectName().toStdString());
    const QString shown = label->text();
    EXPECT_EQ(label->textFormat(), Qt::PlainText);
    EXPECT_FALSE(shown.contains('\n') || shown.contains('\r'));
    // The direction marks stay in the shown text; only the line breaks are taken out.
    EXPECT_TRUE(shown.startsWith("<b>&amp; \u200F\u202Eevil")) << shown.toStdString();
    // U+2026 is the ellipsis: the text is cut at its end, so its beginning stays readable.
    EXPECT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
    // Measured with the label's own font. The shortened text has to fit by itself, or the label
    // would clip it and hide the ellipsis.
    EXPECT_LE(label->fontMetrics().horizontalAdvance(shown), label->width());
    // A label's position is relative to its parent, so it is mapped to the panel before it is
    // compared with the panel's margins.
    const QRect inPanel(label->mapTo(&panel, QPoint()), label->size());
    EXPECT_LE(inPanel.right(), ProgressPanel::margin + ProgressPanel::contentWidth);
  }
  EXPECT_EQ(panel.width(), ProgressPanel::contentWidth + 2 * ProgressPanel::margin);
  EXPECT_LE(titles[1]->height(), 2 * titles[0]->height()) << "the title stays on one line";
}

TEST(ProgressPanelTest, CancelReachesThePresentersCallbackAndTheRowStays) {
  L10n::ScopedTestMode texts;
  auto clock = std::make_shared<ManualScheduler>();
  auto panel = std::make_shared<ProgressPanel>();
  ProgressPresenter presenter(clock, panel);
  std::vector<UUID> asked;
  presenter.setOnCancel([&asked](const UUID& id) { asked.push_back(id); });
  const UUID first = UUID::random(), second = UUID::random();
  presenter.operationStarted(first, "image.resize", 3, {});
  presenter.operationStarted(second, "video.convert", 1, "holiday.mov");
  // Both operations started at the same moment of the manual clock, which has not moved yet, so
  // the reveal is still due.
  EXPECT_FALSE(panel->isVisible());
  clock->advance(ProgressPresenter::revealDelay);
  testing::processPendingEvents();
  ASSERT_TRUE(panel->isVisible());

  auto buttons = inRowOrder<QPushButton>(*panel, "common.cancel");
  ASSERT_EQ(buttons.size(), 2u);
  EXPECT_EQ(buttons[1]->accessibleName(), "progress.cancel %@(action.video.convert)");
  // click() runs the handlers before it returns, so the callback's effect can be checked at once.
  // The events processed afterwards give a wrong removal of the row the chance to show up.
  buttons[1]->click();
  EXPECT_EQ(asked, std::vector<UUID>{second});
  testing::processPendingEvents();
  EXPECT_EQ(inRowOrder<QWidget>(*panel, "progress.row").size(), 2u);

  // The operation ends from inside the press, as a coordinator that stops at
  // once would report it: the row goes and nothing is left dangling.
  presenter.setOnCancel([&presenter](const UUID& id) { presenter.operationFinished(id); });
  // The button found before the first press is still valid, because that press left its row in
  // place.
  buttons[1]->click();
  testing::processPendingEvents();
  EXPECT_EQ(inRowOrder<QWidget>(*panel, "progress.row").size(), 1u);
  EXPECT_TRUE(panel->isVisible());
  // The last row hides the panel directly, with no events to process in between.
  presenter.operationFinished(first);
  EXPECT_FALSE(panel->isVisible());
}

// The panel stays up for as long as the work runs: it keeps to the bottom
// right corner, clear of the top of the screen (where a maximised window has
// its title, menu and close buttons) and of the toasts' lane.
TEST(ProgressPanelTest, SitsInTheBottomRightCornerClearOfWindowButtonsAndToasts) {
  // How far down a maximised window's title bar and its buttons reach.
  constexpr int kTitleBar = 48;
  struct Case {
    const char* name;
    std::optional<QRect> area;
    QSize size;
    std::optional<QPoint> origin;  // none: lifted above the toasts' lane
  };
  // The origin leaves 16 pixels to the right and below. On a 1920 by 1080 screen a panel of 316 by
  // 120 starts at x = 1920 - 16 - 316 = 1588 and y = 1080 - 16 - 120 = 944. Screens that do not
  // start at 0, 0 shift the result, even to negative coordinates.
  const std::vector<Case> cases = {
      {"one screen", QRect(0, 0, 1920, 1080), QSize(316, 120), QPoint(1588, 1080 - 136)},
      {"below a top bar", QRect(0, 32, 1920, 1048), QSize(316, 120), QPoint(1588, 32 + 1048 - 136)},
      {"a second screen to the right", QRect(1920, 0, 2560, 1440), QSize(316, 80), QPoint(1920 + 2560 - 332, 1344)},
      {"a screen left of and above the primary", QRect(-1280, -1024, 1280, 1024), QSize(316, 80), QPoint(-332, -96)},
      {"no screen", std::nullopt, QSize(316, 80), QPoint(1440 - 332, 900 - 96)},
      {"a narrow screen, one row below the toasts", QRect(0, 0, 1024, 768), QSize(316, 72), QPoint(692, 768 - 88)},
      {"a narrow screen, many rows", QRect(0, 0, 1024, 768), QSize(316, 300), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QPoint origin = progressPanelOrigin(c.area, c.size);
    // Without a screen the placement is expected to assume 1440 by 900, so the general rules below
    // are checked against that area.
    const QRect area = c.area.value_or(QRect(0, 0, 1440, 900));
    const QRect placed(origin, c.size);
    if (c.origin) EXPECT_EQ(origin, *c.origin);
    // QRect::right() is the last column inside, one less than left plus width. Both sides have
    // that offset, so it cancels out: 1588 + 316 - 1 = 1903 = 1919 - 16.
    EXPECT_EQ(placed.right(), area.right() - 16);
    EXPECT_TRUE(area.contains(placed));
    EXPECT_GE(placed.top(), area.top() + kTitleBar) << "over a maximised window's buttons";
    // In the case without a fixed origin, this and the checks above are what pins the position
    // down.
    EXPECT_FALSE(placed.intersects(toastLane(area))) << "over the toasts";
  }

  ProgressPanel panel;
  panel.showPanel({ProgressRow{UUID::random(), "Compress Image", "Items: 4", std::nullopt}}, nullptr);
  testing::processPendingEvents();
  const auto area = progressPanelScreenArea();
  ASSERT_TRUE(area.has_value()) << "the offscreen platform has a screen";
  EXPECT_EQ(panel.pos(), progressPanelOrigin(area, panel.size()));
  const int oneRowHeight = panel.height();
  // A taller panel needs a new origin. If it kept the old one, it would grow downwards past the
  // bottom of the screen.
  panel.updatePanel(threeRows());
  testing::processPendingEvents();
  EXPECT_GT(panel.height(), oneRowHeight);
  EXPECT_EQ(panel.pos(), progressPanelOrigin(area, panel.size()));
}

TEST(ProgressPanelTest, Screenshots) {
  ProgressPanel panel;
  panel.showPanel(threeRows(), nullptr);
  testing::processPendingEvents();
  // Only the number of saved pictures is checked, not what they show.
  const auto paths = testing::saveScreenshots(panel, "progress-panel");
  EXPECT_EQ(paths.size(), 2);
}

// A small screen drawn whole: a maximised window with its buttons at the top
// right, a toast where toasts go and the panel of one file where it goes.
class ScreenScene final : public QWidget {
 public:
  // Keeps references, so the panel and the toast must outlive the scene.
  ScreenScene(ProgressPanel& panel, ToastPanel& toast) : panel_(panel), toast_(toast) { setFixedSize(1024, 600); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Base));
    const QRect titleBar(0, 0, width(), 46);
    painter.fillRect(titleBar, palette().color(QPalette::Button));
    painter.setPen(palette().color(QPalette::ButtonText));
    painter.drawText(titleBar, Qt::AlignCenter, QStringLiteral("Files (maximised)"));
    // Drawn from the right: with a width of 1024 the circles start at x = 988, 954 and 920, each
    // 20 wide.
    for (int i = 0; i < 3; ++i) painter.drawEllipse(QRect(width() - 36 - 34 * i, 13, 20, 20));
    // The scene starts at 0, 0, so origins computed for this area can be used as painter
    // coordinates without a shift.
    const QRect area = rect();
    painter.drawPixmap(toastOrigin(toast_.size(), area), toast_.grab());
    painter.drawPixmap(progressPanelOrigin(area, panel_.size()), panel_.grab());
  }

 private:
  ProgressPanel& panel_;
  ToastPanel& toast_;
};

TEST(ProgressPanelTest, ScreenshotOfTheScreenWithAToast) {
  ProgressPresenter::Entry entry{.id = UUID::random(), .actionID = "video.convert", .itemCount = 1};
  entry.itemName = "Holiday in the mountains.mov";
  ProgressPanel panel;
  // The row comes from a presenter entry, so its title and detail are built as for a real
  // operation.
  panel.showPanel({entry.row()}, nullptr);
  ToastPanel toast;
  toast.showToast(ToastContent{"Moved 3 items to “Backup”", std::nullopt, "checkmark.circle", false}, nullptr);
  // Lets both widgets reach their final size first, since the scene uses size() to place them.
  testing::processPendingEvents();
  ScreenScene scene(panel, toast);
  EXPECT_EQ(testing::saveScreenshots(scene, "progress-panel-on-screen").size(), 2);
}

}  // namespace
}  // namespace palvex
