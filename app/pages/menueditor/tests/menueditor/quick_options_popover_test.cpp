// The quick-options popups: the options and behaviour of the image
// conversion, an option list unchecked to the end, the script-actions
// choice, and the open-with panel adding applications from desktop files
// (one that cannot run adds nothing) and storing typed extensions; every
// control named; screenshots.

#include "palvex/pages/menueditor/widgets/QuickOptionsPopover.hpp"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLineEdit>
#include <QListView>
#include <QRadioButton>
#include <QTest>
#include <QToolButton>

#include "helpers/EditorFixture.hpp"
#include "helpers/WidgetChecks.hpp"
#include "palvex/core/l10n/L10n.hpp"
#include "palvex/pages/menueditor/MenuEditorViewModel.hpp"
#include "palvex/pages/menueditor/widgets/OpenAppsPanel.hpp"
#include "palvex/testing/WidgetTesting.hpp"

namespace palvex {
namespace {

using testing::EditorFixture;
using testing::EditorFixtureOptions;

// Needs a registered identifier, since the found pointer is dereferenced without a check.
const ActionDefinition& builtIn(const char* id) { return *ActionRegistry::builtIn().find(ActionID(id)); }

// Reads the written document and not the store in memory. A missing key makes at throw, so a
// choice that was never saved fails the test instead of comparing as null.
Json storedSelection(const EditorFixture& fixture, const char* id) {
  return fixture.documentJSON("action-preferences.json").at("quickSelections").at(id);
}

class QuickOptionsPopoverTest : public ::testing::Test {
 protected:
  L10n::ScopedTestMode texts;
};

TEST_F(QuickOptionsPopoverTest, OnlyRememberableListsOfferABehaviour) {
  EditorFixture fixture;
  MenuEditorViewModel model(fixture.environment(), fixture.clock());
  struct Case {
    const char* action;
    bool behaviour;
  };
  // Both actions have checkboxes, so having options is not enough for a behaviour. The resize
  // action shows that the choice has to be withheld.
  for (const Case& check : {Case{"image.convert", true}, Case{"image.resize", false}}) {
    SCOPED_TRACE(check.action);
    QuickOptionsPopover popover(model, builtIn(check.action), {});
    popover.show();
    EXPECT_FALSE(popover.findChildren<QCheckBox*>().isEmpty());
    // Looked up without requiring it: a button that does not exist and one that exists but is
    // hidden both count as not offered.
    auto* remember = popover.findChild<QRadioButton*>(QStringLiteral("menuEditor.behavior.remember"));
    EXPECT_EQ(remember != nullptr && remember->isVisible(), check.behaviour);
  }

  QuickOptionsPopover popover(model, builtIn("image.convert"), {});
  popover.show();
  testing::child<QRadioButton>(&popover, QStringLiteral("menuEditor.behavior.remember"))->click();
  // The click alone has written the choice; the popover is neither closed nor told to apply
  // anything.
  EXPECT_EQ(storedSelection(fixture, "image.convert").at("mode"), "remember");
  testing::expectNamedAndTabbable(popover);
  testing::saveScreenshots(popover, "quick-options");
}

TEST_F(QuickOptionsPopoverTest, UncheckingEveryOptionStoresAnEmptyListAndHidesTheBehaviour) {
  EditorFixture fixture;
  MenuEditorViewModel model(fixture.environment(), fixture.clock());
  QuickOptionsPopover popover(model, builtIn("image.convert"), {});
  popover.show();
  // The list of boxes is taken once, while refresh runs after each step. That works as long as
  // refresh updates the boxes in place and does not replace them. Checked boxes alone are clicked,
  // since a click on an unchecked one would switch it on.
  for (auto* box : popover.findChildren<QCheckBox*>()) {
    if (box->isChecked()) box->click();
    popover.refresh();
  }
  // An empty array is stored and not a missing entry, which keeps "nothing chosen" apart from
  // "never touched".
  EXPECT_EQ(storedSelection(fixture, "image.convert").at("enabledOptionIDs"), Json::array());
  for (auto* box : popover.findChildren<QCheckBox*>()) EXPECT_FALSE(box->isChecked());
  EXPECT_FALSE(testing::child<QRadioButton>(&popover, QStringLiteral("menuEditor.behavior.ask"))->isVisible());

  // One enabled option is enough to bring the behaviour back. The button was hidden and not
  // destroyed, so the same lookup finds it again.
  popover.findChildren<QCheckBox*>().back()->click();
  popover.refresh();
  EXPECT_TRUE(testing::child<QRadioButton>(&popover, QStringLiteral("menuEditor.behavior.ask"))->isVisible());
}

TEST_F(QuickOptionsPopoverTest, TheScriptActionsEntryChoosesInlineOrSubmenu) {
  EditorFixture fixture;
  MenuEditorViewModel model(fixture.environment(), fixture.clock());
  QuickOptionsPopover popover(model, builtIn("extensions.customActions"), {});
  popover.show();
  // The submenu is the choice before anything has been stored.
  EXPECT_TRUE(testing::child<QRadioButton>(&popover, QStringLiteral("menuEditor.customActions.display.submenu"))
                  ->isChecked());
  testing::child<QRadioButton>(&popover, QStringLiteral("menuEditor.customActions.display.inline"))->click();
  EXPECT_EQ(storedSelection(fixture, "extensions.customActions").at("mode"), "inline");
}

TEST_F(QuickOptionsPopoverTest, OpenAppsAddsReadableDesktopFilesAndStoresTypedExtensions) {
  testing::TempDir data;
  std::filesystem::create_directories(data / "applications");
  // The ampersand and the tags are there on purpose: a label could take the first for a keyboard
  // mnemonic and the others for rich text. The name has to reach the store and the list unchanged.
  testing::writeFile(data / "applications" / "org.example.Notes.desktop",
                     "[Desktop Entry]\nType=Application\nName=Notes & <i>Co</i>\nExec=/bin/true %F\n");
  // TryExec names a program that does not exist, which in a desktop entry means the application is
  // not installed. Choosing this file must therefore add nothing.
  testing::writeFile(data / "applications" / "org.example.Ghost.desktop",
                     "[Desktop Entry]\nType=Application\nName=Ghost\nExec=ghost\nTryExec=/nonexistent/ghost\n");
  // Set before the fixture, so that the environment is built with this directory already in place.
  testing::ScopedEnv dataDirs("XDG_DATA_DIRS", data.path().string());
  EditorFixtureOptions options;
  options.desktopApplications = true;
  EditorFixture fixture(options);
  std::optional<FileURL> answer;
  OpenAppsPanel panel("Open With", OpenAppQuery::launchers, fixture.environment().openApps(),
                      [&](QWidget*, std::function<void(std::optional<FileURL>)> done) { done(answer); });
  panel.show();

  answer = FileURL::path((data / "applications" / "org.example.Ghost.desktop").string());
  testing::child<QAbstractButton>(&panel, QStringLiteral("menuEditor.openApps.add"))->click();
  // Copied after the refused file and before the accepted one, so the later count of one more
  // belongs to the second file. The refusal itself shows in no scope editor being open.
  const auto before = fixture.environment().openApps().apps();
  EXPECT_FALSE(panel.expanded());

  answer = FileURL::path((data / "applications" / "org.example.Notes.desktop").string());
  testing::child<QAbstractButton>(&panel, QStringLiteral("menuEditor.openApps.add"))->click();
  // A successful addition opens the scope editor of the new entry, and that is also how the test
  // learns its identifier.
  ASSERT_TRUE(panel.expanded());
  const OpenApp* added = fixture.environment().openApps().apps().find(*panel.expanded());
  ASSERT_NE(added, nullptr);
  EXPECT_EQ(added->displayName, "Notes & <i>Co</i>");
  EXPECT_EQ(fixture.environment().openApps().apps().apps.size(), before.apps.size() + 1);
  auto* list = testing::child<QListView>(&panel, QStringLiteral("menuEditor.openApps.list"));
  bool listed = false;
  for (int row = 0; row < list->model()->rowCount(); ++row)
    listed |= list->model()->index(row, 0).data().toString() == QStringLiteral("Notes & <i>Co</i>");
  EXPECT_TRUE(listed);

  auto* field = testing::child<QLineEdit>(&panel, QStringLiteral("openApps.scope.extensions"));
  field->clear();
  // Typed key by key, as a user would. The leading dot is dropped, the case is lowered, and comma,
  // space and semicolon all separate, so the text becomes log, md and txt.
  QTest::keyClicks(field, QStringLiteral(".MD, txt;log"));
  const std::string id = *panel.expanded();
  EXPECT_EQ(fixture.environment().openApps().apps().find(id)->scope.extensions,
            (std::set<std::string>{"log", "md", "txt"}));
  // The field keeps the typed text although the store already holds the tidied form. Rewriting it
  // between two keys would move the cursor under the user's hands.
  EXPECT_EQ(field->text(), QStringLiteral(".MD, txt;log"));
  const Json stored = fixture.documentJSON("open-apps.json");
  bool written = false;
  // The extensions come from a sorted set, so the stored array can be compared in a fixed order.
  for (const auto& app : stored.at("apps"))
    if (app.at("bundleIdentifier") == id) written = app.at("scope").at("extensions") == Json({"log", "md", "txt"});
  EXPECT_TRUE(written);

  // Closed and opened again, the editor shows the stored extensions sorted.
  panel.toggleScopeEditor(id);
  panel.toggleScopeEditor(id);
  EXPECT_EQ(field->text(), QStringLiteral("log, md, txt"));
  testing::expectNamedAndTabbable(panel);
  testing::saveScreenshots(panel, "open-apps");
}

}  // namespace
}  // namespace palvex
