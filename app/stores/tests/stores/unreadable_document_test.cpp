// A configuration document that is there but cannot be read (an open error,
// a file too large) is never set aside or written over by its store.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <set>
#include <string>

#include "helpers/StoreTestSupport.hpp"
#include "palvex/core/menu/MenuConfiguration.hpp"
#include "palvex/stores/ActionPreferenceStore.hpp"
#include "palvex/stores/CompanionHandoffMonitor.hpp"
#include "palvex/stores/ConfigurationFile.hpp"
#include "palvex/stores/CustomActionStore.hpp"
#include "palvex/stores/FavoriteLocationsStore.hpp"
#include "palvex/stores/LoginItem.hpp"
#include "palvex/stores/MenuConfigurationStore.hpp"
#include "palvex/stores/NewFileTemplateStore.hpp"
#include "palvex/stores/OpenAppStore.hpp"
#include "palvex/stores/ParameterMemory.hpp"
#include "palvex/stores/SettingsStore.hpp"
#include "palvex/support/Log.hpp"

namespace palvex {
namespace {

namespace fs = std::filesystem;
using storetests::StoreFixture;
using testing::ExhaustedFileDescriptors;

// Makes reading a configuration document fail and checks that the file stays as it was. The
// failure is passing while ExhaustedFileDescriptors holds the descriptors, or lasting when the
// file is one byte over maxJSONDocumentSize. The passing kind also shows the way back: a later
// reload or update reads the document first, and saving works again. The checks compare the file's
// content and the folder listing, and two of the tests also look at the fixture's posts after
// settle(). kNow is a fixed time for the calls that take one.
const Date kNow = *parseISO8601("2026-03-01T12:00:00Z");

// Gives the names directly inside the configuration folder. A copy set aside, or a temporary file
// left behind, shows up as an extra name. The set makes the comparison independent of directory
// order, and the iterator throws if the folder does not exist, so a document has to be written
// first.
std::set<std::string> configEntries(const StoreFixture& fx) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(fx.configFolder())) names.insert(entry.path().filename().string());
  return names;
}

// The smallest document that can show where a value came from: the tests give the stored, fallback
// and saved counts different numbers.
struct Sample {
  int count = 0;
  bool operator==(const Sample&) const = default;
};
void to_json(Json& json, const Sample& sample) { json = Json{{"count", sample.count}}; }
void from_json(const Json& json, Sample& sample) { sample.count = requireValue<int>(json, "count"); }

TEST(UnreadableDocument, TheFileHoldsBackSavesUntilALoadReadsTheDocument) {
  StoreFixture fx;
  ConfigurationFile<Sample> file("sample.json", fx.container(), fx.publisher);
  fx.writeDocument("sample.json", R"({"count": 3})");
  LogCapture log;
  // From here until release() no file can be opened, so the load has to answer with the fallback 7
  // and not the stored 3.
  ExhaustedFileDescriptors exhausted;
  const auto loaded = file.load(Sample{7});
  // Tried while descriptors are still exhausted. The result is kept and checked after release(),
  // because later checks open files themselves.
  const bool stillUnreadable = !file.reloadIfUnreadable();
  exhausted.release();

  EXPECT_EQ(loaded.value, Sample{7});
  EXPECT_TRUE(loaded.unreadable);
  // Recovery and unreadability are separate outcomes: a document that could not be opened must not
  // be reported as a damaged one that was replaced.
  EXPECT_FALSE(loaded.recovered);
  EXPECT_TRUE(stillUnreadable);
  EXPECT_TRUE(file.isUnreadable());
  // Descriptors are free again here, so a write could succeed. What holds it back is the state
  // kept from the failed load, and the file still says 3, not 8.
  file.save(Sample{8});
  EXPECT_EQ(fx.readDocument("sample.json"), (Json{{"count", 3}}));
  EXPECT_EQ(configEntries(fx), std::set<std::string>{"sample.json"});
  EXPECT_TRUE(log.messages().back().starts_with("Not saving sample.json: ")) << log.messages().back();
  fx.settle();
  EXPECT_TRUE(fx.posts.empty());

  // Readable again: the document comes back, and saving works again.
  EXPECT_EQ(file.reloadIfUnreadable(), Sample{3});
  // An empty answer from reloadIfUnreadable() has two meanings: still unreadable, as during the
  // exhaustion above, or nothing left to reload, as on the next line. isUnreadable() tells them
  // apart.
  EXPECT_FALSE(file.isUnreadable());
  EXPECT_EQ(file.reloadIfUnreadable(), std::nullopt);  // nothing more to take
  file.save(Sample{4});
  EXPECT_EQ(fx.readDocument("sample.json"), (Json{{"count", 4}}));
}

TEST(UnreadableDocument, AChangeAfterATransientOpenErrorKeepsTheUsersSettings) {
  StoreFixture fx;
  // Both values differ from the defaults, so a save made from the defaults would be noticed.
  fx.writeDocument("settings.json", R"({"showMenuIcons": false, "appearance": "dark"})");
  auto loginItem = std::make_shared<InMemoryLoginItem>();
  std::unique_ptr<SettingsStore> store;
  {
    ExhaustedFileDescriptors exhausted;  // EMFILE while the store starts
    store = std::make_unique<SettingsStore>(fx.container(), fx.publisher, loginItem);
  }
  EXPECT_TRUE(store->settings().showMenuIcons);  // the defaults, for now
  EXPECT_TRUE(fx.corruptCopies("settings.json").empty());

  // The update has to reread the document before applying the change. Applied to the defaults, it
  // would save showMenuIcons as true; instead false and dark come from the file and
  // collapseRarelyUsed from the change.
  store->update([](AppSettings& settings) { settings.collapseRarelyUsed = true; });
  EXPECT_FALSE(store->settings().showMenuIcons);
  EXPECT_EQ(store->settings().appearance, AppearanceMode::dark);
  EXPECT_TRUE(store->settings().collapseRarelyUsed);
  const Json saved = fx.readDocument("settings.json");
  EXPECT_EQ(saved.at("showMenuIcons"), false);
  EXPECT_EQ(saved.at("appearance"), "dark");
  EXPECT_EQ(saved.at("collapseRarelyUsed"), true);
  EXPECT_EQ(configEntries(fx), std::set<std::string>{"settings.json"});
}

// Each case is a function and not a ready store, because the oversized document must be in place
// before the store is constructed and loads it. The change that follows would normally lead to a
// save.
TEST(UnreadableDocument, NoStoreWritesOverADocumentTooLargeToRead) {
  const struct {
    std::string document;
    std::function<void(StoreFixture&)> startAndChange;
  } cases[] = {
      {"settings.json",
       [](StoreFixture& fx) {
         SettingsStore store(fx.container(), fx.publisher, std::make_shared<InMemoryLoginItem>());
         store.update([](AppSettings& settings) { settings.showMenuIcons = false; });
       }},
      {"menu-configuration.json",
       [](StoreFixture& fx) {
         MenuConfigurationStore store(fx.container(), fx.publisher, ActionRegistry::builtIn());
         store.publishIfNeeded();
         store.resetAll();
         const auto scene = MenuScene::background();
         // Taken before the loop, so that the loop walks its own list while setEnabled() changes
         // the store's configuration.
         const auto groups = store.configuration().groups(scene);
         for (const auto& group : groups)
           for (const auto& placement : group.enabled()) store.setEnabled(false, placement.actionID, scene);
       }},
      {"action-preferences.json",
       [](StoreFixture& fx) {
         ActionPreferenceStore store(fx.container(), fx.publisher);
         store.recordUse(ActionID("file.copyPath"), std::nullopt, kNow);
       }},
      {"custom-actions.json",
       [](StoreFixture& fx) {
         CustomActionStore store(fx.container(), fx.publisher, [] { return kNow; });
         CustomAction action;
         action.id = UUID::random();
         action.name = "Mine";
         action.script = "#!/bin/sh\n";
         store.add(action);
       }},
      {"favorite-locations.json",
       [](StoreFixture& fx) {
         FavoriteLocationsStore store(fx.container(), fx.publisher, UserFolders{{}, {}, {}, fx.dir.path()});
         store.add(FileURL::path(fx.dir.path().string(), true));
       }},
      {"new-file-templates.json",
       [](StoreFixture& fx) {
         NewFileTemplateStore store(fx.container(), fx.publisher);
         store.addUserTemplate("Note", "txt", "");
       }},
      {"open-apps.json",
       [](StoreFixture& fx) {
         OpenAppStore store(
             fx.container(), fx.publisher,
             [](std::string_view id) { return std::optional(fs::path("/usr/share/applications") / id); },
             [](const fs::path&) { return std::optional<InstalledApplications::Entry>(); });
         store.refresh();
       }},
      {"companions.json",
       [](StoreFixture& fx) {
         CompanionHandoffEnvironment environment;
         // Reports a companion that is installed and answers the probe, so check() runs with one
         // present.
         environment.locate = [] { return CompanionInstallation{true, "2.0"}; };
         environment.probe = [](const std::string&) { return true; };
         environment.scheduler = fx.clock;
         environment.now = [] { return kNow; };
         CompanionHandoffMonitor monitor(fx.container(), fx.publisher, environment);
         monitor.check();
       }},
      {"remembered-parameters.json",
       [](StoreFixture& fx) {
         ParameterMemory memory(FileURL::path(fx.document("remembered-parameters.json").string()));
         memory.remember({{"quality", "high"}}, "image.convert");
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.document);
    // A new fixture for each case keeps the folder listing down to the one document under test.
    StoreFixture fx;
    fx.writeDocument(c.document, "");
    // Growing the file fills it with zero bytes. One byte past the limit is the smallest size that
    // is refused.
    fs::resize_file(fx.document(c.document), maxJSONDocumentSize + 1);
    LogCapture log;
    c.startAndChange(fx);
    // The size is checked as well as the bytes, since the all_of below would also hold for a file
    // cut to nothing.
    EXPECT_EQ(fs::file_size(fx.document(c.document)), maxJSONDocumentSize + 1);
    const std::string content = testing::readFile(fx.document(c.document));
    EXPECT_TRUE(std::all_of(content.begin(), content.end(), [](char byte) { return byte == '\0'; }));
    EXPECT_EQ(configEntries(fx), std::set<std::string>{c.document});
    fx.settle();
    EXPECT_TRUE(fx.posts.empty());
  }
}

}  // namespace
}  // namespace palvex
