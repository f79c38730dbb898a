// The merge-order panel, asked from a request thread through the live panels.

#include <gtest/gtest.h>

#include <QDialog>
#include <QListView>
#include <QPushButton>
#include <QScreen>
#include <QTest>

#include "palvex/core/l10n/L10n.hpp"
#include "palvex/feedback/widgets/LivePanels.hpp"
#include "palvex/testing/PromptRequest.hpp"
#include "palvex/testing/WidgetTesting.hpp"
#include "palvex/windows/mergeorder/widgets/MergeOrderWindow.hpp"

namespace palvex {
namespace {

using testing::child;
using testing::noWindowNamed;
using testing::waitForWindow;
using Request = testing::PromptRequest<std::optional<std::vector<FileURL>>>;

// Takes the names as plain bytes, so a test can also pass one that is not valid UTF-8.
std::vector<FileURL> clips(std::vector<std::string> names) {
  std::vector<FileURL> urls;
  for (const auto& name : names) urls.push_back(FileURL::path("/media/" + name));
  return urls;
}

class MergeOrderWindowTest : public ::testing::Test {
 protected:
  // While this object lives, texts come out as their keys with the arguments attached, which is
  // why the Start button is expected to read "merge.start %lld(4)". It is declared before `panels`
  // and so outlives them.
  L10n::ScopedTestMode keys;
  LivePanels panels{[] {
    LivePanels::Options options;
    options.openMergeOrder = [](const auto& prompt, const std::vector<FileURL>& urls, const std::string& title) {
      openMergeOrderPrompt(prompt, urls, title);
    };
    return options;
  }()};

  // The lambda copies the list and the title, since it can still be running on the request thread
  // after this method has returned and its parameters are gone.
  Request ask(std::vector<FileURL> urls, std::string title = "Merge Videos") {
    return Request([this, urls, title](std::stop_token stop) { return panels.promptOrder(urls, title, stop); });
  }
};

void clickRow(QListView* list, int row) {
  // An item view takes its mouse events on the viewport, and visualRect is given in the viewport's
  // coordinates. The row has to be scrolled into view for the click to land on it.
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(list->model()->index(row, 0)).center());
}

// Reads the names from the list's item model, so it sees the rows the view is given and not the
// order the merge model holds.
QStringList shownNames(QListView* list) {
  QStringList names;
  for (int row = 0; row < list->model()->rowCount(); ++row) names << list->model()->index(row, 0).data().toString();
  return names;
}

TEST_F(MergeOrderWindowTest, RowsMoveByTheArrowsAndStartAnswersTheOrderShown) {
  const auto files = clips({"a.mp4", "b.mp4", "c.mp4", "d.mp4"});
  auto request = ask(files, "Merge <b>Videos</b> & more");
  auto* panel = waitForWindow<QDialog>("merge");
  ASSERT_TRUE(panel);
  EXPECT_EQ(panel->windowTitle(), "Merge <b>Videos</b> & more");
  auto* list = child<QListView>(panel, "merge.list");
  auto* up = child<QPushButton>(panel, "merge.moveUp");
  auto* down = child<QPushButton>(panel, "merge.moveDown");
  EXPECT_EQ(child<QPushButton>(panel, "merge.start")->text(), "merge.start %lld(4)");
  EXPECT_TRUE(list->selectionModel()->selectedRows().isEmpty());
  EXPECT_FALSE(up->isEnabled());
  EXPECT_FALSE(down->isEnabled());

  clickRow(list, 0);
  // The arrows depend on there being a selection, not on its row, so up is enabled on the first
  // row too and its click simply has no effect.
  EXPECT_TRUE(up->isEnabled());
  up->click();  // the first row does not move up
  EXPECT_EQ(shownNames(list), (QStringList{"a.mp4", "b.mp4", "c.mp4", "d.mp4"}));
  down->click();
  EXPECT_EQ(shownNames(list), (QStringList{"b.mp4", "a.mp4", "c.mp4", "d.mp4"}));
  EXPECT_EQ(list->selectionModel()->selectedRows().value(0).row(), 1);  // the selection follows its file

  clickRow(list, 3);
  // From row 3 the target is 4, which equals the row count and is refused.
  down->click();  // the last row does not move down, nor wrap
  EXPECT_EQ(shownNames(list), (QStringList{"b.mp4", "a.mp4", "c.mp4", "d.mp4"}));

  // The list leaves Return to the dialog, which clicks its default button, Start. The answer must
  // then match the rows last shown.
  QTest::keyClick(list, Qt::Key_Return);
  EXPECT_EQ(request.wait(), clips({"b.mp4", "a.mp4", "c.mp4", "d.mp4"}));
  EXPECT_TRUE(noWindowNamed("merge"));
}

TEST_F(MergeOrderWindowTest, ADroppedRowMovesWhereTheListViewPutsIt) {
  auto request = ask(clips({"1.mp4", "2.mp4", "3.mp4", "4.mp4"}));
  auto* panel = waitForWindow<QDialog>("merge");
  ASSERT_TRUE(panel);
  auto* list = child<QListView>(panel, "merge.list");
  EXPECT_EQ(list->dragDropMode(), QAbstractItemView::InternalMove);
  QAbstractItemModel* rows = list->model();
  EXPECT_TRUE(rows->flags(rows->index(2, 0)) & Qt::ItemIsDragEnabled);
  // The invalid index stands for the space between the rows, where a dragged row is inserted.
  EXPECT_TRUE(rows->flags({}) & Qt::ItemIsDropEnabled);
  // What the list view asks of its model when a row is dropped.
  EXPECT_TRUE(rows->moveRow({}, 2, {}, 0));
  EXPECT_EQ(shownNames(list), (QStringList{"3.mp4", "1.mp4", "2.mp4", "4.mp4"}));
  // The destination is counted before the row is taken out, so 4 means after the last of the four
  // rows. With 3 the file would end up second to last.
  EXPECT_TRUE(rows->moveRow({}, 0, {}, 4));
  EXPECT_EQ(shownNames(list), (QStringList{"1.mp4", "2.mp4", "4.mp4", "3.mp4"}));
  EXPECT_FALSE(rows->moveRow({}, 1, {}, 2));  // onto itself: nothing to move
  child<QPushButton>(panel, "merge.start")->click();
  EXPECT_EQ(request.wait(), clips({"1.mp4", "2.mp4", "4.mp4", "3.mp4"}));
}

TEST_F(MergeOrderWindowTest, OutsideNamesStayOnOneLineAndManyFilesAllCome) {
  // The first name has a line break and markup, the third holds a byte that is not valid UTF-8 and
  // the last is 404 characters long.
  std::vector<std::string> names = {"line\nbreak <b>&amp;.mp4",
                                    "\xE2\x80\x8F"
                                    "rtl.mp4",
                                    "bad\xFF"
                                    "name.mp4",
                                    std::string(400, 'x') + ".mp4"};
  // Together with the 4 names above this makes 500 rows.
  for (int i = 0; i < 496; ++i) names.push_back("clip " + std::to_string(i) + ".mp4");
  auto request = ask(clips(names));
  auto* panel = waitForWindow<QDialog>("merge");
  ASSERT_TRUE(panel);
  auto* list = child<QListView>(panel, "merge.list");
  EXPECT_EQ(list->model()->rowCount(), 500);
  EXPECT_EQ(list->textElideMode(), Qt::ElideMiddle);
  for (int row = 0; row < 4; ++row) {
    const QString shown = list->model()->index(row, 0).data().toString();
    EXPECT_FALSE(shown.contains(QLatin1Char('\n'))) << shown.toStdString();
  }
  // The invalid byte is shown as the replacement character. This affects the display only, as the
  // answer below must still hold the original byte.
  EXPECT_TRUE(list->model()->index(2, 0).data().toString().contains(QChar(0xFFFD)));
  // The very long name must be shortened in its row and not widen the panel beyond the screen.
  EXPECT_LE(panel->width(), panel->screen()->availableGeometry().width());
  child<QPushButton>(panel, "merge.start")->click();
  EXPECT_EQ(request.wait(), clips(names));  // the exact bytes, every file once
}

// Opens the panel directly, with no request thread waiting for an answer, so the test has to close
// the prompt itself.
TEST(MergeOrderScreenshots, Panel) {
  const auto prompt = std::make_shared<PendingPrompt<std::vector<FileURL>>>();
  QDialog* panel = openMergeOrderPrompt(prompt,
                                        clips({"Holiday – arrival.mp4", "Holiday – beach.mov",
                                               "Holiday – a very long name of the evening at the harbour "
                                               "with everyone.mkv",
                                               "Holiday – departure.mp4"}),
                                        "Merge Videos");
  // Selecting a row puts the highlight and the enabled arrows into the picture. The events are
  // processed before the picture is taken, so pending layout and painting are done.
  clickRow(child<QListView>(panel, "merge.list"), 1);
  testing::processPendingEvents();
  testing::saveScreenshots(*panel, "merge-order");
  prompt->closeWindow();
}

}  // namespace
}  // namespace palvex
