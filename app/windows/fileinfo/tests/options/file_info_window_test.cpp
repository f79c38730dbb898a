// The file-information panel, shown through the live panels: what it shows,
// one panel at a time, and its two buttons.

#include <cmath>

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QDateTime>
#include <QDialog>
#include <QLabel>
#include <QLocale>
#include <QMimeData>
#include <QPushButton>
#include <QScreen>
#include <QTextEdit>

#include "palvex/core/l10n/L10n.hpp"
#include "palvex/feedback/widgets/LivePanels.hpp"
#include "palvex/support/Text.hpp"
#include "palvex/testing/PromptRequest.hpp"
#include "palvex/testing/WidgetTesting.hpp"
#include "palvex/windows/fileinfo/widgets/FileInfoWindow.hpp"

namespace palvex {
namespace {

using testing::child;
using testing::processEventsUntil;
using testing::visibleTopLevels;
using testing::waitForWindow;

// Drives the information panel on real widgets: a test builds a FileInfo with item(), hands it to
// presentInfo and runs events until the panel is up. The fixture's LivePanels opens it through
// openFileInfoPanel with a reveal action that only records URLs in `revealed`, so no file manager
// starts. Texts are compared as localization keys and US-English formats, which the fixture sets
// up before each of its tests. The screenshot test goes without the fixture and opens the panel
// directly.
FileInfo item(const std::string& path) {
  FileInfo info;
  info.url = FileURL::path(path);
  info.name = info.url.lastPathComponent();
  info.kind = "Plain Text Document";
  info.path = path;
  return info;
}

class FileInfoWindowTest : public ::testing::Test {
 protected:
  // The panel formats dates with the default QLocale, so the locale is pinned here and the
  // expected texts do not depend on the machine.
  FileInfoWindowTest() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
  ~FileInfoWindowTest() override { QLocale::setDefault(QLocale::system()); }
  // Nobody waits for an information panel: the test closes the one it left.
  void TearDown() override {
    // The event round after closing lets queued work of the closed panels run while the fixture's
    // members still exist.
    for (QDialog* panel : visibleTopLevels<QDialog>("info")) panel->close();
    testing::processPendingEvents();
  }

  // While this lives, a lookup gives the key itself, with its arguments in parentheses: 12 items
  // read "info.items %lld(12)".
  L10n::ScopedTestMode keys;
  // Declared before `panels`, whose reveal action writes into it, so it is destroyed after them.
  std::vector<FileURL> revealed;
  LivePanels panels{[this] {
    LivePanels::Options options;
    options.openFileInfo = [this](const auto& shown, const FileInfo& info) {
      openFileInfoPanel(shown, info, {[this](const FileURL& url) { revealed.push_back(url); }});
    };
    return options;
  }()};

  // The one information panel, once it shows `name`.
  QDialog* panelShowing(const std::string& name) {
    QDialog* found = nullptr;
    // `found` is worked out anew in each round, so a moment with two panels, or with the previous
    // one still up, does not count as success.
    EXPECT_TRUE(processEventsUntil([&] {
      const auto shown = visibleTopLevels<QDialog>("info");
      found = shown.size() == 1 ? shown.first() : nullptr;
      return found && found->findChild<QLabel*>("info.name")->text() == QString::fromStdString(name);
    })) << "no single panel showing "
        << name;
    return found;
  }
};

TEST_F(FileInfoWindowTest, ShowsSizesDatesAndPathAndLeavesOutWhatIsMissing) {
  struct Case {
    std::string name;
    std::optional<std::int64_t> size;
    std::optional<std::int64_t> items;
    bool dates;
    QString sizeText;
  };
  // The second and third rows leave out the item count; the third has no size either and must show
  // a dash and no date rows.
  const std::vector<Case> cases = {
      {"folder", 1234567, 12, true, "1.2 MB · info.items %lld(12)"},
      {"file", 999, std::nullopt, true, "999 bytes"},
      {"no size", std::nullopt, std::nullopt, false, "—"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FileInfo info = item("/home/u/" + c.name);
    info.size = c.size;
    info.itemCount = c.items;
    if (c.dates) {
      // The two dates differ, so a modified row that showed the creation date would fail below.
      info.created = Date(std::chrono::seconds(1700000000));
      info.modified = Date(std::chrono::seconds(1760000000));
    }
    panels.presentInfo(info);
    QDialog* panel = panelShowing(c.name);
    ASSERT_TRUE(panel);
    EXPECT_EQ(panel->windowTitle(), "info.title");
    EXPECT_EQ(child<QLabel>(panel, "info.size")->text(), c.sizeText);
    // A missing date drops its whole row, so the lookup must give null rather than an empty label.
    EXPECT_EQ(panel->findChild<QLabel*>("info.created") != nullptr, c.dates);
    EXPECT_EQ(panel->findChild<QLabel*>("info.modified") != nullptr, c.dates);
    if (c.dates) {
      // The expected text is built with the same locale and local time as the panel's, so the
      // check holds in any time zone.
      EXPECT_EQ(child<QLabel>(panel, "info.modified")->text(),
                QLocale().toString(QDateTime::fromSecsSinceEpoch(1760000000), QLocale::ShortFormat));
    }
    EXPECT_EQ(child<QTextEdit>(panel, "info.path")->toPlainText(), QString::fromStdString("/home/u/" + c.name));
    EXPECT_EQ(child<QLabel>(panel, "info.kind")->text(), "Plain Text Document");
    EXPECT_FALSE(child<QLabel>(panel, "info.icon")->pixmap().isNull());
  }
}

TEST_F(FileInfoWindowTest, OnePanelAtATimeAndAClosedOneOpensAfresh) {
  panels.presentInfo(item("/tmp/first.txt"));
  QDialog* first = panelShowing("first.txt");
  ASSERT_TRUE(first);
  panels.presentInfo(item("/tmp/second.txt"));
  // panelShowing accepts a single visible panel only, so finding the second one also proves that
  // the first has gone.
  QDialog* second = panelShowing("second.txt");
  ASSERT_TRUE(second);
  first = nullptr;  // taken down
  second->close();
  // Waiting for the close to finish makes the third panel a fresh opening and not a replacement of
  // the second.
  EXPECT_TRUE(processEventsUntil([] { return visibleTopLevels<QDialog>("info").isEmpty(); }));
  panels.presentInfo(item("/tmp/third.txt"));
  EXPECT_TRUE(panelShowing("third.txt"));
}

TEST_F(FileInfoWindowTest, CopyPathCopiesTheExactBytesAndRevealLeavesThePanelOpen) {
  const std::string path = std::string("/tmp/caf\xE9 <b>&.txt");  // Latin-1: not UTF-8
  panels.presentInfo(item(path));
  // The label cannot show the lone byte E9, so the panel is looked up by the name with invalid
  // bytes replaced.
  QDialog* panel = panelShowing(lossyUTF8(FileURL::path(path).lastPathComponent()));
  ASSERT_TRUE(panel);
  // Known text goes in first, so that content left from an earlier copy cannot satisfy the checks.
  QApplication::clipboard()->setText("before");
  child<QPushButton>(panel, "info.copyPath")->click();
  const QMimeData* copied = QApplication::clipboard()->mimeData();
  ASSERT_TRUE(copied);
  // Compared as raw bytes: reading the clipboard as text would decode it and lose the E9.
  EXPECT_EQ(copied->data("text/plain").toStdString(), path);
  EXPECT_EQ(copied->data("text/uri-list").toStdString(), FileURL::path(path).string() + "\r\n");
  // The URL form must be reversible as well: parsing it gives back the same bytes.
  EXPECT_EQ(FileURL::parse(FileURL::path(path).string())->path(), path);

  child<QPushButton>(panel, "info.reveal")->click();
  EXPECT_EQ(revealed, std::vector<FileURL>{FileURL::path(path)});
  EXPECT_TRUE(panel->isVisible());
}

TEST_F(FileInfoWindowTest, OutsideTextStaysPlainOnOneLineAndThePanelWithinTheScreen) {
  FileInfo info = item("/tmp/" + std::string(400, 'n'));
  // A line break, markup, a right-to-left mark (U+200F) and 400 letters, each of which could upset
  // the layout of a label.
  info.name =
      "two\nlines <b>bold</b> \xE2\x80\x8F"
      "rtl " +
      std::string(400, 'n');
  info.kind = "<i>kind</i>";
  panels.presentInfo(info);
  QDialog* panel = nullptr;
  // Taken by object name alone, because panelShowing compares the whole name and this one is
  // shortened.
  ASSERT_TRUE(processEventsUntil([&] { return (panel = visibleTopLevels<QDialog>("info").value(0)) != nullptr; }));
  auto* name = child<QLabel>(panel, "info.name");
  EXPECT_EQ(name->textFormat(), Qt::PlainText);
  EXPECT_FALSE(name->text().contains(QLatin1Char('\n')));
  EXPECT_TRUE(name->text().contains(QChar(0x2026)));  // shortened
  EXPECT_EQ(child<QLabel>(panel, "info.kind")->textFormat(), Qt::PlainText);
  // The long path is shown whole, wrapped, and copying it gives all of it.
  auto* path = child<QTextEdit>(panel, "info.path");
  EXPECT_EQ(path->toPlainText(), QString::fromStdString("/tmp/" + std::string(400, 'n')));
  // The 2 matches the spare pixels that pathText adds to the height of its lines.
  EXPECT_LE(path->height(), std::ceil(3 * QFontMetricsF(path->font()).lineSpacing()) + 2);  // three lines at most
  // Copying from the field itself shows that wrapping puts no line breaks into the copied text.
  path->selectAll();
  path->copy();
  EXPECT_EQ(QApplication::clipboard()->text(), QString::fromStdString("/tmp/" + std::string(400, 'n')));
  EXPECT_LE(panel->width(), panel->screen()->availableGeometry().width());
  EXPECT_LE(panel->width(), 400);
  panel->close();
}

TEST(FileInfoScreenshots, Panel) {
  FileInfo info = item("/home/user/Documents/Reports/Quarterly summary 2026.pdf");
  info.kind = "PDF document";
  info.size = 2480311;
  info.created = Date(std::chrono::seconds(1765000000));
  info.modified = Date(std::chrono::seconds(1765900000));
  // The prompt is held here in place of LivePanels, and its closeWindow at the end takes the panel
  // down.
  const auto shown = std::make_shared<PendingPrompt<bool>>();
  QDialog* panel = openFileInfoPanel(shown, info);
  testing::processPendingEvents();
  testing::saveScreenshots(*panel, "file-info");
  shown->closeWindow();
}

}  // namespace
}  // namespace palvex
