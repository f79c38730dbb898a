// The name prompt and the template picker, asked from request threads
// through the live host panels.

#include <gtest/gtest.h>

#include <fstream>
#include <future>
#include <thread>

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

#include "palvex/core/l10n/L10n.hpp"
#include "palvex/feedback/widgets/LivePanels.hpp"
#include "palvex/testing/PromptRequest.hpp"
#include "palvex/testing/TestEnvironment.hpp"
#include "palvex/testing/WidgetTesting.hpp"
#include "palvex/windows/newfile/widgets/NewFileWindows.hpp"

namespace palvex {
namespace {

using testing::child;
using testing::processEventsUntil;
using testing::visibleTopLevels;
using Answer = std::optional<std::string>;

using Request = testing::PromptRequest<Answer>;

// A test that expects one panel to replace another passes the older one as `other`, since both
// carry the same object name.
QDialog* waitForPanel(const QString& name, QDialog* other = nullptr) {
  return testing::waitForWindow<QDialog>(name, other);
}

// Runs the event loop while it looks, because a panel may be taken down by an event that is still
// queued when the answer arrives. False means the panel was still visible when the wait ended.
bool gone(const QString& name) {
  return processEventsUntil([&] { return visibleTopLevels<QDialog>(name).isEmpty(); });
}

class NewFileWindowsTest : public ::testing::Test {
 protected:
  L10n::ScopedTestMode keys;
  testing::TempDir folder;
  // Only the two openers these tests use are filled in. Each forwards to the real window function
  // and drops the returned dialog, so the tests have to find the panel by its object name, as it
  // appears on screen.
  LivePanels panels{[] {
    LivePanels::Options options;
    options.openNewFileNamePrompt = [](const auto& prompt, const FileURL& folder) {
      openNewFileNamePrompt(prompt, folder);
    };
    options.openTemplatePicker = [](const auto& prompt, const auto& choices) { openTemplatePicker(prompt, choices); };
    return options;
  }()};

  Request askName() {
    // Captured by value below, because the request can still be running after this function has
    // returned.
    const FileURL url = FileURL::path(folder.path().string(), true);
    return Request([this, url](std::stop_token stop) { return panels.promptNewFileName(url, stop); });
  }
  Request askTemplate(std::vector<TemplateChoice> choices) {
    return Request([this, choices](std::stop_token stop) { return panels.promptTemplate(choices, stop); });
  }
};

TEST_F(NewFileWindowsTest, NamePromptChecksEveryKeystrokeAndReturnsTheTrimmedName) {
  std::ofstream(folder / "taken.txt") << "x";
  Request request = askName();
  QDialog* panel = waitForPanel("newFile.prompt");
  ASSERT_TRUE(panel);
  auto* field = child<QLineEdit>(panel, "newFile.prompt.field");
  auto* status = child<QLabel>(panel, "newFile.prompt.status");
  auto* create = child<QPushButton>(panel, "newFile.prompt.button");
  // Typing must work at once, without a click into the field first.
  EXPECT_EQ(panel->focusWidget(), field);
  EXPECT_EQ(status->text(), "newFile.prompt.hint");
  EXPECT_FALSE(create->isEnabled());

  struct Case {
    QString typed;
    QString status;
    bool enabled;
  };
  // The cases run one after another on the same panel, so each also shows that the state left by
  // the one before is cleared. The last goes from a taken name straight back to the hint and an
  // enabled button, and its colon shows that a colon is allowed.
  const std::vector<Case> cases = {
      {"   ", "newFile.prompt.hint", false},
      {"a/b", "fileName.problem.slash", false},
      {"..", "fileName.problem.reserved", false},
      {"a\tb", "fileName.problem.control", false},
      {QString(256, 'x'), "fileName.problem.tooLong", false},
      {"  taken.txt ", "error.destinationExists %@(taken.txt)", false},
      {"notes:1.md", "newFile.prompt.hint", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed.toStdString());
    // setText emits textChanged before it returns, so the status and the button can be read on the
    // next lines without running the event loop.
    field->setText(c.typed);
    EXPECT_EQ(status->text(), c.status);
    EXPECT_EQ(create->isEnabled(), c.enabled);
    // With the default button disabled, Return must neither close the panel nor answer the
    // request.
    if (!c.enabled) {
      QTest::keyClick(field, Qt::Key_Return);
      EXPECT_TRUE(panel->isVisible());
    }
  }
  // Puts an error back on show, so that the picture has the problem text in it.
  field->setText("a/b");
  testing::saveScreenshots(*panel, "name-prompt");
  field->setText("  new notes.md  ");
  QTest::keyClick(field, Qt::Key_Return);
  EXPECT_EQ(request.wait(), "new notes.md");
  EXPECT_TRUE(gone("newFile.prompt"));
}

TEST_F(NewFileWindowsTest, NamePromptEndsWithNothingAndANewerOneReplacesIt) {
  Request first = askName();
  QDialog* firstPanel = waitForPanel("newFile.prompt");
  ASSERT_TRUE(firstPanel);
  // Asked while the first is still pending. The first request must then be answered with nothing,
  // although nobody touched its panel.
  Request second = askName();
  EXPECT_EQ(first.wait(), std::nullopt);
  // Leaves the first panel out of the search, so that Escape goes to the replacement.
  QDialog* secondPanel = waitForPanel("newFile.prompt", firstPanel);
  ASSERT_TRUE(secondPanel);
  QTest::keyClick(child<QLineEdit>(secondPanel, "newFile.prompt.field"), Qt::Key_Escape);
  EXPECT_EQ(second.wait(), std::nullopt);
  EXPECT_TRUE(gone("newFile.prompt"));

  Request stopped = askName();
  ASSERT_TRUE(waitForPanel("newFile.prompt"));
  // Here the asking side gives up instead of the user: the answer is empty and the panel has to go
  // by itself.
  stopped.stop.request_stop();
  EXPECT_EQ(stopped.wait(), std::nullopt);
  EXPECT_TRUE(gone("newFile.prompt"));
}

TEST_F(NewFileWindowsTest, TemplatePickerPreselectsTheFirstRowAndReturnCreates) {
  // The middle name is a trap twice over: it holds markup tags and a text key. It must appear in
  // the list letter for letter, neither rendered nor translated.
  const std::vector<TemplateChoice> choices = {{"md", "Markdown", "doc.text"},
                                               {"user.1", "<b>newFile.defaultName</b>", "doc.text"},
                                               {"txt", "Text", "doc.text"}};
  Request request = askTemplate(choices);
  QDialog* panel = waitForPanel("template.picker");
  ASSERT_TRUE(panel);
  auto* list = child<QListWidget>(panel, "template.picker.list");
  ASSERT_EQ(list->count(), 3);
  EXPECT_EQ(list->item(1)->text(), "<b>newFile.defaultName</b>");
  EXPECT_EQ(list->currentRow(), 0);
  testing::saveScreenshots(*panel, "template-picker");
  // A double click only chooses the row.
  const QRect third = list->visualItemRect(list->item(2));
  QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, third.center());
  // Gives a queued close the chance to happen, so that the visibility check below means something.
  testing::processPendingEvents();
  EXPECT_TRUE(panel->isVisible());
  EXPECT_EQ(list->currentRow(), 2);
  QTest::keyClick(list, Qt::Key_Return);
  // The answer is the id of the chosen row, not the name it shows.
  EXPECT_EQ(request.wait(), "txt");
  EXPECT_TRUE(gone("template.picker"));
}

TEST_F(NewFileWindowsTest, TemplatePickerWithNoChoicesOnlyCancels) {
  Request request = askTemplate({});
  QDialog* panel = waitForPanel("template.picker");
  ASSERT_TRUE(panel);
  auto* create = child<QPushButton>(panel, "template.picker.create");
  EXPECT_FALSE(create->isEnabled());
  // No row means no id to answer, so Return must do nothing, just as the disabled button does.
  QTest::keyClick(child<QListWidget>(panel, "template.picker.list"), Qt::Key_Return);
  testing::processPendingEvents();
  EXPECT_TRUE(panel->isVisible());
  panel->close();
  EXPECT_EQ(request.wait(), std::nullopt);
}

TEST_F(NewFileWindowsTest, EveryControlIsNamedAndInTheTabChain) {
  // Walks the Tab key through each window, collects what gets the focus, then compares that with
  // the controls that should be reachable.
  for (const QString& name : {QStringLiteral("newFile.prompt"), QStringLiteral("template.picker")}) {
    SCOPED_TRACE(name.toStdString());
    Request request = name == "newFile.prompt" ? askName() : askTemplate({{"md", "Markdown", "doc.text"}});
    QDialog* panel = waitForPanel(name);
    ASSERT_TRUE(panel);
    // A valid name enables the create button. Left disabled, it would be passed over by the check
    // below and never tested.
    if (name == "newFile.prompt") child<QLineEdit>(panel, "newFile.prompt.field")->setText("x.txt");
    // QApplication::focusWidget() reports the focus of the active window, so the panel has to be
    // active before the walk.
    QApplication::setActiveWindow(panel);
    QSet<QWidget*> visited;
    // Tab goes round in a circle and has no natural end. Twenty steps are more than either panel
    // has controls, and the set absorbs the repeats.
    for (int step = 0; step < 20 && QApplication::focusWidget(); ++step) {
      visited.insert(QApplication::focusWidget());
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    for (QWidget* widget : panel->findChildren<QWidget*>()) {
      // Hidden, disabled and click-only widgets are not part of the Tab chain, so they are left
      // out.
      if (!(widget->focusPolicy() & Qt::TabFocus) || !widget->isVisible() || !widget->isEnabled()) continue;
      SCOPED_TRACE(widget->objectName().toStdString());
      EXPECT_FALSE(widget->accessibleName().isEmpty());
      EXPECT_TRUE(visited.contains(widget));
    }
    panel->reject();
    EXPECT_EQ(request.wait(), std::nullopt);
  }
}

}  // namespace
}  // namespace palvex
