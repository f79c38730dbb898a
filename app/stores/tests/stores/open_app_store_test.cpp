/*
 * Drives an OpenAppStore against a fake machine whose installed identifiers and desktop entries
 * the tests edit, so results do not depend on the host. The store gets two callbacks into that
 * machine: one finds an installed application, the other reads a chosen desktop file. A test then
 * edits the store or the machine and compares the list in memory, the document on disk and the
 * write check. That check covers the time since it was last asked, so bare calls to it, also
 * inside makeStore(), discard earlier writes and must stay where they are.
 */
#include "palvex/stores/OpenAppStore.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "helpers/DocumentWatch.hpp"
#include "helpers/StoreTestSupport.hpp"
#include "palvex/core/catalogue/KnownApplication.hpp"
#include "palvex/support/Log.hpp"

namespace palvex {
namespace {

using storetests::WriteCheck;
using storetests::StoreFixture;

const std::string kName = "open-apps.json";

// A machine with the given applications installed, by identifier.
struct FakeMachine {
  // The lookup reads this set at each call, so a test can clear it under a living store and call
  // refresh() to play an uninstall.
  std::set<std::string> installed;
  std::map<std::string, InstalledApplications::Entry> files;  // desktop file path -> entry

  // The returned callback holds a pointer to this machine, which must therefore outlive the store
  // and stay in place. The path is only composed, never checked on disk: "org.gimp.GIMP" gives
  // /usr/share/applications/org.gimp.GIMP.desktop.
  OpenAppStore::ApplicationLookup lookup() {
    return [this](std::string_view identifier) -> std::optional<std::filesystem::path> {
      if (!installed.contains(std::string(identifier))) return std::nullopt;
      return std::filesystem::path("/usr/share/applications") / (std::string(identifier) + ".desktop");
    };
  }
  // A path with no entry in the map gives no value, which is how a test plays a desktop file that
  // cannot be read. The match is on the exact path string.
  OpenAppStore::EntryReader reader() {
    return [this](const std::filesystem::path& file) -> std::optional<InstalledApplications::Entry> {
      const auto found = files.find(file.string());
      if (found == files.end()) return std::nullopt;
      return found->second;
    };
  }
};

// Keeps the order of the list, so comparing the result also checks the order of the applications.
std::vector<std::string> identifiers(const std::vector<OpenApp>& apps) {
  std::vector<std::string> out;
  for (const auto& app : apps) out.push_back(app.bundleIdentifier);
  return out;
}

struct OpenAppStoreTest : ::testing::Test {
  StoreFixture fx;
  FakeMachine machine;
  // Initialised from the fixture, so it has to be declared after it.
  WriteCheck wrote{fx, fx.document(kName)};

  // Asks the write check once and drops the answer, so that a write made while the store starts is
  // not counted against the first action of the test.
  std::unique_ptr<OpenAppStore> makeStore() {
    auto store = std::make_unique<OpenAppStore>(fx.container(), fx.publisher, machine.lookup(), machine.reader());
    wrote();
    return store;
  }
  void writeStored(const Json& document) {
    fx.writeDocument(kName, dumpPretty(document));
    // Polls the watch right after the test's own write, so that this change is not later taken for
    // one by the store.
    wrote.watch.changed();
  }
};

TEST_F(OpenAppStoreTest, FirstStartWritesTheTerminalsThenTheEditorsWithTheirInstalledFlags) {
  machine.installed = {"net.kovidgoyal.kitty", "com.microsoft.VSCode", "dev.warp.Warp"};
  // Built by hand because makeStore() would swallow the very write that the next line expects.
  auto store = std::make_unique<OpenAppStore>(fx.container(), fx.publisher, machine.lookup(), machine.reader());
  EXPECT_TRUE(wrote());

  const auto& apps = store->apps().apps;
  // An assertion that stops the test, since the loops below index into the list and would run past
  // a shorter one.
  ASSERT_EQ(apps.size(), knownTerminals.size() + knownEditors.size());
  for (std::size_t index = 0; index < knownTerminals.size(); ++index) {
    EXPECT_EQ(apps[index].displayName, displayName(knownTerminals[index]));
    EXPECT_EQ(apps[index].role, OpenAppRole::terminal);
    EXPECT_EQ(apps[index].scope, OpenAppScope::foldersOnly());
    EXPECT_EQ(apps[index].launchArguments, launchArguments(knownTerminals[index]));
  }
  for (std::size_t index = 0; index < knownEditors.size(); ++index) {
    // Editors start right after the last terminal, so editor 0 sits at the index equal to the
    // number of terminals.
    const auto& app = apps[knownTerminals.size() + index];
    EXPECT_EQ(app.displayName, displayName(knownEditors[index]));
    EXPECT_EQ(app.role, OpenAppRole::editor);
    EXPECT_EQ(app.scope, OpenAppScope::editor());
    EXPECT_FALSE(app.launchArguments);
  }
  for (const auto& app : apps) {
    EXPECT_TRUE(app.isEnabled && app.isBuiltIn) << app.bundleIdentifier;
    EXPECT_EQ(app.isInstalled, machine.installed.contains(app.bundleIdentifier)) << app.bundleIdentifier;
  }
  // This entry can go by more than one identifier and takes the one found installed. Once nothing
  // is installed it goes by "dev.warp.Warp-Stable", as checked after the refresh below.
  EXPECT_EQ(apps[2].bundleIdentifier, "dev.warp.Warp");
  EXPECT_EQ(identifiers(store->installedApps(OpenAppQuery::terminals)),
            (std::vector<std::string>{"dev.warp.Warp", "net.kovidgoyal.kitty"}));
  // Of the three installed applications the two terminals are left out here, which leaves only the
  // editor.
  EXPECT_EQ(identifiers(store->installedApps(OpenAppQuery::launchers)),
            std::vector<std::string>{"com.microsoft.VSCode"});
  EXPECT_EQ(fx.readDocument(kName).get<OpenApps>(), store->apps());

  machine.installed.clear();
  store->refresh();
  // Both the cleared flags and the changed identifier are part of the document, so the refresh has
  // to write.
  EXPECT_TRUE(wrote());
  EXPECT_EQ(store->apps().apps[2].bundleIdentifier, "dev.warp.Warp-Stable");
  EXPECT_FALSE(store->apps().apps[2].isInstalled);

  store->refresh();  // nothing changed on the machine
  EXPECT_FALSE(wrote());
}

TEST_F(OpenAppStoreTest, UserChoicesSurviveARefreshAndTheCatalogueNamesWin) {
  machine.installed = {"com.apple.Terminal", "com.microsoft.VSCode"};
  // The lambda returns a copy of the list, which therefore remains valid after the first store is
  // destroyed. Starting from a complete list lets the test change just a few fields.
  OpenApps stored = [&] {
    OpenAppStore first(fx.container(), fx.publisher, machine.lookup(), machine.reader());
    return first.apps();
  }();
  wrote();
  OpenAppScope narrow;
  narrow.folders = true;
  for (auto& app : stored.apps) {
    if (app.bundleIdentifier == "com.apple.Terminal") app.isEnabled = false;
    if (app.bundleIdentifier == "com.microsoft.VSCode") {
      app.scope = narrow;
      app.displayName = "My Code";
    }
  }
  stored.schemaVersion = 5;
  writeStored(Json(stored));

  auto store = makeStore();
  const auto* terminal = store->apps().find("com.apple.Terminal");
  const auto* code = store->apps().find("com.microsoft.VSCode");
  ASSERT_TRUE(terminal && code);
  EXPECT_FALSE(terminal->isEnabled);
  EXPECT_EQ(code->scope, narrow);
  // Of the three edited fields only the name is overruled: "My Code" gives way to the catalogue,
  // while the switch and the scope stay as stored.
  EXPECT_EQ(code->displayName, "VS Code");
  EXPECT_EQ(fx.readDocument(kName)["schemaVersion"], 5);  // never migrated
}

TEST_F(OpenAppStoreTest, OnlyTheBundleIdentifierIsRequiredAndACorruptDocumentIsReplacedAtOnce) {
  machine.installed = {"org.gimp.GIMP"};
  writeStored(Json::parse(R"({"apps": [{"bundleIdentifier": "org.gimp.GIMP"}]})"));
  {
    auto store = makeStore();
    const auto* gimp = store->apps().find("org.gimp.GIMP");
    ASSERT_TRUE(gimp);
    EXPECT_EQ(store->apps().apps.back().bundleIdentifier, "org.gimp.GIMP");  // user entries follow the built-in ones
    // With no stored name the identifier doubles as the display name, and the missing role becomes
    // the plain application role.
    EXPECT_EQ(gimp->displayName, "org.gimp.GIMP");
    EXPECT_EQ(gimp->role, OpenAppRole::app);
    EXPECT_TRUE(gimp->isInstalled);
    EXPECT_TRUE(fx.corruptCopies(kName).empty());
  }

  // The cases are an entry without an identifier, an identifier of the wrong type, an object where
  // the list belongs, and text that is not JSON at all.
  for (const char* text : {R"({"apps": [{"displayName": "GIMP"}]})", R"({"apps": [{"bundleIdentifier": 5}]})",
                           R"({"apps": {}})", "["}) {
    SCOPED_TRACE(text);
    // A fresh fixture for each case keeps the count of corrupt copies at one instead of adding up
    // over the loop.
    StoreFixture local;
    local.writeDocument(kName, text);
    LogCapture log;
    OpenAppStore store(local.container(), local.publisher, machine.lookup(), machine.reader());
    EXPECT_EQ(local.corruptCopies(kName).size(), 1u);
    // GIMP is still installed on the fake machine, yet it is not listed: being installed does not
    // add an entry by itself.
    EXPECT_EQ(store.apps().apps.size(), knownTerminals.size() + knownEditors.size());
    // No edit was made, so the replacement must have been written while the store was constructed.
    EXPECT_EQ(local.readDocument(kName).get<OpenApps>(), store.apps());
  }
}

TEST_F(OpenAppStoreTest, EditingAnEntryAlwaysWritesUnlessItIsUnknown) {
  auto store = makeStore();
  store->setEnabled(true, "com.apple.Terminal");  // unchanged, still written
  EXPECT_TRUE(wrote());
  store->setScope(OpenAppScope::foldersOnly(), "com.apple.Terminal");
  EXPECT_TRUE(wrote());
  store->setEnabled(false, "com.apple.Terminal");
  EXPECT_TRUE(wrote());
  EXPECT_FALSE(store->apps().find("com.apple.Terminal")->isEnabled);
  // These four calls share one check below, so a write by any of them fails the test.
  store->setEnabled(false, "org.unknown");
  store->setScope(OpenAppScope::anything(), "org.unknown");
  store->remove("org.unknown");
  store->remove("com.apple.Terminal");  // built-in
  EXPECT_FALSE(wrote());
  EXPECT_TRUE(store->apps().find("com.apple.Terminal"));
}

TEST_F(OpenAppStoreTest, AddingAnApplicationReusesAnExistingEntry) {
  // The entry is matched by its identifier, not by its path or name, so "Visual Studio Code" still
  // leads to the built-in "VS Code".
  machine.files["/apps/code.desktop"] = {"com.microsoft.VSCode", "Visual Studio Code"};
  machine.files["/apps/gimp.desktop"] = {"org.gimp.GIMP", "GNU Image Manipulation Program"};
  machine.installed = {"org.gimp.GIMP"};
  auto store = makeStore();

  EXPECT_EQ(store->addApplication(FileURL::path("/apps/unreadable.desktop")), std::nullopt);
  EXPECT_FALSE(wrote());

  // An enabled built-in entry: returned as it is, nothing written.
  const auto code = store->addApplication(FileURL::path("/apps/code.desktop"));
  ASSERT_TRUE(code);
  EXPECT_EQ(code->displayName, "VS Code");
  EXPECT_FALSE(wrote());

  // A disabled one is switched on instead of added twice.
  store->setEnabled(false, "com.microsoft.VSCode");
  // Discards the write of switching the entry off, so the check after the next call can only
  // report the write made by addApplication().
  wrote();
  EXPECT_TRUE(store->addApplication(FileURL::path("/apps/code.desktop"))->isEnabled);
  EXPECT_TRUE(wrote());
  EXPECT_EQ(std::count_if(store->apps().apps.begin(), store->apps().apps.end(),
                          [](const OpenApp& app) { return app.bundleIdentifier == "com.microsoft.VSCode"; }),
            1);

  const auto gimp = store->addApplication(FileURL::path("/apps/gimp.desktop"));
  EXPECT_TRUE(wrote());
  ASSERT_TRUE(gimp);
  EXPECT_EQ(*gimp, store->apps().apps.back());
  EXPECT_EQ(gimp->displayName, "GNU Image Manipulation Program");
  EXPECT_EQ(gimp->role, OpenAppRole::app);
  EXPECT_EQ(gimp->scope, OpenAppScope::anything());
  EXPECT_TRUE(gimp->isEnabled && gimp->isInstalled && !gimp->isBuiltIn);
  // VS Code is enabled again but not in the installed set, so only the added application is
  // offered.
  EXPECT_EQ(identifiers(store->installedApps(OpenAppQuery::launchers)), std::vector<std::string>{"org.gimp.GIMP"});

  // Uninstalled: still listed, no longer offered.
  machine.installed.clear();
  store->refresh();
  EXPECT_TRUE(wrote());
  // Losing the installed flag does not drop an entry the user added; it takes the explicit
  // remove() below.
  EXPECT_TRUE(store->apps().find("org.gimp.GIMP"));
  EXPECT_TRUE(store->installedApps(OpenAppQuery::launchers).empty());

  store->remove("org.gimp.GIMP");
  EXPECT_TRUE(wrote());
  EXPECT_FALSE(store->apps().find("org.gimp.GIMP"));
}

}  // namespace
}  // namespace palvex
