// The batch-rename window asked from a request thread through the live host
// panels and driven with the keyboard on the (offscreen) main thread; and the
// whole path from the rename action to renamed files.

#include <gtest/gtest.h>

#include <future>
#include <set>
#include <thread>

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>

#include "palvex/core/l10n/L10n.hpp"
#include "palvex/executors/transfer/BatchRenameExecutor.hpp"
#include "palvex/feedback/widgets/LivePanels.hpp"
#include "palvex/services/ai/SmartRenameError.hpp"
#include "palvex/testing/ExecutorDoubles.hpp"
#include "palvex/testing/PromptRequest.hpp"
#include "palvex/testing/TestEnvironment.hpp"
#include "palvex/testing/WidgetTesting.hpp"
#include "palvex/windows/batchrename/widgets/BatchRenameWindow.hpp"

namespace palvex {
namespace {

using testing::child;
using testing::processEventsUntil;
using testing::visibleTopLevels;
using Answer = std::optional<RenameTransaction>;

// One request thread waiting for the window; the test thread is the main thread.
struct Request : testing::PromptRequest<Answer> {
  // The request thread runs the lambda, so it holds its own copies of the urls and the mode. The
  // panels are taken by reference and must outlive the request.
  Request(LivePanels& panels, std::vector<FileURL> urls, RenameMode mode)
      : PromptRequest([&panels, urls, mode](std::stop_token stop) { return panels.runBatchRename(urls, mode, stop); }) {
  }
};

// The name must match the object name that openBatchRenameWindow gives its dialog. The test with
// two prompts passes the first dialog as other, because it needs the second one and both carry the
// same name.
QDialog* waitForWindow(QDialog* other = nullptr) { return testing::waitForWindow<QDialog>("rename.batch", other); }

// The disk is a set of paths, so a test can delete or add a file between two key presses without
// touching real files.
class BatchRenameWindowTest : public ::testing::Test {
 protected:
  // With test mode on, texts come out as their keys with arguments in brackets, which is why the
  // tests expect strings such as "rename.execute %lld(3)".
  L10n::ScopedTestMode keys;
  std::set<std::string> disk{"/d/a.txt", "/d/b.txt", "/d/c.txt"};
  // Left empty unless a test sets it, and an empty function stands for a missing naming service.
  // Set it before making a Request: the hook below copies it when the window opens, so a later
  // change does not reach that window.
  SmartRenameFunction suggest;
  std::function<void()> openSettings;
  int settingsOpened = 0;
  LivePanels panels{[this] {
    LivePanels::Options options;
    // Runs for each window that opens and reads the fixture's members at that moment, so one
    // LivePanels serves tests with different services and settings hooks.
    options.openBatchRename = [this](const auto& prompt, const auto& urls, RenameMode mode) {
      BatchRenameWindowDependencies dependencies;
      // Looks the path up in the live set on each call, so a changed disk shows as soon as the
      // model asks again.
      dependencies.model.exists = [this](const FileURL& url) { return disk.count(url.path()) > 0; };
      dependencies.model.dates = [](const FileURL&) { return RenameFileDates{}; };
      dependencies.model.suggest = suggest;
      dependencies.openSettings = openSettings;
      openBatchRenameWindow(prompt, urls, mode, dependencies);
    };
    return options;
  }()};
  const std::vector<FileURL> urls{FileURL::path("/d/a.txt"), FileURL::path("/d/b.txt"), FileURL::path("/d/c.txt")};

  // Gives the last path components alone, in step order. A test that cares about the folder has to
  // compare the whole path instead.
  static std::vector<std::string> destinations(const RenameTransaction& transaction) {
    std::vector<std::string> names;
    for (const auto& step : transaction.steps()) names.push_back(step.destination.lastPathComponent());
    return names;
  }
};

// Follows the shortest way to an answer: type a prefix, look at the preview, press Return in the
// field.
TEST_F(BatchRenameWindowTest, TypingAndReturnAnswerTheTransaction) {
  Request request(panels, urls, RenameMode::prefix);
  QDialog* window = waitForWindow();
  ASSERT_TRUE(window);
  EXPECT_FALSE(window->windowFlags() & Qt::WindowStaysOnTopHint);
  auto* field = child<QLineEdit>(window, "rename.field.prefix");
  ASSERT_TRUE(field);
  // The platform may not activate the window, and an inactive window gives no widget the focus.
  // Focus is therefore demanded just when the window is active.
  EXPECT_TRUE(processEventsUntil([&] { return field->hasFocus() || !window->isActiveWindow(); }));
  auto* execute = child<QPushButton>(window, "rename.execute");
  // An empty prefix leaves the three names as they are, so there is nothing to execute yet.
  EXPECT_FALSE(execute->isEnabled());
  EXPECT_EQ(execute->text(), "rename.execute.none");
  QTest::keyClicks(field, "new-");
  EXPECT_EQ(execute->text(), "rename.execute %lld(3)");
  EXPECT_TRUE(execute->isEnabled());
  auto* table = child<QTableView>(window, "rename.preview");
  // Column 2 holds the new name and row 1 is b.txt, so "new-" gives "new-b.txt".
  EXPECT_EQ(table->model()->index(1, 2).data().toString(), "new-b.txt");
  // The field itself does not submit. Return reaches the dialog, which clicks its default button,
  // the execute button.
  QTest::keyClick(field, Qt::Key_Return);
  const Answer answer = request.wait();
  ASSERT_TRUE(answer);
  EXPECT_EQ(destinations(*answer), (std::vector<std::string>{"new-a.txt", "new-b.txt", "new-c.txt"}));
  EXPECT_TRUE(visibleTopLevels<QDialog>("rename.batch").isEmpty());
}

TEST_F(BatchRenameWindowTest, ModesSwitchTheFieldsAndProblemsShowInThePreview) {
  // Replacing "a" by "taken" turns a.txt into taken.txt, which this path makes a collision. b.txt
  // and c.txt contain no "a" and stay unchanged, so row 0 alone has the problem.
  disk.insert("/d/taken.txt");
  Request request(panels, urls, RenameMode::replace);
  QDialog* window = waitForWindow();
  ASSERT_TRUE(window);
  auto* find = child<QLineEdit>(window, "rename.field.find");
  auto* replacement = child<QLineEdit>(window, "rename.field.replacement");
  QTest::keyClicks(find, "a");
  QTest::keyClicks(replacement, "taken");
  auto* table = child<QTableView>(window, "rename.preview");
  // Column 3 is the note. One row with a problem is enough to disable the button for the batch.
  EXPECT_EQ(table->model()->index(0, 3).data().toString(), "rename.problem.existsOnDisk");
  EXPECT_FALSE(child<QPushButton>(window, "rename.execute")->isEnabled());

  QTest::mouseClick(child<QAbstractButton>(window, "rename.mode.regex"), Qt::LeftButton);
  auto* pattern = child<QLineEdit>(window, "rename.field.pattern");
  EXPECT_TRUE(pattern->isVisible());
  EXPECT_TRUE(pattern->hasFocus() || !window->isActiveWindow());
  // A lone opening bracket starts a group that is not closed, so the pattern does not compile.
  QTest::keyClicks(pattern, "(");
  EXPECT_TRUE(child<QLabel>(window, "rename.regex.invalid")->isVisible());
  // Return with the button disabled does nothing.
  QTest::keyClick(pattern, Qt::Key_Return);
  // The condition is false throughout and the time is zero, so this just lets queued events run. A
  // wrongly given answer would have its chance to arrive before the next check.
  processEventsUntil([] { return false; }, std::chrono::milliseconds(0));
  EXPECT_FALSE(request.answered());

  QTest::mouseClick(child<QAbstractButton>(window, "rename.mode.sequence"), Qt::LeftButton);
  // With no base name typed, the file's own stem is kept and the number added: c.txt is the third
  // file, so it becomes c_03.txt.
  EXPECT_EQ(table->model()->index(2, 2).data().toString(), "c_03.txt");
  // A file deleted meanwhile shows at the next edit, and blocks.
  disk.erase("/d/b.txt");
  // Erasing the path tells the model nothing. The typed letter makes it compute the preview again,
  // and that is when b.txt is found missing.
  QTest::keyClicks(child<QLineEdit>(window, "rename.field.baseName"), "x");
  EXPECT_EQ(table->model()->index(1, 3).data().toString(), "rename.problem.sourceMissing");
  EXPECT_FALSE(child<QPushButton>(window, "rename.execute")->isEnabled());
  // Escape rejects the dialog, and a rejected dialog answers with no transaction.
  QTest::keyClick(window, Qt::Key_Escape);
  EXPECT_EQ(request.wait(), std::nullopt);
}

TEST_F(BatchRenameWindowTest, SmartNamesComeFromTheServiceAndCanBeEdited) {
  // The line break in the requirement must reach the service intact. The names come back without
  // extensions, and the third equals the old stem of c.txt, so that file stays unchanged.
  suggest = [](const std::vector<FileURL>&, const std::string& requirement, std::stop_token) {
    EXPECT_EQ(requirement, "short\nnames");
    return std::vector<std::string>{"<b>sea", "sky", "c"};
  };
  Request request(panels, urls, RenameMode::smart);
  QDialog* window = waitForWindow();
  ASSERT_TRUE(window);
  // The picker has no segment for smart mode, so none may look chosen.
  for (const char* mode : {"rename.mode.replace", "rename.mode.regex"}) {
    EXPECT_FALSE(child<QAbstractButton>(window, mode)->isChecked()) << mode;
  }
  auto* table = child<QTableView>(window, "rename.preview");
  EXPECT_EQ(table->model()->index(0, 2).data().toString(), QStringLiteral("…"));
  auto* requirement = child<QPlainTextEdit>(window, "rename.smart.requirement");
  EXPECT_TRUE(requirement->hasFocus() || !window->isActiveWindow());
  requirement->setPlainText("short\nnames");
  QTest::mouseClick(child<QPushButton>(window, "rename.smart.generate"), Qt::LeftButton);
  auto* execute = child<QPushButton>(window, "rename.execute");
  // The names do not arrive within the click, so events must run until the button becomes enabled.
  ASSERT_TRUE(processEventsUntil([&] { return execute->isEnabled(); }));
  // Two files change, as "c" gives c.txt its old name back. The status line below counts the files
  // that got a suggestion, which is 3.
  EXPECT_EQ(execute->text(), "rename.execute %lld(2)");
  EXPECT_EQ(child<QLabel>(window, "rename.smart.status")->text(), "rename.smart.status.done %lld(3)");
  EXPECT_EQ(table->model()->index(0, 2).data().toString(), "<b>sea.txt");
  EXPECT_TRUE(table->model()->flags(table->model()->index(0, 2)) & Qt::ItemIsEditable);
  // Goes through the model as the table's editor would, with Qt's default edit role. C.TXT in row
  // 1 differs from c.txt in row 2 by case alone and still counts as a duplicate.
  table->model()->setData(table->model()->index(1, 2), "C.TXT");
  EXPECT_EQ(table->model()->index(1, 3).data().toString(), "rename.problem.duplicateInBatch");
  EXPECT_FALSE(execute->isEnabled());
  // Giving b.txt its own name again removes the clash and makes the row unchanged. The transaction
  // leaves out unchanged files, so one step remains.
  table->model()->setData(table->model()->index(1, 2), "b.txt");
  QTest::mouseClick(execute, Qt::LeftButton);
  const Answer answer = request.wait();
  ASSERT_TRUE(answer);
  EXPECT_EQ(destinations(*answer), (std::vector<std::string>{"<b>sea.txt"}));
}

TEST_F(BatchRenameWindowTest, WithoutTheServiceSmartRenameSaysItIsUnavailable) {
  struct Case {
    const char* name;
    bool settingsHook;
  };
  // Both cases fail in the same way and differ in whether there is a settings page to offer. Each
  // pass closes its window and waits for the answer, so the next request does not replace a
  // pending one.
  for (const Case c : {Case{"settings hook set", true}, Case{"no settings hook", false}}) {
    SCOPED_TRACE(c.name);
    // Has to be set before the request, since the window gets its copy of the hook when it opens.
    openSettings = c.settingsHook ? std::function<void()>([this] { ++settingsOpened; }) : nullptr;
    settingsOpened = 0;
    Request request(panels, urls, RenameMode::smart);
    QDialog* window = waitForWindow();
    ASSERT_TRUE(window);
    // No suggest function is set, so the failure comes at once and the status can be read without
    // running events.
    QTest::mouseClick(child<QPushButton>(window, "rename.smart.generate"), Qt::LeftButton);
    auto* status = child<QLabel>(window, "rename.smart.status");
    EXPECT_EQ(status->text(), "rename.smart.unavailable");
    // The button exists in both cases and is merely hidden without a hook, so it is looked up
    // first and its visibility compared.
    auto* settings = child<QPushButton>(window, "ai.notConfigured.configure");
    EXPECT_EQ(settings->isVisible(), c.settingsHook);
    if (c.settingsHook) {
      QTest::mouseClick(settings, Qt::LeftButton);
      EXPECT_EQ(settingsOpened, 1);
    }
    // Opening the settings must not close the window or answer the prompt.
    EXPECT_TRUE(window->isVisible());
    window->close();
    EXPECT_EQ(request.wait(), std::nullopt);
  }
}

TEST_F(BatchRenameWindowTest, ANewerPromptOrAStopEndsTheOlderWithNone) {
  Request first(panels, urls, RenameMode::replace);
  QDialog* firstWindow = waitForWindow();
  ASSERT_TRUE(firstWindow);
  Request second(panels, urls, RenameMode::prefix);
  // The first request is not stopped or closed by the test. It ends because the second takes its
  // place.
  EXPECT_EQ(first.wait(), std::nullopt);
  QDialog* secondWindow = waitForWindow(firstWindow);
  ASSERT_TRUE(secondWindow);
  // The answer can arrive before the old window has gone from the screen, so the test waits for
  // the window count and does not check it once.
  EXPECT_TRUE(processEventsUntil([&] { return visibleTopLevels<QDialog>("rename.batch").size() == 1; }));
  second.stop.request_stop();
  EXPECT_EQ(second.wait(), std::nullopt);
  EXPECT_TRUE(processEventsUntil([&] { return visibleTopLevels<QDialog>("rename.batch").isEmpty(); }));
  // Stopped before its window was built: none is ever shown.
  Request third(panels, urls, RenameMode::replace);
  // The test runs no events between making the request and stopping it, so the main thread has had
  // no turn in which to build the window.
  third.stop.request_stop();
  EXPECT_EQ(third.wait(), std::nullopt);
  // Runs what is still queued. A window built late, after the answer, would show up here.
  testing::processPendingEvents();
  EXPECT_TRUE(visibleTopLevels<QDialog>("rename.batch").isEmpty());
}

TEST_F(BatchRenameWindowTest, OutsideNamesStayPlainOnOneLineAndTheWindowFitsTheScreen) {
  // Longer than the 255 limit for displayed names, and wide enough to stretch the window if the
  // layout followed its text.
  const std::string longName(400, 'n');
  // In order: a line break, a right-to-left mark, the long name, markup with an entity, and a byte
  // that is not valid UTF-8.
  const std::vector<std::string> names{"line\nbreak.txt",
                                       "\xe2\x80\x8f"
                                       "rtl.txt",
                                       longName + ".txt", "<b>&amp;<i>.txt", "bad\xff.txt"};
  std::vector<FileURL> odd;
  for (const std::string& name : names) {
    odd.push_back(FileURL::path("/d/" + name));
    // Without these entries the rows would be reported as missing sources.
    disk.insert("/d/" + name);
  }
  Request request(panels, odd, RenameMode::suffix);
  QDialog* window = waitForWindow();
  ASSERT_TRUE(window);
  auto* table = child<QTableView>(window, "rename.preview");
  // The line break becomes a space, so the name stays on one row.
  EXPECT_EQ(table->model()->index(0, 0).data().toString(), "line break.txt");
  // The single bad byte is shown as one U+FFFD, the replacement character.
  EXPECT_EQ(table->model()->index(4, 0).data().toString(), QString::fromUtf8("bad\xef\xbf\xbd.txt"));
  EXPECT_EQ(table->model()->index(3, 0).data().toString(), "<b>&amp;<i>.txt");
  EXPECT_LE(window->width(), window->screen()->availableGeometry().width());
  // The fixed content width. On failure the message prints the size hints, which tell whether the
  // table or another part forced the window wider.
  EXPECT_EQ(window->width(), 620) << window->minimumSizeHint().width() << " " << table->minimumSizeHint().width() << " "
                                  << table->sizeHint().width();
  QTest::keyClick(window, Qt::Key_Escape);
  EXPECT_EQ(request.wait(), std::nullopt);

  // A folder whose name is not UTF-8: the transaction keeps its exact bytes.
  disk.insert("/d\xff/a.txt");
  // The preview shows a cleaned text, but the rename has to find the real folder, so the 0xff byte
  // must come through unchanged.
  Request inOddFolder(panels, {FileURL::path("/d\xff/a.txt")}, RenameMode::suffix);
  window = waitForWindow();
  ASSERT_TRUE(window);
  QTest::keyClicks(child<QLineEdit>(window, "rename.field.suffix"), "_1");
  QTest::keyClick(child<QLineEdit>(window, "rename.field.suffix"), Qt::Key_Return);
  const Answer answer = inOddFolder.wait();
  ASSERT_TRUE(answer);
  ASSERT_EQ(answer->steps().size(), 1u);
  // The suffix goes before the extension, and the folder part is compared byte for byte.
  EXPECT_EQ(answer->steps()[0].destination.path(), "/d\xff/a_1.txt");
}

// In the real texts, for the eye.
TEST(BatchRenameWindowScreenshots, ModesInBothPalettes) {
  LivePanels::Options options;
  options.openBatchRename = [](const auto& prompt, const auto& urls, RenameMode mode) {
    BatchRenameWindowDependencies dependencies;
    // The photos and the notes exist, and so does taken_02.jpg, which the second picture is meant
    // to collide with.
    dependencies.model.exists = [](const FileURL& url) {
      return url.path().starts_with("/d/IMG_") || url.path() == "/d/holiday notes.txt" ||
             url.path() == "/d/taken_02.jpg";
    };
    dependencies.model.dates = [](const FileURL&) { return RenameFileDates{}; };
    // A hook that does nothing is still a hook, so the settings button appears in the last
    // picture.
    dependencies.openSettings = [] {};
    openBatchRenameWindow(prompt, urls, mode, dependencies);
  };
  LivePanels panels(options);
  std::vector<FileURL> photos;
  for (const char* name : {"IMG_2041.jpg", "IMG_2042.jpg", "IMG_2043.jpg", "holiday notes.txt"}) {
    photos.push_back(FileURL::path(std::string("/d/") + name));
  }
  Request request(panels, photos, RenameMode::replace);
  QDialog* window = waitForWindow();
  ASSERT_TRUE(window);
  QTest::keyClicks(child<QLineEdit>(window, "rename.field.find"), "IMG_");
  QTest::keyClicks(child<QLineEdit>(window, "rename.field.replacement"), "Trip ");
  testing::saveScreenshots(*window, "batch-rename");
  QTest::mouseClick(child<QAbstractButton>(window, "rename.mode.sequence"), Qt::LeftButton);
  // Numbering the second photo gives taken_02.jpg, so that row shows the problem in the picture.
  QTest::keyClicks(child<QLineEdit>(window, "rename.field.baseName"), "taken");
  testing::saveScreenshots(*window, "batch-rename-sequence-taken");
  window->close();
  EXPECT_EQ(request.wait(), std::nullopt);
  // No suggest function is given, so the click on generate leads to the unavailable message.
  Request smart(panels, photos, RenameMode::smart);
  window = waitForWindow();
  ASSERT_TRUE(window);
  QTest::mouseClick(child<QPushButton>(window, "rename.smart.generate"), Qt::LeftButton);
  testing::saveScreenshots(*window, "batch-rename-smart-unavailable");
  window->close();
  EXPECT_EQ(smart.wait(), std::nullopt);
}

// From the rename action to the disk: the action opens the window for three
// files, typing and Return rename them.
TEST(BatchRenameWindowPath, TheActionRenamesWhatTheWindowAnswers) {
  L10n::ScopedTestMode keys;
  testing::TempDir dir;
  std::vector<FileURL> files;
  for (const char* name : {"one.txt", "two.txt", "three.txt"}) {
    testing::writeFile(dir / name, name);
    files.push_back(FileURL::path((dir / name).string()));
  }
  testing::TestContext doubles;
  ExecutionContext context = doubles.context();
  LivePanels::Options options;
  options.openBatchRename = [](const auto& prompt, const auto& urls, RenameMode mode) {
    // Empty dependencies: no fake disk is put in, as the files in this test are real.
    openBatchRenameWindow(prompt, urls, mode, {});
  };
  context.panels = std::make_shared<LivePanels>(options);
  const BatchRenameExecutor executor{"rename.batch", RenameMode::replace};
  ActionRequest action;
  action.id = UUID::random();
  action.context = PalvexContext::files(files, FileKind::generic, SelectionMode::multiple);
  std::promise<void> finished;
  auto done = finished.get_future();
  // The executor blocks until the window has answered, while the window needs this thread's
  // events, so the two cannot share a thread. The worker is declared after what it captures and is
  // joined before those objects go.
  std::jthread worker([&] {
    // An exception must not leave the thread, and the promise has to be set either way or the wait
    // below would run out. A failed rename then shows in the file names.
    try {
      executor.execute(action, context, {});
    } catch (...) {
    }
    finished.set_value();
  });
  QDialog* window = waitForWindow();
  ASSERT_TRUE(window);
  QTest::keyClicks(child<QLineEdit>(window, "rename.field.find"), "t");
  QTest::keyClicks(child<QLineEdit>(window, "rename.field.replacement"), "T");
  QTest::keyClick(child<QLineEdit>(window, "rename.field.replacement"), Qt::Key_Return);
  // The window's answer comes before the renaming, so the test waits for the executor to return.
  // Polling with zero seconds keeps events running meanwhile.
  ASSERT_TRUE(processEventsUntil([&] { return done.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
  // The extension is left alone: one.txt has its only "t"s there and keeps its name. The other two
  // change in case alone, which must not count as a collision with themselves.
  EXPECT_EQ(testing::namesIn(dir.path()), (std::set<std::string>{"one.txt", "Two.txt", "Three.txt"}));
}

}  // namespace
}  // namespace palvex
