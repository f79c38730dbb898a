// The new-file templates page and its add-template sheet over a store in a
// temporary container.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <QAbstractAnimation>
#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include "palvex/core/l10n/L10n.hpp"
#include "palvex/feedback/widgets/RemoveButton.hpp"
#include "palvex/feedback/widgets/RowListView.hpp"
#include "palvex/feedback/widgets/TwoLineLabel.hpp"
#include "palvex/feedback/widgets/UndoToast.hpp"
#include "palvex/pages/templates/widgets/NewFileTemplatesPage.hpp"
#include "palvex/testing/TestEnvironment.hpp"
#include "palvex/testing/WidgetTesting.hpp"

namespace palvex {
namespace {

using testing::child;
using testing::processEventsUntil;
using testing::processPendingEvents;

// Runs the page against a real store that writes into a temporary folder. Members are built in the
// order declared, so container, scheduler and publisher must stay above store, which is built from
// them.
class NewFileTemplatesPageTest : public ::testing::Test {
 protected:
  // Makes texts come out as their keys, so the tests compare keys such as
  // "newFilePage.remove.title %@" whatever the language.
  L10n::ScopedTestMode keys;
  testing::ScopedHome home;
  testing::TempDir container;
  // Its time moves only through advance(), so the toast's timeout is tested without waiting. The
  // page and the publisher share it.
  std::shared_ptr<ManualScheduler> scheduler = std::make_shared<ManualScheduler>();
  std::shared_ptr<ConfigurationPublisher> publisher = std::make_shared<ConfigurationPublisher>(scheduler, [] {});
  NewFileTemplateStore store{FileURL::path(container.path().string(), true), publisher};
  std::shared_ptr<UndoManager> undo = std::make_shared<UndoManager>();

  std::filesystem::path document() const { return container.path() / "config" / "new-file-templates.json"; }
  // Read in binary mode, so that line endings are compared as stored. A file that cannot be opened
  // gives an empty string.
  std::string bytes() const {
    std::ifstream in(document(), std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
  }
  // The page has to be shown, because showing it is what hands the undo manager to the store.
  // Processing the pending events lets the layout settle before rows are looked up.
  std::unique_ptr<NewFileTemplatesPage> makePage() {
    auto page = std::make_unique<NewFileTemplatesPage>(store, undo, scheduler);
    page->resize(560, 560);
    page->show();
    processPendingEvents();
    return page;
  }
  std::vector<std::string> enabledIDs() const {
    std::vector<std::string> ids;
    for (const auto& item : store.enabled()) ids.push_back(item.id);
    return ids;
  }
  // Clicks the row's remove button and waits for the question. The box is returned unanswered, so
  // the caller presses the button it wants to test.
  QMessageBox* confirm(NewFileTemplatesPage& page, int row) {
    page.list()->rowWidget(row)->findChild<RemoveButton*>("newFilePage.removeLabel")->click();
    EXPECT_TRUE(processEventsUntil([&] { return page.confirmation() && page.confirmation()->isVisible(); }));
    return page.confirmation();
  }
  // Types into both fields and leaves the sheet open; the caller decides whether to accept or
  // cancel it. The keys are sent one by one, so the sheet checks the extension as it would for a
  // user.
  TemplateSheet* addThroughSheet(NewFileTemplatesPage& page, const QString& name, const QString& extension) {
    page.openSheet();
    EXPECT_TRUE(processEventsUntil([&] { return page.sheet() && page.sheet()->isVisible(); }));
    TemplateSheet* sheet = page.sheet();
    QTest::keyClicks(child<QLineEdit>(sheet, "templateSheet.name"), name);
    QTest::keyClicks(child<QLineEdit>(sheet, "templateSheet.extension"), extension);
    return sheet;
  }
};

// Goes through the removal twice on the same template: once taking the Undo, once letting the
// offer run out.
TEST_F(NewFileTemplatesPageTest, RemovingABuiltInOffersAnUndoThatRestoresTheFileByteForByte) {
  auto page = makePage();
  ASSERT_GE(store.enabled().size(), 3u);
  EXPECT_EQ(store.undoManager(), undo);
  const std::string before = bytes();
  const std::string first = store.enabled().front().id;
  QMessageBox* box = confirm(*page, 0);
  ASSERT_TRUE(box);
  EXPECT_NE(box->text().indexOf("newFilePage.remove.title %@"), -1);
  child<QPushButton>(box, "common.remove")->click();
  EXPECT_TRUE(processEventsUntil([&] { return page->toast() != nullptr; }));
  EXPECT_EQ(store.disabled().back().id, first);
  // Shows that the removal reached the file; without this, the later comparison with `before`
  // would also pass if nothing had ever been written.
  EXPECT_NE(bytes(), before);
  // The offer as it is once it has moved in.
  for (auto* motion : page->toast()->findChildren<QAbstractAnimation*>())
    motion->setCurrentTime(motion->totalDuration());
  testing::saveScreenshots(*page, "templates");
  page->toast()->findChild<QAbstractButton*>("common.undo")->click();
  processPendingEvents();
  EXPECT_EQ(bytes(), before);
  EXPECT_EQ(page->toast(), nullptr);

  // Without Undo the offer goes after 4 seconds and the removal stays.
  confirm(*page, 0);
  child<QPushButton>(page->confirmation(), "common.remove")->click();
  EXPECT_TRUE(processEventsUntil([&] { return page->toast() != nullptr; }));
  // Checks both sides of the limit: at 3999 ms the offer is still there, and one more millisecond
  // makes 4000 and takes it away.
  scheduler->advance(std::chrono::milliseconds(3999));
  EXPECT_NE(page->toast(), nullptr);
  scheduler->advance(std::chrono::milliseconds(1));
  EXPECT_EQ(page->toast(), nullptr);
  // The same id as in the first round, since the Undo had put the template back in row 0.
  EXPECT_EQ(store.disabled().back().id, first);
}

// Adds two templates through the sheet, then deletes the last one and takes that back and forth
// with the keyboard.
TEST_F(NewFileTemplatesPageTest, AddingAndDeletingUserTemplatesWithTheWindowsUndo) {
  auto page = makePage();
  const std::size_t enabledBefore = store.enabled().size();
  struct Case {
    QString name;
    QString extension;
    std::string storedName;
    std::string storedExtension;
  };
  // In the second case the typed ".md" is stored as "md", because dots at the ends are removed;
  // the row's subtitle further down shows it with a dot again.
  const std::vector<Case> cases = {
      {"", "", "newFile.defaultName", "txt"},
      {"Notes", ".md", "Notes", "md"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.extension.toStdString());
    TemplateSheet* sheet = addThroughSheet(*page, c.name, c.extension);
    QTest::keyClick(child<QLineEdit>(sheet, "templateSheet.extension"), Qt::Key_Return);
    // page->sheet() comes from a QPointer, so it turns null once the dialog has been destroyed,
    // not merely hidden.
    EXPECT_TRUE(processEventsUntil([&] { return !page->sheet(); }));
    const NewFileTemplate added = store.enabled().back();
    EXPECT_FALSE(added.isBuiltIn);
    EXPECT_EQ(added.resolvedName(), c.storedName);
    EXPECT_EQ(added.fileExtension, c.storedExtension);
  }
  EXPECT_EQ(store.enabled().size(), enabledBefore + 2);
  // Rows count from 0, so after two additions the last one is enabledBefore + 1: with 5 before
  // there are 7 now, and the last row is 6.
  auto* lastLabel = page->list()->rowWidget(static_cast<int>(enabledBefore + 1))->findChild<TwoLineLabel*>();
  EXPECT_EQ(lastLabel->subtitleLabel()->text(), ".md");

  // Deleting a user template asks, needs no toast, and the window's undo brings it back.
  const std::string notes = store.enabled().back().id;
  QMessageBox* box = confirm(*page, static_cast<int>(enabledBefore + 1));
  ASSERT_TRUE(box);
  EXPECT_NE(box->text().indexOf("newFilePage.delete.title %@"), -1);
  child<QPushButton>(box, "common.delete")->click();
  EXPECT_TRUE(processEventsUntil([&] { return store.enabled().size() == enabledBefore + 1; }));
  // The toast belongs to built-in templates. A deleted user template comes back through the undo
  // manager instead.
  EXPECT_EQ(page->toast(), nullptr);
  page->activateWindow();
  // Shortcuts fire only in the active window, and the key is sent to the widget with focus, so
  // both are set up before pressing Ctrl+Z.
  QApplication::setActiveWindow(page.get());
  page->list()->rowWidget(0)->findChild<RemoveButton*>()->setFocus();
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Z, Qt::ControlModifier);
  processPendingEvents();
  EXPECT_EQ(store.enabled().back().id, notes);
  // The redo deletes the template again, so the last id differs once more.
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
  processPendingEvents();
  EXPECT_NE(store.enabled().back().id, notes);
}

// The slash stays in the stored extension, so the default name followed by ".a/b" fails as a file
// name and problem() returns a message.
TEST_F(NewFileTemplatesPageTest, AnExtensionThatMakesAnUnusableNameIsRefused) {
  auto page = makePage();
  const std::size_t count = store.templates().size();
  TemplateSheet* sheet = addThroughSheet(*page, "Bad", "a/b");
  auto* add = child<QPushButton>(sheet, "templateSheet.add");
  auto* problem = child<QLabel>(sheet, "templateSheet.problem");
  EXPECT_FALSE(add->isEnabled());
  EXPECT_TRUE(problem->isVisible());
  // In test mode the argument follows the key in parentheses, which shows that the typed extension
  // is passed to the message.
  EXPECT_EQ(problem->text(), "templateSheet.extension.invalid %@(a/b)");
  testing::saveScreenshots(*sheet, "template-sheet");
  // Return must not get round the disabled Add button: the sheet stays open and the store keeps
  // its count.
  QTest::keyClick(child<QLineEdit>(sheet, "templateSheet.extension"), Qt::Key_Return);
  processPendingEvents();
  EXPECT_TRUE(sheet->isVisible());
  EXPECT_EQ(store.templates().size(), count);
  QTest::keyClick(sheet, Qt::Key_Escape);
  EXPECT_TRUE(processEventsUntil([&] { return !page->sheet(); }));
  EXPECT_EQ(store.templates().size(), count);
}

TEST_F(NewFileTemplatesPageTest, ReorderAndEnableThroughTheAddMenu) {
  auto page = makePage();
  const auto before = enabledIDs();
  ASSERT_GE(before.size(), 3u);
  QAbstractItemModel* model = page->list()->model();
  std::unique_ptr<QMimeData> dragged(model->mimeData({model->index(0, 0)}));
  // The drop row is a gap counted with the dragged row still in place. Moving row 0 to gap 3 turns
  // a, b, c, d into b, c, a, d, which is what the rotation below builds.
  model->dropMimeData(dragged.get(), Qt::MoveAction, 3, 0, {});
  processPendingEvents();
  auto expected = before;
  std::rotate(expected.begin(), expected.begin() + 1, expected.begin() + 3);
  EXPECT_EQ(enabledIDs(), expected);

  // Switched off first, because the add menu offers just the disabled templates. The menu is
  // opened by a real click before its actions are searched.
  store.setEnabled(false, before[1]);
  child<QAbstractButton>(page.get(), "newFilePage.add")->click();
  QAction* enable = nullptr;
  for (QAction* action : page->addMenu()->actions()) {
    if (action->objectName() == QString::fromStdString("newFilePage.enable." + before[1])) enable = action;
  }
  ASSERT_TRUE(enable);
  enable->trigger();
  // An enabled template goes to the end of the list, not back to its former place.
  EXPECT_EQ(enabledIDs().back(), before[1]);
  page->addMenu()->close();
}

TEST_F(NewFileTemplatesPageTest, EveryControlIsNamedAndInTheTabChain) {
  auto page = makePage();
  QApplication::setActiveWindow(page.get());
  QWidget* first = page->list()->rowWidget(0)->findChild<RemoveButton*>();
  first->setFocus();
  QSet<QWidget*> visited;
  // Tab goes round in a circle, so the loop is ended by a fixed number of steps. The 100 must
  // exceed the number of stops on the page, or the later ones would be reported as missed.
  for (int step = 0; step < 100 && QApplication::focusWidget(); ++step) {
    visited.insert(QApplication::focusWidget());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  }
  for (QWidget* widget : page->findChildren<QWidget*>()) {
    // Widgets that Tab cannot reach at present, being hidden, disabled or without tab focus, are
    // left out of the check.
    if (!(widget->focusPolicy() & Qt::TabFocus) || !widget->isVisible() || !widget->isEnabled()) continue;
    if (widget->inherits("QScrollBar")) continue;
    SCOPED_TRACE(widget->objectName().toStdString());
    EXPECT_FALSE(widget->accessibleName().isEmpty());
    EXPECT_TRUE(visited.contains(widget));
  }
}

}  // namespace
}  // namespace palvex
