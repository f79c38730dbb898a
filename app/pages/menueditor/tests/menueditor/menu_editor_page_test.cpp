// The menu editor page offscreen over a real environment: drags through the
// tree's model (the worked cases and a drop next to a hidden placement),
// checked in "menu-configuration.json"; resetting and the window's Undo and
// Redo; removing with the keyboard alone; outside text shown literally;
// every control named and in the Tab chain; and the page's screenshots.

#include "palvex/pages/menueditor/widgets/MenuEditorPage.hpp"

#include <algorithm>

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPointer>
#include <QScreen>
#include <QTest>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

#include "helpers/EditorFixture.hpp"
#include "helpers/WidgetChecks.hpp"
#include "palvex/core/l10n/L10n.hpp"
#include "palvex/pages/menueditor/MenuEditorViewModel.hpp"
#include "palvex/pages/menueditor/widgets/MenuEditorTreeModel.hpp"
#include "palvex/pages/menueditor/widgets/QuickOptionsPopover.hpp"
#include "palvex/shell/NavigationRequests.hpp"
#include "palvex/shell/widgets/MainWindow.hpp"
#include "palvex/testing/WidgetTesting.hpp"

namespace palvex {
namespace {

using testing::EditorFixture;
using testing::EditorFixtureOptions;

// The folder group's rows in their default order. The drag tests address them by position, 0 to 3,
// and the reset test expects this order back.
const std::vector<std::string> kFolderRows = {"open.terminal", "open.app", "folder.calculateSize", "folder.copyTree"};

// The page works on the fixture's environment, so the fixture has to be declared before the page
// and outlive it. Without an undo manager passed in, the page is handed a null one.
std::unique_ptr<MenuEditorPage> makePage(EditorFixture& fixture, std::shared_ptr<UndoManager> undo = nullptr,
                                         SnapshotOptions snapshot = {}) {
  return std::make_unique<MenuEditorPage>(MenuEditorPage::Dependencies{
      fixture.environment(), fixture.clock(), [undo] { return undo; }, [] { return false; }, snapshot, {}});
}

// Reads what the page shows, in shown order. Tests set this beside storedEnabled, which reads the
// same group from disk, to see that view and file agree. A group the model lacks gives an empty
// list.
std::vector<std::string> rows(const MenuEditorTreeModel& model, MenuGroup group) {
  std::vector<std::string> ids;
  for (const auto& section : model.sections()) {
    if (section.group != group) continue;
    for (const auto& row : section.rows) ids.push_back(row.id().rawValue());
  }
  return ids;
}

// Sections are the top-level rows of the tree. A group that is not there gives an invalid index,
// which Qt takes as the root when it is used as a parent.
QModelIndex sectionIndex(const MenuEditorTreeModel& model, MenuGroup group) {
  for (int row = 0; row < model.rowCount(); ++row) {
    const QModelIndex index = model.index(row, 0);
    if (model.section(index)->group == group) return index;
  }
  return {};
}

// A drag of the row at `from` dropped at row position `to` of its section, as
// the view hands it to the model.
bool drag(MenuEditorTreeModel& model, MenuGroup group, int from, int to) {
  // The target position is a gap between rows, counted before the dragged row is taken out, so
  // four rows have gaps 0 to 4. The caller owns the mime data, hence the unique_ptr. The model is
  // asked whether it accepts the drop before the drop is made, and a refusal returns false with
  // nothing dropped.
  const QModelIndex parent = sectionIndex(model, group);
  std::unique_ptr<QMimeData> data(model.mimeData({model.index(from, 0, parent)}));
  if (!data || !model.canDropMimeData(data.get(), Qt::MoveAction, to, 0, parent)) return false;
  return model.dropMimeData(data.get(), Qt::MoveAction, to, 0, parent);
}

// Holds the test mode for texts as long as each test runs. The screenshot test at the end does
// without this class to get the real ones.
class MenuEditorPageTest : public ::testing::Test {
 protected:
  L10n::ScopedTestMode texts;
};

TEST_F(MenuEditorPageTest, DragsWithinASectionFollowTheWorkedCasesOnDisk) {
  struct Case {
    int from;
    int to;
    std::vector<std::string> order;
  };
  // From 1 to gap 4 takes open.app behind the last row. From 3 to gap 0 takes folder.copyTree to
  // the front. From 0 to gap 2 ends at index 1, not 2, because removing the first row moves the
  // others up by one.
  const std::vector<Case> cases = {
      {1, 4, {"open.terminal", "folder.calculateSize", "folder.copyTree", "open.app"}},
      {3, 0, {"folder.copyTree", "open.terminal", "open.app", "folder.calculateSize"}},
      {0, 2, {"open.app", "open.terminal", "folder.calculateSize", "folder.copyTree"}},
  };
  for (const Case& check : cases) {
    SCOPED_TRACE(std::to_string(check.from) + " to " + std::to_string(check.to));
    // A new fixture for each case starts it from the default order again, so no case depends on
    // the one before.
    EditorFixture fixture;
    auto page = makePage(fixture);
    page->viewModel().select(EditorArea::folder);
    ASSERT_EQ(rows(page->treeModel(), MenuGroup::folder), kFolderRows);
    ASSERT_TRUE(drag(page->treeModel(), MenuGroup::folder, check.from, check.to));
    EXPECT_EQ(rows(page->treeModel(), MenuGroup::folder), check.order);
    // Neither the clock nor the main queue is run between the drop and this read, so the drop
    // itself has to save the document.
    EXPECT_EQ(testing::storedEnabled(fixture.documentJSON("menu-configuration.json"), "folder", "folder"),
              check.order);
  }
}

TEST_F(MenuEditorPageTest, ADropNextToAHiddenPlacementLandsWhereItWasDropped) {
  EditorFixture fixture;
  // A placement the page does not show (a script action that is gone) sits
  // between the second and third rows.
  const std::string hidden = "custom." + UUID::random().string();
  // The configuration is edited as a copy and handed back whole through replace, before the page
  // exists, so the page starts with the extra placement in its data.
  MenuConfiguration configuration = fixture.environment().menuConfiguration().configuration();
  auto groups = configuration.groups(MenuScene::folder());
  for (auto& group : groups) {
    if (group.group != MenuGroup::folder) continue;
    // The stored order becomes open.terminal, open.app, the hidden one, folder.calculateSize,
    // folder.copyTree: five placements behind four visible rows.
    group.placements.insert(group.placements.begin() + 2, ActionPlacement(ActionID(hidden), true));
  }
  configuration.setGroups(groups, MenuScene::folder());
  fixture.environment().menuConfiguration().replace(configuration);

  auto page = makePage(fixture);
  page->viewModel().select(EditorArea::folder);
  ASSERT_EQ(rows(page->treeModel(), MenuGroup::folder), kFolderRows);
  // The first row dropped below the last one ends up last.
  ASSERT_TRUE(drag(page->treeModel(), MenuGroup::folder, 0, 4));
  EXPECT_EQ(rows(page->treeModel(), MenuGroup::folder),
            (std::vector<std::string>{"open.app", "folder.calculateSize", "folder.copyTree", "open.terminal"}));
  // Gap 4 of the visible rows is gap 5 of the stored placements. Using 4 unchanged would put
  // open.terminal before folder.copyTree. The hidden placement keeps its place after open.app.
  EXPECT_EQ(testing::storedEnabled(fixture.documentJSON("menu-configuration.json"), "folder", "folder"),
            (std::vector<std::string>{"open.app", hidden, "folder.calculateSize", "folder.copyTree",
                                      "open.terminal"}));
  // A drag into another section is refused.
  const QModelIndex other = sectionIndex(page->treeModel(), MenuGroup::common);
  std::unique_ptr<QMimeData> data(
      page->treeModel().mimeData({page->treeModel().index(0, 0, sectionIndex(page->treeModel(), MenuGroup::folder))}));
  EXPECT_FALSE(page->treeModel().canDropMimeData(data.get(), Qt::MoveAction, 0, 0, other));
}

// Puts the page into a real main window, for the tests that need its undo actions, keyboard focus
// or screen position. The callbacks capture this, so an object of this type must stay where it was
// built, and the fixture has to outlive it.
struct WindowWithPage {
  explicit WindowWithPage(EditorFixture& fixture) {
    MainWindow::Dependencies dependencies{fixture.environment().settings(), navigation, {}};
    dependencies.pages[NavigationItem::contextMenu] = [this, &fixture](NavigationItem) -> QWidget* {
      // The undo manager is fetched through a callback because the window pointer is still null
      // until the window's constructor has returned.
      return new MenuEditorPage(MenuEditorPage::Dependencies{
          fixture.environment(), fixture.clock(), [this] { return window->undoManager(); }, [] { return false; }});
    };
    window = std::make_unique<MainWindow>(std::move(dependencies), NavigationItem::contextMenu);
    window->show();
    window->activateWindow();
    // Key presses and focus need an active window. EXPECT is used since the ASSERT macros return
    // from the function, which a constructor does not allow.
    EXPECT_TRUE(QTest::qWaitForWindowActive(window.get()));
  }
  MenuEditorPage* page() const { return qobject_cast<MenuEditorPage*>(window->currentPage()); }
  // Declared before the window so that it is destroyed after it.
  NavigationRequests navigation;
  std::unique_ptr<MainWindow> window;
};

TEST_F(MenuEditorPageTest, ResetIsOneStepOfTheWindowsUndoAndRedo) {
  EditorFixture fixture;
  WindowWithPage shown(fixture);
  MenuEditorPage* page = shown.page();
  ASSERT_NE(page, nullptr);
  page->viewModel().select(EditorArea::folder);
  ASSERT_TRUE(drag(page->treeModel(), MenuGroup::folder, 3, 0));
  // The file's text after the drag is kept, as this is the state that undoing the reset has to
  // restore.
  const std::string moved = fixture.document("menu-configuration.json");

  auto* reset = page->findChild<QAction*>(QStringLiteral("menuEditor.resetScene"));
  ASSERT_NE(reset, nullptr);
  reset->trigger();
  const std::string afterReset = fixture.document("menu-configuration.json");
  EXPECT_EQ(rows(page->treeModel(), MenuGroup::folder), kFolderRows);
  auto* undo = shown.window->findChild<QAction*>(QStringLiteral("window.undo"));
  auto* redo = shown.window->findChild<QAction*>(QStringLiteral("window.redo"));
  EXPECT_TRUE(undo->isEnabled());
  // The reset is a new step with nothing undone yet, so there is nothing to redo.
  EXPECT_FALSE(redo->isEnabled());

  page->tree()->setFocus();
  QTest::keyClick(page->tree(), Qt::Key_Z, Qt::ControlModifier);
  // One undo leads back to the dragged order, not to the order before the drag, which shows that
  // the reset is a single step of its own. Whole file texts are compared, so any other change
  // would show too.
  EXPECT_EQ(fixture.document("menu-configuration.json"), moved);
  EXPECT_TRUE(redo->isEnabled());
  QTest::keyClick(page->tree(), Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_EQ(fixture.document("menu-configuration.json"), afterReset);

  // A text field with the focus undoes its own typing, not the menus.
  auto* field = new QLineEdit(page);
  field->show();
  field->setFocus();
  QTest::keyClicks(field, QStringLiteral("abc"));
  // A line edit claims Ctrl+Z for itself before the window's shortcut can act on it.
  QTest::keyClick(field, Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(field->text(), QString());
  EXPECT_EQ(fixture.document("menu-configuration.json"), afterReset);
}

TEST_F(MenuEditorPageTest, TheKeyboardAloneMovesAndRemovesARow) {
  EditorFixture fixture;
  WindowWithPage shown(fixture);
  MenuEditorPage* page = shown.page();
  page->viewModel().select(EditorArea::folder);
  page->tree()->setFocus();
  page->tree()->setCurrentIndex(page->treeModel().rowIndex(ActionID("open.app")));
  // Alt+Down moves the current row one place: open.app goes from index 1 to 2 and changes places
  // with folder.calculateSize.
  QTest::keyClick(page->tree(), Qt::Key_Down, Qt::AltModifier);
  EXPECT_EQ(rows(page->treeModel(), MenuGroup::folder),
            (std::vector<std::string>{"open.terminal", "folder.calculateSize", "open.app", "folder.copyTree"}));
  // The selection has to follow the action and not stay at index 1, or the Delete key below would
  // act on folder.calculateSize.
  EXPECT_EQ(page->treeModel().row(page->tree()->currentIndex())->id(), ActionID("open.app"));

  QTest::keyClick(page->tree(), Qt::Key_Delete);
  // The dialog can be fetched right after the key press, so it must open without blocking in a
  // nested event loop.
  QMessageBox* dialog = page->removeDialog();
  ASSERT_NE(dialog, nullptr);
  ASSERT_TRUE(testing::processEventsUntil([&] { return dialog->isVisible(); }));
  // The offscreen platform does not hand activation to a new window itself.
  QApplication::setActiveWindow(dialog);
  ASSERT_TRUE(QTest::qWaitForWindowActive(dialog));
  auto* remove = testing::child<QAbstractButton>(dialog, QStringLiteral("common.remove"));
  // The number of Tab presses is limited, so a button that cannot be reached fails the assertion
  // below instead of looping for ever.
  for (int step = 0; step < 6 && QApplication::focusWidget() != remove; ++step)
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  ASSERT_EQ(QApplication::focusWidget(), remove);
  QTest::keyClick(remove, Qt::Key_Space);
  // The removal is awaited through its toast, and the rows are compared only after that.
  ASSERT_TRUE(testing::processEventsUntil([&] { return page->viewModel().toast().has_value(); }));
  EXPECT_EQ(rows(page->treeModel(), MenuGroup::folder),
            (std::vector<std::string>{"open.terminal", "folder.calculateSize", "folder.copyTree"}));
  ASSERT_NE(page->toast(), nullptr);
  testing::saveScreenshots(*page, "menu-editor-toast");
}

TEST_F(MenuEditorPageTest, ScriptActionNamesShowLiterallyOnOneLineAndTheWindowStaysOnScreen) {
  EditorFixture fixture;
  // Each part of the name tests something different: tags for rich text, the ampersand for menu
  // mnemonics, the line break for one-line display, and the 400 letters for the width.
  const std::string name = "<b>Bold</b> & Co\nsecond line " + std::string(400, 'x');
  CustomAction action;
  action.id = UUID::random();
  action.name = name;
  action.target = CustomActionTarget::files;
  action.createdAt = action.modifiedAt = std::chrono::system_clock::now();
  fixture.environment().customActions().add(action);
  // A hand-edited document places the script action, hidden, in the image menu.
  MenuConfiguration configuration = fixture.environment().menuConfiguration().configuration();
  auto groups = configuration.groups(MenuScene::file(FileKind::image, SelectionMode::single));
  groups.front().placements.push_back(ActionPlacement(ActionID::custom(action.id), false));
  configuration.setGroups(groups, MenuScene::file(FileKind::image, SelectionMode::single));
  fixture.environment().menuConfiguration().replace(configuration);
  // No area is selected here, so the test relies on the page opening on the menu for a single
  // image.
  auto page = makePage(fixture);
  page->resize(720, 600);
  page->show();
  QToolButton* add = nullptr;
  // Several buttons can share this object name, so the right one is found by looking for the
  // script action in its menu.
  for (auto* button : page->findChildren<QToolButton*>(QStringLiteral("menuEditor.addAction"))) {
    for (auto* item : button->menu()->actions())
      if (item->objectName().startsWith(QStringLiteral("custom."))) add = button;
  }
  ASSERT_NE(add, nullptr);
  QAction* entry = nullptr;
  for (auto* item : add->menu()->actions())
    if (item->objectName().startsWith(QStringLiteral("custom."))) entry = item;
  EXPECT_FALSE(entry->text().contains(QLatin1Char('\n')));
  // In a menu text a single ampersand marks a mnemonic and is not drawn, so a literal one has to
  // be doubled.
  EXPECT_TRUE(entry->text().contains(QStringLiteral("&& Co")));
  const int widthBefore = page->minimumSizeHint().width();
  entry->trigger();
  // The placement was stored as disabled and had only an add entry. Triggering that entry gives it
  // a row, which is awaited here.
  ASSERT_TRUE(testing::processEventsUntil(
      [&] { return page->treeModel().rowIndex(ActionID::custom(action.id)).isValid(); }));
  const QModelIndex row = page->treeModel().rowIndex(ActionID::custom(action.id));
  const QString shown = row.data(Qt::DisplayRole).toString();
  // Item views draw an ampersand as it is, so here it stays single, and the line break has become
  // a space.
  EXPECT_TRUE(shown.startsWith(QStringLiteral("<b>Bold</b> & Co second line")));
  // Qt shows a tooltip that looks like markup as rich text. Escaping the name keeps its tags
  // visible as characters.
  EXPECT_EQ(row.data(Qt::ToolTipRole).toString(), QString::fromStdString(name).toHtmlEscaped());
  // The long name does not widen the page (and so the window).
  EXPECT_EQ(page->minimumSizeHint().width(), widthBefore);
  testing::saveScreenshots(*page, "menu-editor-script-name");
}

TEST_F(MenuEditorPageTest, SnapshotOptionsPreselectTheAreaAndKindWhenShown) {
  EditorFixture fixture;
  auto page = makePage(fixture, nullptr, SnapshotOptions{EditorArea::file, FileKind::archive});
  // The folder area is chosen first, so the test passes only if showing the page applies the
  // snapshot options over an earlier selection.
  page->viewModel().select(EditorArea::folder);
  page->show();
  EXPECT_EQ(page->viewModel().scene(), MenuScene::file(FileKind::archive, SelectionMode::single));
  // The combo box has to agree with the view model. Archive stands at index 5, so a change in the
  // order of kinds changes this number.
  EXPECT_EQ(testing::child<QComboBox>(page.get(), QStringLiteral("menuEditor.fileKind"))->currentIndex(), 5);
}

TEST_F(MenuEditorPageTest, EveryControlIsNamedAndInTheTabChain) {
  EditorFixture fixture;
  auto page = makePage(fixture);
  page->resize(720, 600);
  page->show();
  page->viewModel().toggleParameterPopover(ActionID("image.convert"));
  ASSERT_NE(page->quickOptions(), nullptr);
  testing::expectNamedAndTabbable(*page);
  // The popover is checked from its own root as well, since the helper judges visibility relative
  // to the root it is given.
  testing::expectNamedAndTabbable(*page->quickOptions());
}

TEST_F(MenuEditorPageTest, EscapeClosesWhatIsOpen) {
  EditorFixture fixture;
  WindowWithPage shown(fixture);
  MenuEditorPage* page = shown.page();
  page->viewModel().toggleParameterPopover(ActionID("image.convert"));
  ASSERT_NE(page->quickOptions(), nullptr);
  page->viewModel().setPreviewOpen(true);
  page->tree()->setFocus();
  // One press has to close both the quick options and the preview, with the focus in the tree and
  // not in either of them.
  QTest::keyClick(page->tree(), Qt::Key_Escape);
  EXPECT_FALSE(page->viewModel().openParameterRow());
  EXPECT_FALSE(page->viewModel().isPreviewOpen());
  EXPECT_EQ(page->previewPopup(), nullptr);
}

TEST_F(MenuEditorPageTest, AddApplicationAddsAfterItsChooserClosedThePopup) {
  // The folder and the variable are declared before the fixture, so they are in place when it
  // starts and stay until it is gone.
  testing::TempDir data;
  std::filesystem::create_directories(data / "applications");
  testing::writeFile(data / "applications" / "org.example.Notes.desktop",
                     "[Desktop Entry]\nType=Application\nName=Notes\nExec=/bin/true %F\n");
  testing::ScopedEnv dataDirs("XDG_DATA_DIRS", data.path().string());
  EditorFixtureOptions options;
  // With the fixture's default lookups the desktop file written above would not be found.
  options.desktopApplications = true;
  EditorFixture fixture(options);
  WindowWithPage shown(fixture);
  MenuEditorPage* page = shown.page();
  page->viewModel().select(EditorArea::folder);
  page->viewModel().toggleParameterPopover(ActionID("open.app"));
  // A QPointer turns null when its widget is deleted, which lets the test see the popover go and
  // the chooser stay.
  QPointer<QuickOptionsPopover> popover = page->quickOptions();
  ASSERT_TRUE(popover);
  const auto before = fixture.environment().openApps().apps().apps.size();

  // The real chooser: a file dialog that must belong to the window, not to
  // the popup its opening closes.
  testing::child<QAbstractButton>(popover.data(), QStringLiteral("menuEditor.openApps.add"))->click();
  QPointer<QFileDialog> chooser;
  // The chooser is looked for among the top-level widgets because it is a window of its own and
  // must not hang below the popup.
  for (QWidget* widget : QApplication::topLevelWidgets())
    if (widget->objectName() == QStringLiteral("menuEditor.openApps.chooser") && widget->isVisible())
      chooser = qobject_cast<QFileDialog*>(widget);
  ASSERT_TRUE(chooser);
  EXPECT_EQ(chooser->parentWidget(), shown.window.get());
  popover->hide();
  // A widget passed to deleteLater goes only when this event is delivered. Sending it directly
  // removes the popover now, while the chooser is still open.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_FALSE(popover);
  EXPECT_FALSE(page->viewModel().openParameterRow());
  ASSERT_TRUE(chooser);

  chooser->selectFile(QString::fromStdString((data / "applications" / "org.example.Notes.desktop").string()));
  // accept is protected in QFileDialog, so it is called by name. The direct connection runs it
  // before the next line, and the new entry is expected in the store at once.
  QMetaObject::invokeMethod(chooser.data(), "accept", Qt::DirectConnection);  // as its Open button does
  const auto& apps = fixture.environment().openApps().apps().apps;
  EXPECT_EQ(apps.size(), before + 1);
  const auto added = std::find_if(apps.begin(), apps.end(), [](const OpenApp& app) { return app.displayName == "Notes"; });
  ASSERT_NE(added, apps.end());
  // The popover is back, once the chooser has gone, with the new entry's
  // scope editor open.
  ASSERT_TRUE(testing::processEventsUntil([&] { return page->quickOptions() != nullptr; }));
  EXPECT_EQ(page->viewModel().openParameterRow(), std::optional<ActionID>(ActionID("open.app")));
  QPointer<QuickOptionsPopover> reopened = page->quickOptions();
  ASSERT_TRUE(reopened);
  auto* panel = reopened->findChild<OpenAppsPanel*>();
  ASSERT_NE(panel, nullptr);
  // The panel identifies its open entry by bundle identifier, so this must be the identifier of
  // the application just added.
  EXPECT_EQ(panel->expanded(), std::optional<std::string>(added->bundleIdentifier));
  // The pointer is tested on each pass because the popover could be deleted while events are
  // processed.
  EXPECT_TRUE(testing::processEventsUntil([&] {
    return reopened && testing::child<QWidget>(reopened.data(), QStringLiteral("menuEditor.openApps.scope"))->isVisible();
  }));
  // It stays open: nothing that came after the chooser closed it.
  testing::processPendingEvents();
  ASSERT_TRUE(reopened && reopened->isVisible());
  testing::saveScreenshots(*reopened, "menu-editor-open-apps-added");
}

TEST_F(MenuEditorPageTest, QuickOptionsOfAButtonAtTheRightEdgeOpenWholeOnTheScreen) {
  EditorFixture fixture;
  WindowWithPage shown(fixture);
  const QRect area = shown.window->screen()->availableGeometry();
  // The window fills the usable screen, which leaves no room beyond its right edge. Quick options
  // that simply opened to the right of their button could run off the screen.
  shown.window->setGeometry(area);
  // Lets the new size reach the layout first, so the popover is placed by the button's final
  // position.
  QApplication::processEvents();
  MenuEditorPage* page = shown.page();
  page->viewModel().toggleParameterPopover(ActionID("image.convert"));
  ASSERT_NE(page->quickOptions(), nullptr);
  EXPECT_TRUE(area.contains(page->quickOptions()->frameGeometry()))
      << page->quickOptions()->frameGeometry().x() << "," << page->quickOptions()->frameGeometry().width();
}

TEST_F(MenuEditorPageTest, HandEditedDocumentsAreShownWithoutBeingRewritten) {
  // An unknown placement and a duplicate in the menus, a fixed behaviour on an
  // option that does not exist in the preferences.
  const std::string unknown = "custom." + UUID::random().string();
  // This fixture only supplies a default configuration to edit. The page under test runs on a
  // second one that finds the edited files at start-up.
  EditorFixture first;
  MenuConfiguration configuration = first.environment().menuConfiguration().configuration();
  auto groups = configuration.groups(MenuScene::file(FileKind::image, SelectionMode::single));
  groups.front().placements.insert(groups.front().placements.begin(), ActionPlacement(ActionID(unknown), true));
  // The unknown placement now sits at index 0, so index 1 is the first original action. Its copy
  // goes to the end: unknown, a, b becomes unknown, a, b, a.
  groups.front().placements.push_back(groups.front().placements[1]);
  configuration.setGroups(groups, MenuScene::file(FileKind::image, SelectionMode::single));
  Json menus = configuration;
  const std::string preferences =
      R"({"schemaVersion": 1, "quickSelections": {"image.convert": {"enabledOptionIDs": ["png"], "mode": "fixed:nope"}}})";
  EditorFixtureOptions options;
  options.documents = {{"menu-configuration.json", dumpPretty(menus)}, {"action-preferences.json", preferences}};
  EditorFixture fixture(options);
  const std::string storedMenus = fixture.document("menu-configuration.json");
  // Checked before a page exists, so a rewrite caused by starting the environment is told apart
  // from one caused by the page.
  EXPECT_EQ(storedMenus, dumpPretty(menus));

  auto page = makePage(fixture);
  page->show();
  const auto shown = rows(page->treeModel(), MenuGroup::common);
  // The duplicated action is shown once and the unknown one not at all, although the file holds
  // two and one of them.
  EXPECT_EQ(std::count(shown.begin(), shown.end(), groups.front().placements[1].actionID.rawValue()), 1);
  EXPECT_EQ(std::count(shown.begin(), shown.end(), unknown), 0);
  page->viewModel().toggleParameterPopover(ActionID("image.convert"));
  ASSERT_NE(page->quickOptions(), nullptr);
  // The stored mode names an option that does not exist, so none of the three behaviours may
  // appear chosen.
  for (const char* key : {"menuEditor.behavior.ask", "menuEditor.behavior.remember", "menuEditor.behavior.fixed %@"})
    EXPECT_FALSE(testing::child<QAbstractButton>(page->quickOptions(), QString::fromLatin1(key))->isChecked()) << key;
  // The popover is closed before the files are compared, so a write on closing would be noticed
  // too.
  page->viewModel().closeTransients();
  EXPECT_EQ(fixture.document("menu-configuration.json"), storedMenus);
  EXPECT_EQ(fixture.document("action-preferences.json"), preferences);
  // Makes sure the unknown placement really was in the file, as the comparisons above would also
  // hold without it.
  EXPECT_NE(storedMenus.find(unknown), std::string::npos);
}

// In the real texts.
TEST(MenuEditorPageScreenshots, FileAndBackgroundMenus) {
  EditorFixture fixture;
  auto page = makePage(fixture);
  page->resize(900, 640);
  page->show();
  // Pending layout and paint events are handled first, so the picture shows the page at its new
  // size.
  testing::processPendingEvents();
  testing::saveScreenshots(*page, "menu-editor-file");

  // The window's minimum size, less the sidebar.
  page->viewModel().select(EditorArea::background);
  page->resize(720, 600);
  testing::processPendingEvents();
  testing::saveScreenshots(*page, "menu-editor-background");
}

}  // namespace
}  // namespace palvex
