// The application's prompts, asked from request threads and answered by
// driving their windows on the (offscreen) main thread.

#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <thread>

#include <QApplication>
#include <QCheckBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTest>

#include "palvex/core/l10n/L10n.hpp"
#include "palvex/feedback/widgets/LivePanels.hpp"
#include "palvex/testing/PromptRequest.hpp"
#include "palvex/testing/TestEnvironment.hpp"
#include "palvex/testing/WidgetTesting.hpp"

namespace palvex {
namespace {

using testing::child;
using testing::processEventsUntil;
using testing::visibleTopLevels;

// Drives the application's prompts end to end: each request is asked through Request, the test
// finds its window by name, works its buttons and fields, and then compares what wait() returns.
// The fixture replaces the outside effects with recorders, so copied texts, opened links and undo
// toasts land in lists the tests read back. A window has to be up before it can be driven, and a
// request has to be waited for before its result or side effects are checked. The recorded lists
// live as long as one test, so tests that loop over cases measure or clear them per round. The
// pasteboard recorder takes a lock for writing and reading.
class RecordingPasteboard final : public PasteboardWriting {
 public:
  void write(const std::string& text) override {
    std::lock_guard lock(mutex_);
    texts_.push_back(text);
  }
  // Returns a copy made under the lock, so a caller can walk or slice it without holding the mutex
  // while later writes go on.
  std::vector<std::string> texts() const {
    std::lock_guard lock(mutex_);
    return texts_;
  }

 private:
  // Mutable because texts() is const and still has to lock.
  mutable std::mutex mutex_;
  std::vector<std::string> texts_;
};

template <typename Answer>
using Request = testing::PromptRequest<Answer>;
using testing::noWindowNamed;
using testing::waitForWindow;

// Member order matters here: panels is built from pasteboard and holds callbacks that write to
// openedLinks and undoToasts, so those come first. Members are destroyed in reverse, which means
// the callbacks' targets outlive panels.
class LivePanelsTest : public ::testing::Test {
 protected:
  // While this is in force, texts appear as their keys with the arguments in parentheses, such as
  // "conflict.title %@(a.png)", so expectations don't depend on a language.
  L10n::ScopedTestMode keys;
  std::shared_ptr<RecordingPasteboard> pasteboard = std::make_shared<RecordingPasteboard>();
  std::vector<std::string> openedLinks;
  // Each toast is kept with its undo action, so a test can run the action later as if the toast's
  // button had been pressed.
  std::vector<std::pair<ActionFeedback, UndoAction>> undoToasts;
  LivePanels panels{LivePanels::Options{
      .postToMain = {},
      .pasteboard = pasteboard,
      .showUndoToast = [this](const ActionFeedback& feedback,
                              UndoAction undo) { undoToasts.emplace_back(feedback, undo); },
      .openLink = [this](const std::string& url) { openedLinks.push_back(url); },
      .installedApplications =
          [] {
            // A fixed list instead of the machine's real applications. The chooser test relies on
            // Editor coming first, and on only Viewer matching "view".
            return std::vector<DesktopApplication>{{"org.example.Editor.desktop", "/apps/editor.desktop", "Editor"},
                                                   {"org.example.Viewer.desktop", "/apps/viewer.desktop", "Viewer"}};
          },
  }};
  LiveConflictPrompt conflicts;
};

// A destructive prompt makes Cancel its default button, so a stray Return answers false. A
// deliberate click on the confirm button still answers true.
TEST_F(LivePanelsTest, ConfirmTakesReturnOnlyWhenTheActionIsNotDestructive) {
  struct Case {
    const char* name;
    bool destructive;
    // Acts on the open box in place of the user. The keys go to the box itself, so Return reaches
    // whichever button is the default.
    std::function<void(QMessageBox*)> act;
    bool expected;
  };
  const std::vector<Case> cases = {
      {"Return, plain", false, [](QMessageBox* box) { QTest::keyClick(box, Qt::Key_Return); }, true},
      {"Return, destructive", true, [](QMessageBox* box) { QTest::keyClick(box, Qt::Key_Return); }, false},
      {"Escape", false, [](QMessageBox* box) { QTest::keyClick(box, Qt::Key_Escape); }, false},
      {"click, destructive", true, [](QMessageBox* box) { child<QPushButton>(box, "prompt.confirm.button")->click(); },
       true},
      {"Cancel", false, [](QMessageBox* box) { child<QPushButton>(box, "common.cancel")->click(); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The function reads c by reference from another thread, so each round has to wait for its
    // request before the loop moves on to the next case.
    Request<bool> request(
        [&](std::stop_token stop) { return panels.confirm("Delete?", "m", "Delete", c.destructive, stop); });
    auto* box = waitForWindow<QMessageBox>("prompt.confirm");
    ASSERT_TRUE(box);
    EXPECT_EQ(child<QPushButton>(box, "prompt.confirm.button")->text(), "Delete");
    // Only destructive rows check the default button directly. For the plain prompt, the first row
    // proves it by having Return answer true.
    if (c.destructive) {
      EXPECT_EQ(box->defaultButton(), child<QPushButton>(box, "common.cancel"));
    }
    c.act(box);
    EXPECT_EQ(request.wait(), c.expected);
    // The next round looks for a window of the same name, so one left open here could be mistaken
    // for the new prompt.
    EXPECT_TRUE(noWindowNamed("prompt.confirm"));
  }
}

// The text must come back untouched: outer spaces aren't trimmed, and "&" and "<word>" aren't read
// as a shortcut or markup.
TEST_F(LivePanelsTest, TextPromptsAnswerExactlyWhatWasTyped) {
  struct Case {
    const char* name;
    bool secret;
    QString typed;
    bool confirm;
    // Nothing means the prompt was cancelled, while an empty string is a real answer. The second
    // and third rows keep the two apart: Return on an empty field gives "", Escape after typing
    // "typed" gives nothing.
    std::optional<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"spaces kept", false, "  a b  ", true, "  a b  "},
      {"empty is an answer", false, "", true, ""},
      {"cancelled", false, "typed", false, std::nullopt},
      {"password", true, "p&ss <word>", true, "p&ss <word>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Request<std::optional<std::string>> request([&](std::stop_token stop) {
      return c.secret ? panels.promptPassword("Password", "For the archive", stop)
                      : panels.promptText("Name", "New name", "placeholder", stop);
    });
    auto* dialog = waitForWindow<QDialog>(c.secret ? "prompt.password" : "prompt.text");
    ASSERT_TRUE(dialog);
    auto* field = child<QLineEdit>(dialog, c.secret ? "prompt.password.field" : "prompt.text.field");
    ASSERT_TRUE(field);
    EXPECT_EQ(field->echoMode(), c.secret ? QLineEdit::Password : QLineEdit::Normal);
    // Also accepts a dialog that isn't the active window, because focus can't be expected there.
    // The keys below are sent straight to the field, so typing works either way.
    EXPECT_TRUE(processEventsUntil([&] { return QApplication::focusWidget() == field || !dialog->isActiveWindow(); }));
    QTest::keyClicks(field, c.typed);
    if (c.confirm) {
      QTest::keyClick(field, Qt::Key_Return);
    } else {
      QTest::keyClick(field, Qt::Key_Escape);
    }
    EXPECT_EQ(request.wait(), c.expected);
  }
}

// Covers a stop in two states: with the window already open, where it must close and answer
// nothing, and right after asking, where the answer must be false without a window.
TEST_F(LivePanelsTest, AStoppedRequestClosesItsOpenPrompt) {
  Request<std::optional<std::string>> request(
      [&](std::stop_token stop) { return panels.promptText("Name", "m", "p", stop); });
  ASSERT_TRUE(waitForWindow<QDialog>("prompt.text"));
  request.stop.request_stop();
  EXPECT_EQ(request.wait(), std::nullopt);
  EXPECT_TRUE(noWindowNamed("prompt.text"));

  // Stopped in the same turn as it asked: no window is ever shown.
  Request<bool> quick([&](std::stop_token stop) { return panels.confirm("t", "m", "c", false, stop); });
  // The test thread runs no events between the request's start and this stop, so a window can't
  // have been shown yet.
  quick.stop.request_stop();
  EXPECT_FALSE(quick.wait());
  // Gives any opening still queued for the main thread its chance to run. Without this, the check
  // below could pass simply because the window had not appeared yet.
  testing::processPendingEvents();
  EXPECT_TRUE(visibleTopLevels<QMessageBox>("prompt.confirm").isEmpty());
}

// Confirm prompts don't replace one another: both windows stay open, and answering the newer one
// leaves the older one waiting.
TEST_F(LivePanelsTest, SeveralRequestsPromptAtOnceAndAreAnsweredInAnyOrder) {
  Request<bool> first([&](std::stop_token stop) { return panels.confirm("first", "m", "Go", false, stop); });
  ASSERT_TRUE(waitForWindow<QMessageBox>("prompt.confirm"));
  Request<bool> second([&](std::stop_token stop) { return panels.confirm("second", "m", "Go", false, stop); });
  ASSERT_TRUE(processEventsUntil([] { return visibleTopLevels<QMessageBox>("prompt.confirm").size() == 2; }));
  // Both boxes carry the same object name, so the text is what tells them apart.
  for (QMessageBox* box : visibleTopLevels<QMessageBox>("prompt.confirm")) {
    if (box->text() == "second") child<QPushButton>(box, "prompt.confirm.button")->click();
  }
  EXPECT_TRUE(second.wait());
  // Exactly one box may be left, which makes first() below certain to be the first request's
  // prompt.
  ASSERT_EQ(visibleTopLevels<QMessageBox>("prompt.confirm").size(), 1);
  child<QPushButton>(visibleTopLevels<QMessageBox>("prompt.confirm").first(), "common.cancel")->click();
  EXPECT_FALSE(first.wait());
}

TEST_F(LivePanelsTest, ConflictPromptOffersApplyToAllOnlyWhenMoreItemsFollow) {
  struct Case {
    const char* name;
    // How many items follow the current one. At 0 there is nothing to apply an answer to, so no
    // check box is offered; from 1 on there is.
    std::int64_t remaining;
    bool tick;
    const char* button;
    // The flag goes with the tick except on cancel: the last row ticks the box and presses Cancel,
    // and the answer still carries false.
    ConflictAnswer expected;
  };
  const std::vector<Case> cases = {
      {"last item, keep both", 0, false, "conflict.keepBoth", {ConflictDecision::keepBoth, false}},
      {"three more, replace all", 3, true, "conflict.replace", {ConflictDecision::replace, true}},
      {"three more, keep both once", 3, false, "conflict.keepBoth", {ConflictDecision::keepBoth, false}},
      {"ticked, then cancelled", 3, true, "common.cancel", {ConflictDecision::cancel, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Request<ConflictAnswer> request(
        [&](std::stop_token stop) { return conflicts.decide(FileURL::path("/tmp/out/a.png"), c.remaining, stop); });
    auto* box = waitForWindow<QMessageBox>("conflict");
    ASSERT_TRUE(box);
    // Only the last part of the path is shown: /tmp/out/a.png gives a.png.
    EXPECT_EQ(box->text(), "conflict.title %@(a.png)");
    ASSERT_EQ(box->checkBox() != nullptr, c.remaining >= 1);
    if (box->checkBox()) {
      // The 3 is written out because every row that shows the box has three items remaining. A row
      // with another count above 0 needs this expectation changed too.
      EXPECT_EQ(box->checkBox()->text(), "conflict.applyToAll %lld(3)");
      box->checkBox()->setChecked(c.tick);
    }
    child<QPushButton>(box, c.button)->click();
    EXPECT_EQ(request.wait(), c.expected);
  }
}

TEST_F(LivePanelsTest, NamesFromOutsideShowAsPlainSingleLineText) {
  // Combines tags, an ampersand, a right-to-left override, a line break and 400 letters in one
  // name. It must hold no slash, since only the last part of the path is shown; a closing tag such
  // as "</b>" would cut it in two.
  const std::string hostile = "<b>bold<b> & \u202Eexe.txt\nsecond line " + std::string(400, 'x') + ".png";
  Request<ConflictAnswer> request(
      [&](std::stop_token stop) { return conflicts.decide(FileURL::path("/tmp/" + hostile), 0, stop); });
  auto* box = waitForWindow<QMessageBox>("conflict");
  ASSERT_TRUE(box);
  const QString shown = box->text();
  // The tags and the single "&" stay as literal characters, neither removed nor escaped.
  EXPECT_TRUE(shown.contains("<b>bold<b> & "));
  EXPECT_FALSE(shown.contains('\n'));
  EXPECT_FALSE(shown.contains(QChar(0x202E)));
  // The limit covers the whole title, key included, so the name of more than 400 characters must
  // have been shortened.
  EXPECT_LT(shown.size(), 140);
  // Checks every label in the box, because Qt's automatic format would render text that looks like
  // markup.
  for (QLabel* label : box->findChildren<QLabel*>()) EXPECT_EQ(label->textFormat(), Qt::PlainText);
  // Lets pending layout work finish, so that the frame measured next has its final size.
  testing::processPendingEvents();
  EXPECT_LE(box->frameGeometry().width(), QApplication::primaryScreen()->availableGeometry().width());
  child<QPushButton>(box, "common.cancel")->click();
  EXPECT_EQ(request.wait().decision, ConflictDecision::cancel);
}

// The copy and link buttons exist only when the request supplies their values. A file link still
// gets its button, but pressing it must not reach openLink.
TEST_F(LivePanelsTest, ResultPanelButtonsCopyAndOpenOnlyWebLinks) {
  struct Case {
    const char* name;
    std::optional<std::string> copy;
    std::optional<std::string> link;
    const char* press;
    std::vector<QString> buttons;
    // What this row alone adds to the pasteboard, not everything recorded so far.
    std::vector<std::string> copied;
    std::vector<std::string> opened;
  };
  const std::vector<Case> cases = {
      {"only OK", std::nullopt, std::nullopt, "common.ok", {"common.ok"}, {}, {}},
      {"copy", "abc123", std::nullopt, "common.copy", {"common.ok", "common.copy"}, {"abc123"}, {}},
      {"link",
       std::nullopt,
       "https://example.org/x",
       "common.openLink",
       {"common.ok", "common.openLink"},
       {},
       {"https://example.org/x"}},
      {"both, OK pressed",
       "t",
       "https://example.org",
       "common.ok",
       {"common.ok", "common.copy", "common.openLink"},
       {},
       {}},
      {"a file link never opens",
       std::nullopt,
       "file:///etc/passwd",
       "common.openLink",
       {"common.ok", "common.openLink"},
       {},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The pasteboard keeps its texts across rows, so only those past this count belong to the
    // current one. The "both, OK pressed" row starts at 1, left by the "copy" row, and must add
    // nothing. openedLinks is simply cleared.
    const auto copiedBefore = pasteboard->texts().size();
    openedLinks.clear();
    Request<bool> request([&](std::stop_token stop) {
      panels.presentResult("SHA-256", {"line one", "<i>two</i>"}, c.copy, c.link, stop);
      // The value means nothing; it only lets wait() report that presentResult has returned.
      return true;
    });
    auto* box = waitForWindow<QMessageBox>("prompt.result");
    ASSERT_TRUE(box);
    std::vector<QString> names;
    for (QAbstractButton* button : box->buttons()) names.push_back(button->objectName());
    // Both lists are sorted, so the comparison is about which buttons exist and not about the
    // order the box gives them in.
    std::sort(names.begin(), names.end());
    auto expected = c.buttons;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names, expected);
    EXPECT_EQ(box->informativeText(), "line one\n<i>two</i>");
    // Titled with the result's title, not the program's name, and no icon.
    EXPECT_EQ(box->windowTitle(), "SHA-256");
    EXPECT_EQ(box->icon(), QMessageBox::NoIcon);
    child<QPushButton>(box, c.press)->click();
    request.wait();
    // A copy or an opened link may still be queued when the request returns. Running the events
    // first makes both the expected effects and the expected absences meaningful.
    testing::processPendingEvents();
    const auto texts = pasteboard->texts();
    EXPECT_EQ(std::vector<std::string>(texts.begin() + static_cast<long>(copiedBefore), texts.end()), c.copied);
    EXPECT_EQ(openedLinks, c.opened);
  }
}

// A result of thousands of lines (checksums of a whole folder) scrolls in a
// view that fits the screen; the lines stay whole in it and Copy gives them
// all. A short result keeps its lines in the message.
TEST_F(LivePanelsTest, ManyResultLinesScrollInAViewThatFitsTheScreen) {
  struct Case {
    const char* name;
    int count;
    bool inView;
  };
  // 20 and 21 lines sit on either side of the switch from message to view; 10,000 shows that the
  // window's size doesn't grow with the count.
  for (const Case& c : std::vector<Case>{{"20 lines", 20, false}, {"21 lines", 21, true}, {"10,000 lines", 10000, true}}) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> lines;
    std::string all;
    for (int i = 0; i < c.count; ++i) {
      // Each line is 64 equal letters, cycling from a to f, then the file name: for i = 7 it is 64
      // times "b" followed by "  file 7 <b>.txt".
      lines.push_back(std::string(64, static_cast<char>('a' + i % 6)) + "  file " + std::to_string(i) + " <b>.txt");
      // The line break goes before every line but the first, so the joined text has no trailing
      // break and can match the view's text exactly.
      all += (i ? "\n" : "") + lines.back();
    }
    const auto copiedBefore = pasteboard->texts().size();
    Request<bool> request([&](std::stop_token stop) {
      panels.presentResult("SHA-256", lines, all, std::nullopt, stop);
      return true;
    });
    // Looked up as a plain QDialog because only the short form has to be a message box. The cast
    // below gives null for any other kind of dialog.
    auto* box = waitForWindow<QDialog>("prompt.result");
    ASSERT_TRUE(box);
    testing::processPendingEvents();
    // Null is the expected outcome for the short result, so it is judged per case below.
    auto* view = box->findChild<QPlainTextEdit*>(QStringLiteral("prompt.result.lines"));
    auto* message = qobject_cast<QMessageBox*>(box);
    if (c.inView) {
      ASSERT_TRUE(view);
      EXPECT_TRUE(view->isVisible());
      EXPECT_TRUE(view->isReadOnly());
      EXPECT_EQ(view->toPlainText().toStdString(), all);
      // One block per line means no line was dropped, split or joined: 10,000 lines give 10,000
      // blocks.
      EXPECT_EQ(view->document()->blockCount(), c.count);
      // The view sits above the buttons, inside the window.
      EXPECT_LT(view->geometry().bottom(), child<QPushButton>(box, "common.ok")->mapTo(box, QPoint(0, 0)).y());
      EXPECT_TRUE(box->rect().contains(view->geometry()));
      if (c.count == 10000) testing::saveScreenshots(*box, "result-panel-many-lines");
    } else {
      EXPECT_FALSE(view);
      ASSERT_TRUE(message);
      EXPECT_EQ(message->informativeText().toStdString(), all);
    }
    const QRect area = box->screen()->availableGeometry();
    EXPECT_LE(box->frameGeometry().height(), area.height());
    EXPECT_LE(box->frameGeometry().width(), area.width());
    child<QPushButton>(box, "common.copy")->click();
    request.wait();
    testing::processPendingEvents();
    const auto texts = pasteboard->texts();
    // Has to stop the test on failure, since back() on an empty list is undefined.
    ASSERT_EQ(texts.size(), copiedBefore + 1);
    EXPECT_EQ(texts.back(), all);
  }
}

TEST_F(LivePanelsTest, FolderChooserAnswersTheChosenFolder) {
  testing::TempDir dir;
  std::filesystem::create_directories(dir.path() / "Chosen");
  for (const bool accept : {true, false}) {
    SCOPED_TRACE(accept ? "chosen" : "cancelled");
    Request<std::optional<FileURL>> request(
        [&](std::stop_token stop) { return panels.chooseDirectory("Where?", stop); });
    auto* dialog = waitForWindow<QFileDialog>("panel.chooseDirectory");
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->windowTitle(), "Where?");
    EXPECT_EQ(dialog->labelText(QFileDialog::Accept), "panel.choose");
    // The name entered below is relative, so this folder is what turns "Chosen" into the full path
    // expected at the end.
    dialog->setDirectory(QString::fromStdString(dir.path().string()));
    // Typed into the name field, as a user does: selectFile leaves the field
    // alone while it has the focus, which depends on what ran before.
    auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    ASSERT_TRUE(name);
    // Filled in for both rounds, so the cancelled one shows that a valid name alone isn't an
    // answer.
    name->setText(QStringLiteral("Chosen"));
    if (accept) {
      // accept() is protected in QFileDialog, so it is called by name through the meta-object
      // system; reject() is public.
      QMetaObject::invokeMethod(dialog, "accept");
    } else {
      dialog->reject();
    }
    const auto answer = request.wait();
    if (accept) {
      ASSERT_TRUE(answer);
      EXPECT_EQ(answer->path(), (dir.path() / "Chosen").string());
    } else {
      EXPECT_EQ(answer, std::nullopt);
    }
  }
}

TEST_F(LivePanelsTest, ApplicationChooserFiltersAndAnswersTheDesktopFile) {
  Request<std::optional<FileURL>> request([&](std::stop_token stop) { return panels.chooseApplication(stop); });
  auto* dialog = waitForWindow<QDialog>("panel.chooseApplication");
  ASSERT_TRUE(dialog);
  auto* list = child<QListWidget>(dialog, "panel.chooseApplication.title");
  ASSERT_EQ(list->count(), 2);
  // Lower-case "view" has to match "Viewer", so the filter ignores case. It hides Editor, the
  // first row, instead of removing it.
  QTest::keyClicks(child<QLineEdit>(dialog, "panel.chooseApplication.search"), "view");
  EXPECT_TRUE(list->item(0)->isHidden());
  // Nothing is selected by hand, so the choice must have followed the filter to the row still
  // visible.
  child<QPushButton>(dialog, "panel.choose")->click();
  const auto answer = request.wait();
  ASSERT_TRUE(answer);
  // The answer is the path of the desktop file, not the application's identifier or name.
  EXPECT_EQ(answer->path(), "/apps/viewer.desktop");

  Request<std::optional<FileURL>> cancelled([&](std::stop_token stop) { return panels.chooseApplication(stop); });
  child<QPushButton>(waitForWindow<QDialog>("panel.chooseApplication"), "common.cancel")->click();
  EXPECT_EQ(cancelled.wait(), std::nullopt);
}

TEST_F(LivePanelsTest, UndoOffersBecomeSuccessToastsWithTheUndo) {
  bool undone = false;
  panels.offerUndo("feedback.trashed", 3, [&] { undone = true; });
  // offerUndo is called without a Request and gives no answer to wait for, so the test runs events
  // until the toast is recorded.
  ASSERT_TRUE(processEventsUntil([&] { return !undoToasts.empty(); }));
  EXPECT_EQ(undoToasts.front().first, ActionFeedback::success("feedback.trashed", 3));
  // Runs the stored action as a press on Undo would; it sets the local flag through a reference,
  // so it must run within this test.
  undoToasts.front().second();
  EXPECT_TRUE(undone);

  // Without showUndoToast there is nowhere to offer the undo, so the action must be neither shown
  // nor run.
  LivePanels::Options plain;
  plain.pasteboard = pasteboard;
  LivePanels withoutToasts(plain);
  withoutToasts.offerUndo("feedback.trashed", 1, [&] { ADD_FAILURE() << "an undo without a toast never runs"; });
  // Runs whatever was queued while withoutToasts is still alive, so an undo started by mistake
  // would be caught here.
  testing::processPendingEvents();
}

// Opens each kind of prompt in turn for its picture and closes it before the next. Answers are
// waited for but not compared. Buttons are still found by key with real texts on, because the
// lookup goes by object name and not by caption.
TEST_F(LivePanelsTest, Screenshots) {
  // Real texts in the pictures; the fixture puts test mode back.
  L10n::setTestMode(false);
  Request<bool> destructive([&](std::stop_token stop) {
    return panels.confirm("Move 3 items to the Trash?", "You can put them back from the Trash.", "Move to Trash", true,
                          stop);
  });
  auto* box = waitForWindow<QMessageBox>("prompt.confirm");
  ASSERT_TRUE(box);
  testing::saveScreenshots(*box, "confirm-destructive");
  QTest::keyClick(box, Qt::Key_Escape);
  destructive.wait();

  Request<std::optional<std::string>> text(
      [&](std::stop_token stop) { return panels.promptText("Rename", "Type the new name.", "Name", stop); });
  auto* dialog = waitForWindow<QDialog>("prompt.text");
  ASSERT_TRUE(dialog);
  testing::saveScreenshots(*dialog, "text-prompt");
  child<QPushButton>(dialog, "common.cancel")->click();
  text.wait();

  Request<ConflictAnswer> conflict(
      [&](std::stop_token stop) { return conflicts.decide(FileURL::path("/tmp/Holiday photo.jpg"), 4, stop); });
  auto* conflictBox = waitForWindow<QMessageBox>("conflict");
  ASSERT_TRUE(conflictBox);
  testing::saveScreenshots(*conflictBox, "conflict-prompt");
  child<QPushButton>(conflictBox, "common.cancel")->click();
  conflict.wait();

  Request<bool> result([&](std::stop_token stop) {
    // Both a copy text and a link are given, so the picture shows all three buttons.
    panels.presentResult("SHA-256 of report.pdf", {"9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08"},
                         "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08", "https://example.org",
                         stop);
    return true;
  });
  auto* resultBox = waitForWindow<QMessageBox>("prompt.result");
  ASSERT_TRUE(resultBox);
  testing::saveScreenshots(*resultBox, "result-panel");
  child<QPushButton>(resultBox, "common.ok")->click();
  result.wait();

  Request<std::optional<FileURL>> chooser([&](std::stop_token stop) { return panels.chooseApplication(stop); });
  auto* chooserDialog = waitForWindow<QDialog>("panel.chooseApplication");
  ASSERT_TRUE(chooserDialog);
  testing::saveScreenshots(*chooserDialog, "application-chooser");
  child<QPushButton>(chooserDialog, "common.cancel")->click();
  chooser.wait();
}

}  // namespace
}  // namespace palvex
