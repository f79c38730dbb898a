// The menu editor's view model over a real environment in a temporary home:
// how the scene is chosen, which sections and rows a scene shows, the row
// summaries, removing with its toast and undo, adding with its highlight,
// and drags turned into store moves, checked in the written document.

#include "palvex/pages/menueditor/MenuEditorViewModel.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <variant>
#include <vector>

#include "helpers/EditorFixture.hpp"
#include "palvex/pages/menueditor/MenuEditorRows.hpp"
#include "palvex/core/catalogue/BuiltInActions.hpp"
#include "palvex/core/catalogue/ExternalTool.hpp"
#include "palvex/core/l10n/L10n.hpp"

namespace palvex {
namespace {

using namespace std::chrono_literals;
using testing::EditorFixture;
using testing::EditorFixtureOptions;

// Keeps the display order in a vector, so a comparison with an expected list also checks the order
// of the rows and would show a row listed twice.
std::vector<std::string> rowIDs(const GroupRowModel& section) {
  std::vector<std::string> ids;
  for (const auto& row : section.rows) ids.push_back(row.id().rawValue());
  return ids;
}

// Reads the add list of the section in its own order. Disabled placements turn up here instead of
// in the rows.
std::vector<std::string> addableIDs(const GroupRowModel& section) {
  std::vector<std::string> ids;
  for (const auto& definition : section.addable) ids.push_back(definition.id.rawValue());
  return ids;
}

// Every identifier the scene's sections show, rows and add lists together.
std::set<std::string> shownIDs(const std::vector<GroupRowModel>& sections) {
  // A set merges both lists, so an identifier found here may be a row or an offer to add. A check
  // for absence therefore means the action is in neither list.
  std::set<std::string> ids;
  for (const auto& section : sections) {
    for (const auto& id : rowIDs(section)) ids.insert(id);
    for (const auto& id : addableIDs(section)) ids.insert(id);
  }
  return ids;
}

// The result of find is dereferenced unchecked, so the identifier has to be registered. The
// reference points at the registry's own definition, not at a copy.
const ActionDefinition& builtIn(const char* id) { return *ActionRegistry::builtIn().find(ActionID(id)); }

// Each call draws a random identifier, so two scripts with the same name stay separate actions.
// The caller picks the target, which decides for what kind of selection the script is offered.
CustomAction scriptAction(const std::string& name, CustomActionTarget target) {
  CustomAction action;
  action.id = UUID::random();
  action.name = name;
  action.target = target;
  action.createdAt = action.modifiedAt = std::chrono::system_clock::now();
  return action;
}

class MenuEditorViewModelTest : public ::testing::Test {
 protected:
  // Held as a member so that it lasts for the whole test body. With it, texts come back as their
  // keys, which is why the tests can expect "group.common" or a key followed by its arguments.
  L10n::ScopedTestMode texts;
};

TEST_F(MenuEditorViewModelTest, ChoosingAreaKindAndSelectionMakesTheSceneAndClosesTransients) {
  EditorFixture fixture;
  MenuEditorViewModel model(fixture.environment(), fixture.clock());
  EXPECT_EQ(model.scene(), MenuScene::file(FileKind::image, SelectionMode::single));

  // Kind and selection are chosen before the area changes. The background scene carries neither,
  // yet both have to survive it: on the way back to the file area the scene is video with multiple
  // again, not the image and single defaults.
  model.select(FileKind::video);
  model.select(SelectionMode::multiple);
  model.select(EditorArea::background);
  EXPECT_EQ(model.scene(), MenuScene::background());
  EXPECT_FALSE(model.isSelectionSwitchVisible());
  model.select(EditorArea::file);
  EXPECT_EQ(model.scene(), MenuScene::file(FileKind::video, SelectionMode::multiple));

  // Choosing the area already chosen still closes everything passing.
  model.toggleParameterPopover(ActionID("image.convert"));
  // The popover, the preview and the removal question push one another out. After askRemove
  // neither the popover nor the preview is open, so the preview has to be opened again before the
  // next step can show that choosing an area closes it.
  model.setPreviewOpen(true);
  model.askRemove(builtIn("file.copyPath"));
  EXPECT_FALSE(model.openParameterRow());
  EXPECT_FALSE(model.isPreviewOpen());
  model.setPreviewOpen(true);
  model.select(EditorArea::file);
  EXPECT_FALSE(model.isPreviewOpen());
  EXPECT_FALSE(model.confirmation());
}

TEST_F(MenuEditorViewModelTest, AKindWithoutAMultipleSelectionMenuGoesBackToSingle) {
  EditorFixture fixture;
  MenuEditorViewModel model(fixture.environment(), fixture.clock());
  // In memory only: the pdf kind places nothing for several files, the audio
  // kind only disabled actions.
  MenuConfiguration configuration = fixture.environment().menuConfiguration().configuration();
  // An empty group list means the pdf kind has no menu for several files at all. That differs from
  // the audio kind below, whose one placement is disabled but still exists and could be enabled
  // again.
  configuration.setGroups({}, MenuScene::file(FileKind::pdf, SelectionMode::multiple));
  configuration.setGroups({MenuGroupConfiguration(MenuGroup::common, {ActionPlacement("file.copyPath", false)})},
                          MenuScene::file(FileKind::audio, SelectionMode::multiple));
  fixture.environment().menuConfiguration().setConfiguration(configuration);

  struct Case {
    FileKind kind;
    bool switchVisible;
    SelectionMode after;
  };
  // Audio keeps the switch and stays on multiple, because a disabled placement still counts as a
  // menu. Pdf hides the switch and falls back to single, or the page would show a scene that
  // cannot be left through the hidden switch.
  for (const Case& check : {Case{FileKind::audio, true, SelectionMode::multiple},
                            Case{FileKind::pdf, false, SelectionMode::single}}) {
    SCOPED_TRACE(std::string(rawValue(check.kind)));
    // Both rounds begin from an image with multiple chosen. Without this the second round would
    // start from whatever the first one left, and a fall back to single could not be told from a
    // selection that was single already.
    model.select(FileKind::image);
    model.select(SelectionMode::multiple);
    model.select(check.kind);
    EXPECT_EQ(model.isSelectionSwitchVisible(), check.switchVisible);
    EXPECT_EQ(model.selection(), check.after);
  }
}

TEST_F(MenuEditorViewModelTest, SectionsLeaveOutHiddenUnknownAndCompanionActions) {
  const UUID unknown = UUID::random();
  struct Case {
    const char* name;
    // Three states matter here: unset in the plain and script cases, true when the companion takes
    // the archive actions over, and false when it leaves them alone. A plain bool could not tell
    // the first from the last.
    std::optional<bool> bundlet;
    bool withScript;
    std::vector<std::string> present;
    std::vector<std::string> absent;
    bool takeover;
  };
  const std::vector<Case> cases = {
      {"plain", std::nullopt, false, {"archive.extractHere", "file.copyPath"},
       {"extensions.customActions", "rename.smart", "custom." + unknown.string()}, false},
      {"script action", std::nullopt, true, {"extensions.customActions"}, {}, false},
      {"companion takes over", true, false, {"file.copyPath"}, {"archive.extractHere", "archive.extractToFolder"},
       true},
      {"companion without extension", false, false, {"archive.extractHere"}, {}, false},
  };
  for (const Case& check : cases) {
    SCOPED_TRACE(check.name);
    // The options go to the fixture's constructor, so the companion's state has to be set before
    // the environment is built. A new fixture per case also keeps the script of one case out of
    // the next.
    EditorFixtureOptions options;
    options.bundletExtensionEnabled = check.bundlet;
    EditorFixture fixture(options);
    MenuConfiguration configuration = fixture.environment().menuConfiguration().configuration();
    auto groups = configuration.groups(MenuScene::file(FileKind::archive, SelectionMode::single));
    // The groups are a local copy, so the insertion has no effect until setGroups puts them back.
    // The call to front needs the archive scene to have at least one group.
    groups.front().placements.insert(groups.front().placements.begin(),
                                     ActionPlacement(ActionID::custom(unknown), true));
    configuration.setGroups(groups, MenuScene::file(FileKind::archive, SelectionMode::single));
    // The last check of the loop reads the written document, so the placement has to be stored
    // through replace and not just held in memory as setConfiguration does in other tests.
    fixture.environment().menuConfiguration().replace(configuration);
    if (check.withScript)
      fixture.environment().customActions().add(scriptAction("Sort", CustomActionTarget::files));

    MenuEditorViewModel model(fixture.environment(), fixture.clock());
    model.select(FileKind::archive);
    // Taken once, right after the archive kind is chosen, since the model moves on to the image
    // kind further down and its sections would then be different ones.
    const auto shown = shownIDs(model.groups());
    for (const auto& id : check.present) EXPECT_TRUE(shown.contains(id)) << id;
    for (const auto& id : check.absent) EXPECT_FALSE(shown.contains(id)) << id;
    EXPECT_EQ(model.showsBundletTakeover(), check.takeover);
    // The takeover notice belongs to the archive kind only.
    model.select(FileKind::image);
    EXPECT_FALSE(model.showsBundletTakeover());
    // The unknown placement stays in the document.
    EXPECT_NE(fixture.document("menu-configuration.json").find(unknown.string()), std::string::npos);
  }
}

TEST_F(MenuEditorViewModelTest, AGroupWithOnlyDisabledPlacementsOffersThemAndAnEmptyGroupIsLeftOut) {
  EditorFixture fixture;
  MenuConfiguration configuration = fixture.environment().menuConfiguration().configuration();
  // Three groups go in and two sections come out. The first placement of the copied path is
  // disabled and wins over the enabled duplicate, so that group has no row and one offer. The
  // typed group holds just an action that is not shown, so it has neither and disappears.
  configuration.setGroups({MenuGroupConfiguration(MenuGroup::common, {ActionPlacement("file.copyPath", false),
                                                                      ActionPlacement("file.copyPath", true)}),
                          MenuGroupConfiguration(MenuGroup::typed, {ActionPlacement("rename.smart", true)}),
                          MenuGroupConfiguration(MenuGroup::extensions, {ActionPlacement("file.info", true)})},
                         MenuScene::folder());
  fixture.environment().menuConfiguration().setConfiguration(configuration);
  MenuEditorViewModel model(fixture.environment(), fixture.clock());
  model.select(EditorArea::folder);
  const auto sections = model.groups();
  // An assertion that stops the test, because the lines below index both sections.
  ASSERT_EQ(sections.size(), 2u);
  // A duplicate placement shows once, as its first placement stands.
  EXPECT_TRUE(sections[0].rows.empty());
  EXPECT_EQ(addableIDs(sections[0]), std::vector<std::string>{"file.copyPath"});
  EXPECT_EQ(sections[0].title, "group.common");
  // The extensions group moves up to index 1, since the typed group between the two was dropped.
  EXPECT_EQ(rowIDs(sections[1]), std::vector<std::string>{"file.info"});
}

TEST_F(MenuEditorViewModelTest, SummariesSayWhatTheQuickOptionsAre) {
  EditorFixture fixture;
  auto& preferences = fixture.environment().actionPreferences();
  const ActionDefinition& convert = builtIn("image.convert");
  const auto& options = std::get<QuickMultiChoice>(*convert.parameterKind.quickSpec()).options;
  // The largest case enables five options and expects an ellipsis after three titles. With a
  // shorter list the loop would switch on fewer than five and the expected text would no longer
  // match the number in the trace.
  ASSERT_GE(options.size(), 5u);
  // Writes every option, not just the enabled ones, so a case does not inherit from the one
  // before. With a count of 2 the options at index 0 and 1 go on and the rest go off; with 0 they
  // all go off.
  auto enableFirst = [&](std::size_t count) {
    for (std::size_t index = 0; index < options.size(); ++index)
      preferences.setOption(options[index].id, index < count, convert);
  };
  const std::string dot = " \u00B7 ";
  struct Case {
    std::size_t enabled;
    std::string summary;
  };
  // Two enabled options give both titles joined by the dot. Five give the first three titles and
  // then the ellipsis without a dot before it. None give an empty summary, for which the page puts
  // no text on the settings button.
  for (const Case& check : {Case{2, options[0].titleKey + dot + options[1].titleKey},
                            Case{5, options[0].titleKey + dot + options[1].titleKey + dot + options[2].titleKey +
                                        " \u2026"},
                            Case{0, ""}}) {
    SCOPED_TRACE(check.enabled);
    enableFirst(check.enabled);
    EXPECT_EQ(MenuEditorViewModel::summary(convert, preferences.preferences(), {}), check.summary);
  }

  OpenApps apps;
  auto app = [](std::string id, OpenAppRole role, bool enabled, bool installed) {
    OpenApp entry;
    entry.bundleIdentifier = std::move(id);
    entry.role = role;
    entry.isEnabled = enabled;
    entry.isInstalled = installed;
    return entry;
  };
  // Of these four just the first counts for the editor entry: the second is disabled and has
  // another role, the third is not installed, and the fourth is ready to use but is a terminal.
  // Hence the 1 in the expected text.
  apps.apps = {app("a", OpenAppRole::editor, true, true), app("b", OpenAppRole::app, false, true),
               app("c", OpenAppRole::editor, true, false), app("t", OpenAppRole::terminal, true, true)};
  EXPECT_EQ(MenuEditorViewModel::summary(builtIn("open.editor"), {}, apps), "menuEditor.openApps.summary %lld(1)");
  // With no applications the summary still says 0 instead of staying empty, unlike the option list
  // above.
  EXPECT_EQ(MenuEditorViewModel::summary(builtIn("open.editor"), {}, {}), "menuEditor.openApps.summary %lld(0)");

  const ActionDefinition& scripts = builtIn("extensions.customActions");
  // Default preferences already mean the submenu, so the entry has a summary before anything was
  // chosen.
  EXPECT_EQ(MenuEditorViewModel::summary(scripts, {}, {}), "menuEditor.customActions.display.submenu");
  preferences.setCustomActionsInline(true, scripts);
  EXPECT_EQ(MenuEditorViewModel::summary(scripts, preferences.preferences(), {}),
            "menuEditor.customActions.display.inline");
}

TEST_F(MenuEditorViewModelTest, RemovingShowsAToastWhoseUndoRestoresTheWholeConfiguration) {
  EditorFixture fixture;
  MenuEditorViewModel model(fixture.environment(), fixture.clock());
  model.select(EditorArea::folder);
  // The whole document is kept as text, so the comparison after the undo covers all scenes and not
  // just the folder.
  const std::string before = fixture.document("menu-configuration.json");

  // Removing takes two calls: askRemove sets the pending question, and confirmRemove carries it
  // out, clears it and leaves the toast.
  model.askRemove(builtIn("folder.copyTree"));
  ASSERT_TRUE(model.confirmation());
  model.confirmRemove();
  EXPECT_FALSE(model.confirmation());
  ASSERT_TRUE(model.toast());
  EXPECT_EQ(model.toast()->action.id, ActionID("folder.copyTree"));
  EXPECT_EQ(shownIDs(model.groups()).count("folder.copyTree"), 1u);  // now in the add list
  EXPECT_NE(fixture.document("menu-configuration.json"), before);

  // A change in another scene after the removal goes back with the undo.
  model.select(EditorArea::background);
  // Written after the undo state was taken. The undo puts back the configuration from before the
  // removal as a whole, so this addition is lost with it, and the last comparison relies on that.
  model.add(builtIn("background.hideAll"));
  model.undoRemoval();
  EXPECT_FALSE(model.toast());
  EXPECT_EQ(fixture.document("menu-configuration.json"), before);
}

TEST_F(MenuEditorViewModelTest, ASecondRemovalWithinFourSecondsReplacesTheToast) {
  EditorFixture fixture;
  MenuEditorViewModel model(fixture.environment(), fixture.clock());
  model.select(EditorArea::folder);
  model.askRemove(builtIn("folder.copyTree"));
  model.confirmRemove();
  // The clock moves by hand. Six seconds pass after the first removal but three after the second.
  // If the first toast's timer were still running, it would fire at four seconds, one second into
  // the second toast, and take that one away.
  fixture.clock()->advance(3s);
  model.askRemove(builtIn("folder.calculateSize"));
  model.confirmRemove();
  fixture.clock()->advance(3s);
  ASSERT_TRUE(model.toast());  // the second toast's 4 s run from the second removal
  EXPECT_EQ(model.toast()->action.id, ActionID("folder.calculateSize"));

  // The undo goes back to the state just before the second removal. The first action was gone by
  // then, so it stays removed, while the second comes back once and not twice.
  model.undoRemoval();
  const auto folder = testing::storedEnabled(fixture.documentJSON("menu-configuration.json"), "folder", "folder");
  EXPECT_EQ(std::count(folder.begin(), folder.end(), "folder.calculateSize"), 1);
  EXPECT_EQ(std::count(folder.begin(), folder.end(), "folder.copyTree"), 0);

  model.askRemove(builtIn("folder.calculateSize"));
  model.confirmRemove();
  // Exactly four seconds are enough for the toast to end; the limit itself belongs to the expired
  // side.
  fixture.clock()->advance(4s);
  EXPECT_FALSE(model.toast());
}

TEST_F(MenuEditorViewModelTest, OnlyTheLastOfTwoQuickAddsStaysHighlighted) {
  EditorFixture fixture;
  MenuEditorViewModel model(fixture.environment(), fixture.clock());
  model.select(EditorArea::folder);
  // The additions come at 0 and 500 ms, the checks at 1000 and 1300 ms. The second highlight thus
  // outlives 500 ms and ends within 800 ms. A timer left from the first addition would run out
  // between those same bounds, before the check at 1000 ms, and clear the newer highlight there.
  model.add(builtIn("folder.createSymlink"));
  fixture.clock()->advance(500ms);
  model.add(builtIn("file.info"));
  EXPECT_EQ(model.highlightedAction(), ActionID("file.info"));
  fixture.clock()->advance(500ms);
  EXPECT_EQ(model.highlightedAction(), ActionID("file.info"));
  fixture.clock()->advance(300ms);
  EXPECT_FALSE(model.highlightedAction());
}

TEST_F(MenuEditorViewModelTest, PreviewContextIsASampleInTheHomeFolder) {
  EditorFixture fixture;
  MenuEditorViewModel model(fixture.environment(), fixture.clock());
  model.select(FileKind::developer);
  model.select(SelectionMode::multiple);
  const PalvexContext context = model.previewContext();
  // One sample stands for the selection even with multiple chosen. The scene is given to the
  // context and not worked out from the number of files, as the scene check below shows.
  ASSERT_EQ(context.urls().size(), 1u);
  EXPECT_EQ(context.urls().front().lastPathComponent(), "sample.swift");
  // HOME has to be set, because a std::string cannot be built from a null pointer. Reading it here
  // makes the check follow whatever home the test runs with.
  EXPECT_EQ(context.urls().front().path(), std::string(std::getenv("HOME")) + "/sample.swift");
  EXPECT_EQ(context.scene(), MenuScene::file(FileKind::developer, SelectionMode::multiple));
  model.select(EditorArea::background);
  EXPECT_EQ(model.previewContext().scene(), MenuScene::background());
}

TEST(ActionRowModelTest, AnUnavailableRowNamesWhatIsMissing) {
  struct Case {
    const char* what;
    std::optional<ExternalToolID> tool;
    std::vector<std::string> applications;
    const char* key;
  };
  // The applications decide when both are named: an action with a tool and an application reports
  // the missing application. The tool's own text is used just when no application is required.
  const Case cases[] = {
      {"a command-line tool alone", ExternalToolID::ffmpeg, {}, "menuEditor.row.toolMissing"},
      {"applications", std::nullopt, {"org.example.Editor"}, "menuEditor.row.appMissing"},
      {"a tool and applications", ExternalToolID::sevenZip, {"org.example.Archiver"}, "menuEditor.row.appMissing"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ActionRowModel row;
    row.definition.requiredTool = c.tool;
    row.definition.requiredApplications = c.applications;
    // Set by hand, since the key comes from the definition's requirements and no environment is
    // asked whether the tool is installed.
    row.isUnavailable = true;
    EXPECT_EQ(row.unavailableKey(), c.key);
    EXPECT_TRUE(L10n::hasKey(row.unavailableKey()));
    // The page builds the badge's tooltip and accessible name by adding this suffix to the key, so
    // a key without its hint would leave the badge unexplained.
    EXPECT_TRUE(L10n::hasKey(row.unavailableKey() + ".hint"));
  }
}

}  // namespace
}  // namespace palvex
