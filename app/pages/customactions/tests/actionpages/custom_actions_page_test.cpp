// The custom actions page and its editor sheet, driven offscreen over a store
// in a temporary container.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>

#include "palvex/core/l10n/L10n.hpp"
#include "palvex/feedback/widgets/RemoveButton.hpp"
#include "palvex/feedback/widgets/RowListView.hpp"
#include "palvex/feedback/widgets/SymbolIcon.hpp"
#include "palvex/pages/customactions/CustomActionIcons.hpp"
#include "palvex/pages/customactions/widgets/CustomActionSymbols.hpp"
#include "palvex/pages/customactions/widgets/CustomActionsPage.hpp"
#include "palvex/support/Json.hpp"
#include "palvex/testing/TestEnvironment.hpp"
#include "palvex/testing/WidgetTesting.hpp"

namespace palvex {
namespace {

using testing::child;
using testing::processEventsUntil;
using testing::processPendingEvents;

// Drives the custom actions page and its editor sheet through clicks and key presses on widgets
// found by object name. The fixture opens a store over a temporary folder and hands it to the page
// with replaced services for the clock, the clipboard and the notification permission. Saved
// results are mostly checked in the JSON document on disk, not just in the store's memory. Sheets,
// confirmations and popovers open and close through the event loop, so a test waits before
// touching them or reading what they saved. Texts are localization keys, because the fixture keeps
// test mode on.
const Date kNow = Date(std::chrono::seconds(1'800'000'000));

// Both stamps lie before the fixture's clock, and the random id keeps actions apart even if their
// names are equal.
CustomAction makeAction(const std::string& name, const std::string& script = "echo hi") {
  CustomAction action;
  action.id = UUID::random();
  action.name = name;
  action.script = script;
  action.createdAt = action.modifiedAt = Date(std::chrono::seconds(1'700'000'000));
  return action;
}

// Member order matters: the store is declared after the folder, scheduler and publisher it uses,
// so it is destroyed before them. A page is built on the store and on lambdas that capture the
// fixture; tests hold it in a local variable, so it is gone before either of them.
class CustomActionsPageTest : public ::testing::Test {
 protected:
  L10n::ScopedTestMode keys;
  testing::ScopedHome home;
  testing::TempDir container;
  std::shared_ptr<ManualScheduler> scheduler = std::make_shared<ManualScheduler>();
  // The scheduler stands still until a test advances it, so nothing timed by it can happen in the
  // middle of a check.
  std::shared_ptr<ConfigurationPublisher> publisher = std::make_shared<ConfigurationPublisher>(scheduler, [] {});
  std::unique_ptr<CustomActionStore> store;
  // Texts the sheet asks to copy end up here instead of on the system clipboard.
  std::vector<std::string> copied;
  // Read by a lambda whenever the sheet asks, so a test sets it before the step that needs the
  // answer.
  bool authorized = true;

  void SetUp() override { reopenStore(); }
  // Opens a new store on the same folder, which is how a test gets a hand-written document loaded.
  // Call it before makePage: a page built earlier would still refer to the store this replaces.
  void reopenStore() {
    store = std::make_unique<CustomActionStore>(FileURL::path(container.path().string(), true), publisher,
                                                [] { return kNow; });
  }
  std::filesystem::path document() const { return container.path() / "config" / "custom-actions.json"; }
  // Parses the file afresh on each call, so a check sees what has been written by then. A document
  // must already exist.
  Json stored() const {
    std::ifstream in(document());
    return Json::parse(in);
  }
  std::vector<std::string> storedNames() const {
    std::vector<std::string> names;
    // Kept in a variable because the loop below walks a reference into it; looping straight over
    // the temporary could leave that reference dangling. Inside this method it hides the method of
    // the same name.
    const Json document = stored();
    for (const auto& action : document.at("actions")) names.push_back(action.at("name").get<std::string>());
    return names;
  }

  // The lambdas capture the fixture and not copies of its values, so changes to its fields reach a
  // sheet that is already open. Opening the symbol browser does nothing here, and postToMain is
  // left empty.
  CustomActionSheetServices services() {
    return CustomActionSheetServices{
        .notificationsAuthorized = [this] { return authorized; },
        .openSymbolBrowser = [] {},
        .copyText = [this](const std::string& text) { copied.push_back(text); },
        .scheduler = scheduler,
        .now = [] { return kNow; },
        .postToMain = {},
    };
  }
  std::unique_ptr<CustomActionsPage> makePage() {
    auto page = std::make_unique<CustomActionsPage>(*store, services());
    // The page must be shown and its events handled before a test asks about visibility, since a
    // child of a hidden window never counts as visible.
    page->resize(640, 520);
    page->show();
    processPendingEvents();
    return page;
  }
  // A method that returns a value cannot use ASSERT, so a time-out is recorded as a failure and
  // the result may still be null. Callers therefore assert on the sheet before using it.
  CustomActionSheet* waitForSheet(CustomActionsPage& page) {
    EXPECT_TRUE(processEventsUntil([&] { return page.sheet() && page.sheet()->isVisible(); }));
    return page.sheet();
  }
  // Replaces the whole script in one insertion, without key events. Callers that go on to look at
  // the parameters or the save button call refreshNow afterwards.
  static void typeScript(CustomActionSheet& sheet, const QString& script) {
    auto* editor = child<QPlainTextEdit>(&sheet, "customActions.sheet.script");
    editor->selectAll();
    editor->insertPlainText(script);
  }
};

TEST_F(CustomActionsPageTest, EmptyPageShowsTheEmptyStateAndAddAppendsTheTypedAction) {
  // Leaves a store that has been written to and emptied again, so the empty state is tested for a
  // list that once had an entry.
  store->add(makeAction("First"));
  store->remove(store->actions().front().id);
  auto page = makePage();
  EXPECT_TRUE(child<QWidget>(page.get(), "customActions.empty")->isVisible());
  EXPECT_FALSE(page->list()->isVisible());
  testing::saveScreenshots(*page, "custom-actions-empty");

  // Goes straight into the store while the page is open; the new action must then be appended
  // behind it.
  store->add(makeAction("Existing"));
  child<QAbstractButton>(page.get(), "customActions.new")->click();
  CustomActionSheet* sheet = waitForSheet(*page);
  ASSERT_TRUE(sheet);
  EXPECT_EQ(child<QPushButton>(sheet, "customActions.sheet.add")->text(), "customActions.sheet.add");
  // The name field has the focus on opening, so a user can type at once.
  EXPECT_EQ(sheet->focusWidget(), child<QLineEdit>(sheet, "customActions.sheet.name"));
  QTest::keyClicks(child<QLineEdit>(sheet, "customActions.sheet.name"), "  Hash them  ");
  // Return in the script editor starts a new line; it does not save.
  auto* editor = child<QPlainTextEdit>(sheet, "customActions.sheet.script");
  editor->setFocus();
  // Typing has to start after the last line of the template, as the script check below expects
  // exactly the template, a line break and "echo done".
  editor->moveCursor(QTextCursor::End);
  QTest::keyClick(editor, Qt::Key_Return);
  QTest::keyClicks(editor, "echo done");
  EXPECT_TRUE(sheet->isVisible());
  EXPECT_EQ(storedNames(), std::vector<std::string>{"Existing"});
  child<QPushButton>(sheet, "customActions.sheet.add")->click();

  EXPECT_TRUE(processEventsUntil([&] { return !page->sheet(); }));
  ASSERT_EQ(storedNames(), (std::vector<std::string>{"Existing", "Hash them"}));
  // Index 1, because a new action goes to the end of the list.
  const Json saved = stored().at("actions").at(1);
  EXPECT_EQ(saved.at("script").get<std::string>(), CustomActionDraft::scriptTemplate() + "\necho done");
  // The draft's default symbol is stored as none, so the key is missing from the document
  // altogether.
  EXPECT_FALSE(saved.contains("symbol"));
  EXPECT_TRUE(processEventsUntil([&] { return page->list()->isVisible(); }));
  EXPECT_FALSE(child<QWidget>(page.get(), "customActions.empty")->isVisible());
}

TEST_F(CustomActionsPageTest, EditKeepsThePositionAndEscapeCancels) {
  for (const char* name : {"One", "Two", "Three"}) store->add(makeAction(name));
  auto page = makePage();
  // Takes the row, counted from zero, so this opens "Two".
  page->editAction(1);
  CustomActionSheet* sheet = waitForSheet(*page);
  ASSERT_TRUE(sheet);
  EXPECT_EQ(child<QPushButton>(sheet, "common.save")->text(), "common.save");
  auto* name = child<QLineEdit>(sheet, "customActions.sheet.name");
  // Makes the typed text replace the old name; otherwise "Two" could remain part of it.
  name->selectAll();
  QTest::keyClicks(name, "Second");
  // Return in this single-line field saves and closes the sheet, unlike in the script editor.
  QTest::keyClick(name, Qt::Key_Return);
  EXPECT_TRUE(processEventsUntil([&] { return !page->sheet(); }));
  EXPECT_EQ(storedNames(), (std::vector<std::string>{"One", "Second", "Three"}));

  page->editAction(0);
  sheet = waitForSheet(*page);
  ASSERT_TRUE(sheet);
  // What the field now holds does not matter, as long as it differs from "One": cancelling must
  // drop it.
  QTest::keyClicks(child<QLineEdit>(sheet, "customActions.sheet.name"), "changed");
  QTest::keyClick(sheet, Qt::Key_Escape);
  EXPECT_TRUE(processEventsUntil([&] { return !page->sheet(); }));
  EXPECT_EQ(storedNames(), (std::vector<std::string>{"One", "Second", "Three"}));
}

TEST_F(CustomActionsPageTest, DragAndKeysReorderAndDeleteAsksFirst) {
  for (const char* name : {"A", "B", "C"}) store->add(makeAction(name));
  auto page = makePage();
  RowListView* list = page->list();
  QAbstractItemModel* model = list->model();
  // Dragging the first row below the third.
  std::unique_ptr<QMimeData> dragged(model->mimeData({model->index(0, 0)}));
  // The drop position counts rows before the move, so 3 means below the last of three. No view
  // takes part that could remove the dragged row afterwards, so this call alone has to complete
  // the move and not leave a second "A".
  model->dropMimeData(dragged.get(), Qt::MoveAction, 3, 0, {});
  processPendingEvents();
  EXPECT_EQ(storedNames(), (std::vector<std::string>{"B", "C", "A"}));

  // Alt+Up on a focused row's switch moves it and keeps the focus on it.
  auto* lastSwitch = list->rowWidget(2)->findChild<QCheckBox*>("customActions.enabled");
  lastSwitch->setFocus();
  QTest::keyClick(lastSwitch, Qt::Key_Up, Qt::AltModifier);
  processPendingEvents();
  EXPECT_EQ(storedNames(), (std::vector<std::string>{"B", "A", "C"}));
  // Asks for the focused widget again instead of reusing lastSwitch, since the reordering may have
  // given the row new widgets. "A" went from row 2 to row 1.
  EXPECT_EQ(list->rowOf(QApplication::focusWidget()), 1);

  // Delete asks; Cancel keeps the action, Delete removes it.
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Delete);
  ASSERT_TRUE(processEventsUntil([&] { return page->confirmation() && page->confirmation()->isVisible(); }));
  // The name in the question proves that the key acted on the moved row and not on the one that
  // used to be there.
  EXPECT_EQ(page->confirmation()->text(), "customActions.delete.title %@(A)");
  child<QPushButton>(page->confirmation(), "common.cancel")->click();
  EXPECT_TRUE(processEventsUntil([&] { return !page->confirmation(); }));
  EXPECT_EQ(storedNames(), (std::vector<std::string>{"B", "A", "C"}));

  // The same question is reached with the mouse, this time for "B" in the first row.
  list->rowWidget(0)->findChild<RemoveButton*>("customActions.deleteLabel")->click();
  ASSERT_TRUE(processEventsUntil([&] { return page->confirmation() && page->confirmation()->isVisible(); }));
  child<QPushButton>(page->confirmation(), "common.delete")->click();
  EXPECT_TRUE(processEventsUntil([&] { return storedNames() == std::vector<std::string>{"A", "C"}; }));

  // The switch writes through.
  list->rowWidget(1)->findChild<QCheckBox*>("customActions.enabled")->click();
  // With "B" gone, row 1 is "C". The store's memory is awaited first, then the document is
  // checked.
  EXPECT_TRUE(processEventsUntil([&] { return !store->actions().at(1).isEnabled; }));
  EXPECT_FALSE(stored().at("actions").at(1).at("isEnabled").get<bool>());
  testing::saveScreenshots(*page, "custom-actions");
}

TEST_F(CustomActionsPageTest, SheetListsParametersAndProblemsAndNeverRunsTheScript) {
  auto page = makePage();
  page->addAction();
  CustomActionSheet* sheet = waitForSheet(*page);
  ASSERT_TRUE(sheet);
  // The script would create this file if it ever ran, so its absence at the end is the proof.
  const auto marker = container.path() / "marker";
  const QString script = QStringLiteral(
                             "#!/bin/sh\n"
                             "# @param quality \"Quality\" number 1...100 = 90\n"
                             "# @param Quality \"Again\" text\n"
                             "# @param mode \"Mode\" choice\n"
                             "# @param quality \"Third\" text\n"
                             "touch '") +
                         QString::fromStdString(marker.string()) + QStringLiteral("'\n");
  typeScript(*sheet, script);
  // The hand-driven scheduler is not advanced in this test, so the sheet is told directly to read
  // the script again.
  sheet->refreshNow();
  auto problems = sheet->findChildren<QWidget*>("customActions.parameters.problem");
  ASSERT_EQ(problems.size(), 3);
  QStringList lines;
  for (QWidget* row : problems) {
    for (QLabel* label : row->findChildren<QLabel*>()) {
      // A row may hold labels without text, and these must not end up among the compared lines.
      if (!label->text().isEmpty()) lines.push_back(label->text());
    }
  }
  EXPECT_EQ(lines, (QStringList{"customActions.parameters.problem %lld(3)", "customActions.parameters.problem %lld(4)",
                                "customActions.parameters.problem %lld(5)"}));
  // Qt shows a tool tip as rich text if it looks like markup, so the script line is escaped and
  // its quotes appear as &quot;.
  EXPECT_EQ(problems[0]->toolTip(), QStringLiteral("# @param Quality &quot;Again&quot; text"));
  // The first declaration is still listed under its name; later faulty lines do not push it out.
  EXPECT_EQ(child<QLabel>(sheet, "customActions.parameter.quality")->text(),
            "1 \u2013 100 · customActions.parameters.default %@(90)");
  EXPECT_TRUE(child<QCheckBox>(sheet, "customActions.sheet.asksParameters")->isVisible());
  testing::saveScreenshots(*sheet, "custom-action-sheet");

  QTest::keyClicks(child<QLineEdit>(sheet, "customActions.sheet.name"), "Marker");
  // Problems in declarations do not block saving: the script is not blank and the symbol is valid,
  // which is enough.
  child<QPushButton>(sheet, "customActions.sheet.add")->click();
  EXPECT_TRUE(processEventsUntil([&] { return !page->sheet(); }));
  EXPECT_EQ(storedNames(), std::vector<std::string>{"Marker"});
  EXPECT_FALSE(std::filesystem::exists(marker));
}

TEST_F(CustomActionsPageTest, NotificationsRefusedShowTheLinuxWording) {
  authorized = false;
  auto page = makePage();
  page->addAction();
  CustomActionSheet* sheet = waitForSheet(*page);
  ASSERT_TRUE(sheet);
  auto* denied = child<QLabel>(sheet, "customActions.sheet.notifyDenied");
  // A refused permission alone shows nothing; the notice waits until the user asks for
  // notifications.
  EXPECT_FALSE(denied->isVisible());
  child<QCheckBox>(sheet, "customActions.sheet.notify")->click();
  EXPECT_TRUE(processEventsUntil([&] { return denied->isVisible(); }));
  EXPECT_EQ(denied->text(), "customActions.sheet.notifyDenied");
  child<QCheckBox>(sheet, "customActions.sheet.notify")->click();
  // Switching off hides the notice at once, so no wait is needed here.
  EXPECT_FALSE(denied->isVisible());

  child<QPushButton>(sheet, "customActions.aiPrompt.copy")->click();
  EXPECT_EQ(copied, std::vector<std::string>{"customActions.aiPrompt.body"});
  EXPECT_EQ(child<QPushButton>(sheet, "customActions.aiPrompt.copy")->text(), "customActions.aiPrompt.copied");
  // The button says "copied" until the scheduler reaches the delay; two seconds are enough to
  // bring back its first label.
  scheduler->advance(std::chrono::seconds(2));
  EXPECT_EQ(child<QPushButton>(sheet, "customActions.aiPrompt.copy")->text(), "customActions.aiPrompt.copy");
}

TEST_F(CustomActionsPageTest, HandEditedDocumentIsListedLiterallyAndAnUnknownSymbolBlocksSave) {
  std::filesystem::create_directories(document().parent_path());
  const std::string longName(400, 'n');
  Json actions = Json::array();
  // Leaves out keys such as modifiedAt and isEnabled, so loading also has to cope with an
  // incomplete entry.
  const auto entry = [](const std::string& name, const std::string& script, const std::string& symbol, double timeout,
                        Json kinds) {
    return Json{{"id", UUID::random().string()},
                {"name", name},
                {"script", script},
                {"symbol", symbol},
                {"timeout", timeout},
                {"fileTypes", {{"kinds", kinds}}},
                {"target", "files"},
                {"createdAt", "2026-01-01T00:00:00Z"}};
  };
  // Unusual in several fields at once: markup in the name, an empty script, an unknown symbol, a
  // huge time-out and a scope of just the generic kind. The checks below take these up one after
  // another.
  actions.push_back(entry("<b>Bold</b> & more", "", "no.such.symbol", 1e300, Json::array({"generic"})));
  actions.push_back(entry(longName, "echo", "star", 120, Json::array()));
  std::ofstream(document()) << Json{{"schemaVersion", 2}, {"actions", actions}}.dump();
  // The store from SetUp was opened before this file existed, so a new one has to read it.
  reopenStore();
  // Neither entry may be dropped for its odd values; stopping here also protects the row lookups
  // that follow.
  ASSERT_EQ(store->actions().size(), 2u);
  auto page = makePage();
  auto* first = page->list()->rowWidget(0);
  ASSERT_TRUE(first);
  QStringList texts;
  for (QLabel* label : first->findChildren<QLabel*>()) {
    texts.push_back(label->text());
    // By default a QLabel guesses the format and would show this name in bold, so labels with text
    // must be set to plain text.
    EXPECT_TRUE(label->text().isEmpty() || label->textFormat() == Qt::PlainText);
  }
  EXPECT_TRUE(texts.contains("<b>Bold</b> & more"));
  EXPECT_EQ(first->findChild<QWidget*>()->parentWidget(), first);

  page->editAction(0);
  CustomActionSheet* sheet = waitForSheet(*page);
  ASSERT_TRUE(sheet);
  auto* save = child<QPushButton>(sheet, "common.save");
  EXPECT_FALSE(save->isEnabled());  // empty script and unknown symbol
  // The stored time-out is none of the fixed choices, yet it has to be offered and selected, or
  // opening the sheet would change it.
  EXPECT_EQ(child<QComboBox>(sheet, "customActions.sheet.timeout")->currentText(),
            "customActions.timeout.seconds %@(1e+300)");
  typeScript(*sheet, "echo");
  sheet->refreshNow();
  // The script is now valid, which leaves the unknown symbol as the reason the button stays
  // disabled.
  EXPECT_FALSE(save->isEnabled());
  child<QPushButton>(sheet, "customActions.sheet.icon")->click();
  ASSERT_TRUE(processEventsUntil([&] { return sheet->iconPopover() && sheet->iconPopover()->isVisible(); }));
  auto* field = child<QLineEdit>(sheet->iconPopover(), "customActions.icon.custom");
  field->selectAll();
  QTest::keyClicks(field, " star");
  EXPECT_FALSE(save->isEnabled());  // a space in front: not applied
  // Removing the leading space turns the field into "star", which is applied while editing,
  // without a confirming key.
  QTest::keyClick(field, Qt::Key_Home);
  QTest::keyClick(field, Qt::Key_Delete);
  EXPECT_TRUE(save->isEnabled());
  EXPECT_EQ(sheet->draft().symbol, "star");
  testing::saveScreenshots(*sheet->iconPopover(), "icon-picker");
  sheet->iconPopover()->close();

  // Files shows the file-type row; folders hides it and keeps the scope.
  child<QAbstractButton>(sheet, "customAction.target.folders")->click();
  EXPECT_FALSE(child<QPushButton>(sheet, "customActions.sheet.fileTypes")->isVisible());
  child<QAbstractButton>(sheet, "customAction.target.files")->click();
  auto* fileTypes = child<QPushButton>(sheet, "customActions.sheet.fileTypes");
  EXPECT_TRUE(fileTypes->isVisible());
  EXPECT_EQ(fileTypes->text(), "");  // only "generic": an empty summary
  fileTypes->click();
  ASSERT_TRUE(processEventsUntil([&] { return sheet->fileTypesPopover() && sheet->fileTypesPopover()->isVisible(); }));
  auto* extensions = child<QLineEdit>(sheet->fileTypesPopover(), "openApps.scope.extensions");
  // Semicolons, commas and spaces all separate; a leading dot is dropped, capitals are lowered and
  // empty pieces are ignored. "tar.gz" stays in one piece because an inner dot does not separate.
  QTest::keyClicks(extensions, "JPG; .png  tar.gz,,");
  EXPECT_EQ(sheet->draft().fileTypes.extensions, (std::set<std::string>{"jpg", "png", "tar.gz"}));
  testing::saveScreenshots(*sheet->fileTypesPopover(), "file-types");
  // Going back to all files empties the scope, including the generic kind the action was loaded
  // with, and clears the typed extensions so that they cannot come back unnoticed.
  child<QRadioButton>(sheet->fileTypesPopover(), "customActions.fileTypes.all")->click();
  EXPECT_TRUE(sheet->draft().fileTypes.isAllFiles());
  EXPECT_TRUE(extensions->text().isEmpty());
  sheet->fileTypesPopover()->close();
  sheet->reject();
}

TEST_F(CustomActionsPageTest, EveryCatalogueSymbolHasAnAdwaitaIcon) {
  for (const auto& group : CustomActionIcons::groups()) {
    for (const auto& symbol : group.symbols) {
      // A symbol can pass the name check and still have no picture, so the icon itself is looked
      // up as well.
      EXPECT_FALSE(symbolIcon(symbol).isNull()) << symbol;
      EXPECT_TRUE(CustomActionSymbols::isValid(symbol)) << symbol;
    }
  }
  EXPECT_TRUE(CustomActionSymbols::isValid("document-new"));  // a theme icon by its own name
  EXPECT_FALSE(CustomActionSymbols::isValid("surely-no-such-icon-name"));
  // Falling back to theme icons does not relax the rule on surrounding spaces, although "star" by
  // itself is valid.
  EXPECT_FALSE(CustomActionSymbols::isValid(" star"));
}

// Every control a user acts on has a name and is reached with Tab. Of an
// exclusive row of segments Tab reaches the chosen one; the arrows move.
void expectNamedAndInTabChain(QWidget* root) {
  // Without an active window QApplication::focusWidget() returns null, and the walk below would
  // end before its first step.
  root->activateWindow();
  QApplication::setActiveWindow(root);
  // Used twice, to find a starting point and to decide what must have been visited, so both follow
  // the same rule. Inner parts of a combo box and scroll bars are left out, as they are not stops
  // of their own; neither is an unchecked button of a group.
  const auto reachable = [root](QWidget* widget) {
    if (!(widget->focusPolicy() & Qt::TabFocus) || !widget->isVisibleTo(root) || !widget->isEnabled()) return false;
    if (widget->parentWidget() && widget->parentWidget()->inherits("QComboBox")) return false;
    if (qobject_cast<QScrollBar*>(widget)) return false;
    if (auto* button = qobject_cast<QAbstractButton*>(widget); button && button->group() && !button->isChecked()) {
      return false;
    }
    return true;
  };
  // Any stop will do as a start, because Tab goes round in a circle and comes back to it.
  QWidget* first = nullptr;
  for (QWidget* widget : root->findChildren<QWidget*>()) {
    if (reachable(widget)) {
      first = widget;
      break;
    }
  }
  // This leaves just the helper; the calling test carries on after the failure.
  ASSERT_TRUE(first);
  first->setFocus(Qt::TabFocusReason);
  QSet<QWidget*> chain;
  // The limit ends the walk, which has no natural end in a circle; the set absorbs repeated
  // visits. A widget that keeps Tab for itself, as a text editor can, would hold the focus here,
  // and the stops behind it would be reported as missing.
  for (int step = 0; step < 200; ++step) {
    QWidget* focused = QApplication::focusWidget();
    if (!focused) break;
    chain.insert(focused);
    QTest::keyClick(focused, Qt::Key_Tab);
  }
  for (QWidget* widget : root->findChildren<QWidget*>()) {
    if (!reachable(widget)) continue;
    // The class is part of the trace because the object name may be the very thing that is empty.
    SCOPED_TRACE(widget->objectName().toStdString() + " " + widget->metaObject()->className());
    EXPECT_FALSE(widget->accessibleName().isEmpty());
    EXPECT_FALSE(widget->objectName().isEmpty());
    EXPECT_TRUE(chain.contains(widget));
  }
}

TEST_F(CustomActionsPageTest, EveryControlIsNamedAndInTheTabChain) {
  store->add(makeAction("One"));
  store->add(makeAction("Two"));
  auto page = makePage();
  expectNamedAndInTabChain(page.get());
  page->addAction();
  CustomActionSheet* sheet = waitForSheet(*page);
  ASSERT_TRUE(sheet);
  // A declared parameter makes the sheet show its parameter controls, so they are part of the
  // check too.
  typeScript(*sheet, "# @param q \"Q\" text\necho");
  sheet->refreshNow();
  // Lets pending layout and visibility changes finish before the helper collects the visible
  // controls.
  processPendingEvents();
  expectNamedAndInTabChain(sheet);
  sheet->reject();
}

}  // namespace
}  // namespace palvex
