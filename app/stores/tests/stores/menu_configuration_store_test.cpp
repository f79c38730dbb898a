/*
 * Runs the menu configuration store over a real document in a temporary folder and compares three
 * things: the configuration in memory, the JSON on disk and the broadcasts counted once the
 * hand-driven clock has moved. A typical test makes a store, changes it and then looks at all
 * three. The file watch and the post counter both answer for the time since their last call, so
 * tests call them once, ignoring the result, to clear earlier activity before the step they
 * measure.
 */
#include "palvex/stores/MenuConfigurationStore.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "helpers/DocumentWatch.hpp"
#include "helpers/StoreTestSupport.hpp"
#include "palvex/support/Log.hpp"

namespace palvex {
namespace {

using storetests::DocumentWatch;
using storetests::StoreFixture;

const std::string kName = "menu-configuration.json";

// The defaults are reconciled against themselves, which adds the actions that the registry knows
// but the built-in menus do not place. With a larger registry the result therefore differs from
// DefaultMenuConfiguration::make().
MenuConfiguration reconciledDefaults(const ActionRegistry& registry = ActionRegistry::builtIn()) {
  const auto defaults = DefaultMenuConfiguration::make();
  return defaults.reconciled(registry, defaults);
}

// The first shown action of the background scene, and its group.
ActionPlacement firstShown(const MenuConfiguration& configuration, const MenuScene& scene) {
  // Hidden placements are skipped, so a test that hides the returned action is sure to cause a
  // real change.
  for (const auto& group : configuration.groups(scene))
    for (const auto& placement : group.placements)
      if (placement.isEnabled) return placement;
  // ADD_FAILURE marks the test as failed but does not stop it, so an empty placement still has to
  // be returned.
  ADD_FAILURE() << "the scene shows nothing";
  return {};
}

// Members are built in the order they are declared: fx must come before watch, which takes its
// path from it. The watch looks for the first time before there is a document, so the first save
// counts as a change.
struct MenuConfigurationStoreTest : ::testing::Test {
  StoreFixture fx;
  DocumentWatch watch{fx.document(kName)};

  // Each call builds a store over the same folder and publisher, so a second call acts as a
  // restart. The registry is taken by value, which leaves the caller's copy usable for that.
  std::unique_ptr<MenuConfigurationStore> makeStore(ActionRegistry registry = ActionRegistry::builtIn()) {
    return std::make_unique<MenuConfigurationStore>(fx.container(), fx.publisher, std::move(registry));
  }
  void writeStored(const MenuConfiguration& configuration) {
    fx.writeDocument(kName, dumpPretty(Json(configuration)));
    // Takes note of the test's own write, so that the next changed() reports only what the store
    // wrote.
    watch.changed();
  }
  // Posts since the last call, after letting pending broadcasts fire.
  std::size_t newPosts() {
    fx.settle();
    // With one post seen and two recorded this gives 1, and a second call straight after gives 0.
    const auto count = fx.posts.size() - seen;
    seen = fx.posts.size();
    return count;
  }
  std::size_t seen = 0;
};

TEST_F(MenuConfigurationStoreTest, FirstStartLeavesExactlyOneDocumentOfTheReconciledDefaults) {
  auto store = makeStore();
  store->publishIfNeeded();
  EXPECT_EQ(store->configuration(), reconciledDefaults());
  EXPECT_FALSE(store->recoveredFromCorruptFile());
  ASSERT_TRUE(watch.exists());
  EXPECT_EQ(fx.readDocument(kName).get<MenuConfiguration>(), store->configuration());
  // Construction and publishIfNeeded together lead to a single broadcast.
  EXPECT_EQ(newPosts(), 1u);

  // publishIfNeeded leaves an existing document alone.
  watch.changed();
  store->publishIfNeeded();
  EXPECT_FALSE(watch.changed());
}

TEST_F(MenuConfigurationStoreTest, StartUpWritesOnlyWhatMigrationOrReconcilingChanged) {
  // The version is only ever raised: 0 and -3 become 1 with a write, while 4 stays 4 and the file
  // is left untouched. A complete document at version 1 causes neither a write nor a post.
  const struct {
    const char* name;
    std::int64_t storedVersion;
    bool dropsAnAction;  // the stored scene lacks a built-in action
    bool written;
    std::int64_t resultVersion;
  } cases[] = {
      {"current and complete", 1, false, false, 1},
      {"version 0 is raised", 0, false, true, 1},
      {"negative version is raised", -3, false, true, 1},
      {"a newer version is kept", 4, false, false, 4},
      {"a missing action is added", 1, true, true, 1},
  };
  // The cases share one folder, watch and counter. Each round overwrites the previous document and
  // uses up its own changes, so nothing carries over to the next.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MenuConfiguration stored = reconciledDefaults();
    stored.schemaVersion = c.storedVersion;
    if (c.dropsAnAction) {
      // This is a copy, so the removal reaches the stored configuration only through setGroups
      // below.
      auto groups = stored.groups(MenuScene::background());
      groups.front().placements.erase(groups.front().placements.begin());
      stored.setGroups(groups, MenuScene::background());
    }
    writeStored(stored);
    auto store = makeStore();
    EXPECT_EQ(watch.changed(), c.written);
    EXPECT_EQ(newPosts(), c.written ? 1u : 0u);
    EXPECT_EQ(store->configuration().schemaVersion, c.resultVersion);
    EXPECT_EQ(fx.readDocument(kName)["schemaVersion"], c.resultVersion);
    store->publishIfNeeded();
    EXPECT_FALSE(watch.changed());
  }
}

TEST_F(MenuConfigurationStoreTest, AVersionWrittenAsOnePointZeroKeepsTheUsersMenus) {
  // The user hid the first entry of the background menu; an editor wrote the version as 1.0.
  MenuConfiguration stored = reconciledDefaults();
  auto groups = stored.groups(MenuScene::background());
  groups.front().placements.front().isEnabled = false;
  stored.setGroups(groups, MenuScene::background());
  // If the edited menus equalled the defaults, a store that fell back to the defaults would pass
  // the last check unnoticed.
  ASSERT_NE(stored, reconciledDefaults());
  Json json = stored;
  json["schemaVersion"] = 1.0;
  fx.writeDocument(kName, dumpPretty(json));
  // Makes sure the number survived writing and parsing as 1.0; written as 1, it would not test the
  // floating-point form.
  ASSERT_NE(fx.readDocument(kName).dump().find("\"schemaVersion\":1.0"), std::string::npos);

  auto store = makeStore();
  EXPECT_FALSE(store->recoveredFromCorruptFile());
  EXPECT_TRUE(fx.corruptCopies(kName).empty());
  EXPECT_EQ(store->configuration(), stored);
}

TEST_F(MenuConfigurationStoreTest, EveryKeyIsRequiredAndACorruptDocumentIsSetAsideOnce) {
  // In order: no version, no scenes, a group without its name, a placement with nothing but its
  // action, and text that is not JSON.
  const char* cases[] = {
      R"({"scenes": {}})",
      R"({"schemaVersion": 1})",
      R"({"schemaVersion": 1, "scenes": {"background": [{"placements": []}]}})",
      R"({"schemaVersion": 1, "scenes": {"background": [{"group": "common", "placements": [{"actionID": "file.copyPath"}]}]}})",
      "not json",
  };
  for (const char* text : cases) {
    SCOPED_TRACE(text);
    // A folder of its own for each case keeps the count of corrupt copies at that case's one.
    StoreFixture local;
    local.writeDocument(kName, text);
    LogCapture log;
    MenuConfigurationStore store(local.container(), local.publisher, ActionRegistry::builtIn());
    EXPECT_TRUE(store.recoveredFromCorruptFile());
    EXPECT_EQ(store.configuration(), reconciledDefaults());
    EXPECT_EQ(local.corruptCopies(kName).size(), 1u);
    // The constructor has already put the defaults in the document's place, so publishIfNeeded
    // below finds a readable file and sets nothing aside again.
    EXPECT_EQ(local.readDocument(kName).get<MenuConfiguration>(), reconciledDefaults());
    store.publishIfNeeded();
    EXPECT_EQ(local.corruptCopies(kName).size(), 1u);
  }
}

TEST_F(MenuConfigurationStoreTest, UndoRestoresTheConfigurationExactlyAndRedoReappliesIt) {
  auto store = makeStore();
  store->publishIfNeeded();
  auto undo = std::make_shared<UndoManager>();
  store->setUndoManager(undo);
  // Clears the first save and its broadcast, so that the checks below see only the change.
  newPosts();
  watch.changed();

  const auto scene = MenuScene::background();
  const auto before = store->configuration();
  const auto target = firstShown(before, scene).actionID;
  store->setEnabled(false, target, scene);
  const auto after = store->configuration();
  ASSERT_NE(after, before);
  // The clock has not moved yet, so the document was written within setEnabled itself. The
  // broadcast is counted after newPosts() advances the clock.
  EXPECT_TRUE(watch.changed());
  EXPECT_EQ(newPosts(), 1u);

  undo->undo();
  EXPECT_EQ(store->configuration(), before);
  EXPECT_EQ(fx.readDocument(kName).get<MenuConfiguration>(), before);
  EXPECT_TRUE(watch.changed());
  EXPECT_TRUE(undo->canRedo());

  undo->redo();
  EXPECT_EQ(store->configuration(), after);
  EXPECT_EQ(fx.readDocument(kName).get<MenuConfiguration>(), after);
  EXPECT_TRUE(undo->canUndo());
  EXPECT_FALSE(undo->canRedo());
}

TEST_F(MenuConfigurationStoreTest, AChangeWithoutEffectRegistersWritesAndPostsNothing) {
  const auto scene = MenuScene::background();
  auto store = makeStore();
  const auto hidden = firstShown(store->configuration(), scene).actionID;
  // Hidden before the undo manager and the observer are attached, so this real change leaves no
  // trace in either.
  store->setEnabled(false, hidden, scene);
  auto undo = std::make_shared<UndoManager>();
  store->setUndoManager(undo);
  newPosts();
  watch.changed();
  int notified = 0;
  auto observation = store->observe([&](const MenuConfiguration&) { ++notified; });

  store->setEnabled(false, hidden, scene);  // already hidden
  store->setEnabled(false, "no.such.action", scene);
  store->move("no.such.action", scene, MenuGroup::common, 0);
  store->replace(store->configuration());
  EXPECT_FALSE(undo->canUndo());
  EXPECT_FALSE(watch.changed());
  EXPECT_EQ(newPosts(), 0u);
  // Also shows that observe() does not call back at once with the current configuration.
  EXPECT_EQ(notified, 0);
}

TEST_F(MenuConfigurationStoreTest, ResettingASceneDropsWhatReconcilingAddedUntilTheNextStart) {
  // A catalogue with one more background action than the built-in menus place.
  ActionRegistry registry = ActionRegistry::builtIn();
  // Only the id differs from a built-in background action, so reconciling treats the new one as
  // belonging to the same scene.
  ActionDefinition extra = *registry.find("background.newFile");
  extra.id = "test.extraBackground";
  registry.registerAction(extra);

  const auto scene = MenuScene::background();
  auto placesExtra = [&](const MenuConfiguration& configuration) {
    for (const auto& group : configuration.groups(scene))
      for (const auto& placement : group.placements)
        if (placement.actionID == extra.id) return true;
    return false;
  };

  {
    auto store = makeStore(registry);
    ASSERT_TRUE(placesExtra(store->configuration()));
    store->resetScene(scene);
    // resetScene puts back the plain defaults without reconciling, so the extra action is gone
    // from memory and disk. The store made next reconciles on start and adds it again.
    EXPECT_EQ(store->groups(scene), DefaultMenuConfiguration::make().groups(scene));
    EXPECT_FALSE(placesExtra(fx.readDocument(kName).get<MenuConfiguration>()));
  }
  auto restarted = makeStore(registry);
  EXPECT_TRUE(placesExtra(restarted->configuration()));

  MenuConfiguration changed = restarted->configuration();
  changed.schemaVersion = 7;
  restarted->replace(changed);
  restarted->resetAll();
  // Unlike resetScene, resetAll reconciles with the registry, so the extra action stays. It also
  // takes the version from 7 back to 1.
  EXPECT_EQ(restarted->configuration(), reconciledDefaults(registry));
  EXPECT_EQ(restarted->configuration().schemaVersion, 1);
}

TEST_F(MenuConfigurationStoreTest, WithoutAnUndoManagerChangesAreSavedButNotUndoable) {
  auto store = makeStore();
  store->publishIfNeeded();
  newPosts();
  const auto scene = MenuScene::background();
  store->setEnabled(false, firstShown(store->configuration(), scene).actionID, scene);
  EXPECT_EQ(newPosts(), 1u);
  EXPECT_EQ(fx.readDocument(kName).get<MenuConfiguration>(), store->configuration());

  // A manager set later records only later changes.
  auto undo = std::make_shared<UndoManager>();
  store->setUndoManager(undo);
  EXPECT_FALSE(undo->canUndo());
}

TEST_F(MenuConfigurationStoreTest, AFailedSaveKeepsTheChangeAndItsUndo) {
  auto store = makeStore();
  store->publishIfNeeded();
  auto undo = std::make_shared<UndoManager>();
  store->setUndoManager(undo);
  newPosts();
  // Done after the first save and after the counter was cleared, so the change below is the one
  // that fails.
  fx.blockConfigFolder();

  LogCapture log;
  const auto scene = MenuScene::background();
  const auto before = store->configuration();
  store->setEnabled(false, firstShown(before, scene).actionID, scene);
  EXPECT_NE(store->configuration(), before);
  EXPECT_TRUE(undo->canUndo());
  // A broadcast follows only a save that succeeded, though the change stays in memory and can be
  // undone.
  EXPECT_EQ(newPosts(), 0u);
  ASSERT_FALSE(log.messages().empty());
  // A result of 0 from rfind with position 0 means the message starts with this text; what follows
  // it may vary.
  EXPECT_EQ(log.messages().front().rfind("Failed to save menu-configuration.json", 0), 0u) << log.messages().front();
}

TEST_F(MenuConfigurationStoreTest, AnUndoStepOutlivingItsStoreDoesNothing) {
  auto undo = std::make_shared<UndoManager>();
  {
    auto store = makeStore();
    store->setUndoManager(undo);
    const auto scene = MenuScene::background();
    store->setEnabled(false, firstShown(store->configuration(), scene).actionID, scene);
    ASSERT_TRUE(undo->canUndo());
  }
  // The shared manager outlives the store, but the store's step no longer counts. Calling undo()
  // anyway must do nothing and must not reach the destroyed store.
  EXPECT_FALSE(undo->canUndo());
  undo->undo();
}

}  // namespace
}  // namespace palvex
