// The module's reading of the application's documents: changes reach the
// next menu, and documents it cannot read are left alone.

#include <gtest/gtest.h>

#include <algorithm>

#include "ModuleHarness.hpp"
#include "helpers/Fixture.hpp"
#include "palvex/core/catalogue/CustomAction.hpp"
#include "palvex/core/channel/FavoriteLocations.hpp"
#include "palvex/core/channel/RequestChannel.hpp"
#include "palvex/core/menu/MenuConfiguration.hpp"
#include "palvex/platform/DistributedNotifications.hpp"

namespace palvex::extension_testing {
namespace {

using ConfigTest = ExtensionTest;

// The tests write JSON documents into the application's config folder, ask a Provider for menus,
// and judge the module by the entries it returns and the lines it logs. Documents written before
// the Provider is created belong to its first snapshot, so those tests check the menus at once.
// Documents written afterwards arrive only while the main loop runs, so those tests pump it until
// the menu changes or the update signal comes. Creating the Provider too early or too late would
// therefore test a different path.
const FakeFile kImage = FakeFile::path("/home/u/photo.png", "image/png");

// The mount root equals the item's own path, which makes the folder the root of a volume. Whether
// it gets a menu depends on `watchesExternalVolumes`, so the tests use it to see which settings
// apply.
FakeFile volumeRoot() {
  FakeFile root = FakeFile::folder("/media/u/USB");
  root.mountRoot = "/media/u/USB";
  return root;
}

TEST_F(ConfigTest, EditingTheMenuConfigurationChangesTheNextMenu) {
  Provider provider;
  // Without this the later absence of the entry would prove nothing.
  ASSERT_TRUE(provider.fileItems({kImage}).contains("Palvex::image.compress"));

  MenuConfiguration configuration = DefaultMenuConfiguration::make();
  configuration.setEnabled(false, ActionID("image.compress"), MenuScene::file(FileKind::image, SelectionMode::single));
  writeDocument("menu-configuration.json", Json(configuration));

  // The menu is requested again on each check, because a Menu already returned is a fixed tree
  // that a reload does not alter.
  EXPECT_TRUE(iterateUntil([&] { return !provider.fileItems({kImage}).contains("Palvex::image.compress"); }))
      << log.text();
  // A missing menu would also lack image.compress; finding image.resize shows that only the
  // disabled entry went.
  EXPECT_TRUE(provider.fileItems({kImage}).contains("Palvex::image.resize"));
  EXPECT_TRUE(log.contains("Config snapshot reloaded (fallback: false)")) << log.text();
}

// The file manager keeps the entries it built for the selection it shows
// until the module says its items changed; only then does a new favourite
// reach that selection's Move To and Copy To.
TEST_F(ConfigTest, AReloadTellsTheFileManagerToAskForTheItemsAgain) {
  Provider provider;
  const Menu shown = provider.fileItems({kImage});
  ASSERT_TRUE(shown.contains("Palvex::file.moveTo"));
  // Gives a signal caused by the first load time to arrive before the count is checked for zero.
  iterateFor(std::chrono::milliseconds(200));
  EXPECT_EQ(provider.itemsUpdated(), 0) << "the first snapshot changed nothing the file manager holds";

  FavoriteLocations favourites;
  favourites.locations.push_back(
      FavoriteLocation{*UUID::parse("0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F9"), "Archive", std::nullopt, "/home/u/Archive"});
  writeDocument("favorite-locations.json", Json(favourites));

  // Stops the test on a timeout, since the menu is then requested just once, without waiting for
  // the reload.
  ASSERT_TRUE(iterateUntil([&] { return provider.itemsUpdated() > 0; })) << log.text();
  // Asked again at once, the module answers from the new snapshot.
  const auto names = provider.fileItems({kImage}).allNames();
  // The trailing slash keeps the parent entry "Palvex::file.moveTo" from matching, so a hit is an
  // entry below it that carries the favourite's identifier.
  for (const char* action : {"Palvex::file.moveTo/", "Palvex::file.copyTo/"}) {
    EXPECT_TRUE(std::any_of(names.begin(), names.end(), [&](const std::string& name) {
      return name.starts_with(action) && name.find("0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F9") != std::string::npos;
    })) << action;
  }
}

TEST_F(ConfigTest, TheApplicationsBroadcastReloadsToo) {
  Provider provider;
  // Swap in a new "config" folder: the watch stays on the old one, so only
  // the broadcast can tell the module about the document written now.
  std::filesystem::rename(configFolder(), container() / "config-old");
  std::filesystem::create_directory(configFolder());
  // Lets the module deal with the rename first, so that events from it are not taken for a
  // reaction to the document written next.
  iterateFor(std::chrono::milliseconds(200));
  MenuConfiguration configuration = DefaultMenuConfiguration::make();
  configuration.setEnabled(false, ActionID("image.compress"), MenuScene::file(FileKind::image, SelectionMode::single));
  writeDocument("menu-configuration.json", Json(configuration));
  iterateFor(std::chrono::milliseconds(300));
  // The old menu must still stand here; otherwise the change seen after the broadcast could have
  // come from the watch.
  ASSERT_TRUE(provider.fileItems({kImage}).contains("Palvex::image.compress")) << "the watch saw the new folder";

  postDistributedNotification(IPCContracts::configChangedNotification);
  EXPECT_TRUE(iterateUntil([&] { return !provider.fileItems({kImage}).contains("Palvex::image.compress"); }));
}

TEST_F(ConfigTest, DocumentsItCannotReadAreLeftInPlaceAndDefaultsApply) {
  // Two kinds of unreadable: this text breaks off and is not JSON at all, while the settings below
  // are valid JSON with a string where a boolean belongs.
  const std::string brokenMenus = "{\"schemaVersion\": 1, \"scenes\": ";
  const std::string brokenSettings = R"({"watchesExternalVolumes": "no"})";
  writeDocument("menu-configuration.json", brokenMenus);
  writeDocument("settings.json", brokenSettings);

  Provider provider;
  const Menu menu = provider.fileItems({kImage});
  EXPECT_TRUE(menu.contains("Palvex::image.compress")) << "the default menus apply";
  EXPECT_FALSE(provider.fileItems({volumeRoot()}).isNull()) << "the default settings apply";

  // Comparing the whole set also catches a backup or renamed copy left beside the documents, and
  // the reads below catch a rewrite with defaults.
  EXPECT_EQ(entries(configFolder()), (std::set<std::string>{"menu-configuration.json", "settings.json"}));
  EXPECT_EQ(palvex::testing::readFile(configFolder() / "menu-configuration.json"), brokenMenus);
  EXPECT_EQ(palvex::testing::readFile(configFolder() / "settings.json"), brokenSettings);
  EXPECT_TRUE(log.contains("Unreadable JSON at menu-configuration.json; left in place")) << log.text();
  EXPECT_TRUE(log.contains("Unreadable JSON at settings.json; left in place")) << log.text();
  EXPECT_TRUE(log.contains("Config snapshot reloaded (fallback: true)")) << log.text();
}

TEST_F(ConfigTest, MenusOfANewerSchemaAreNotUsedWhileOtherDocumentsStillApply) {
  MenuConfiguration configuration = DefaultMenuConfiguration::make();
  configuration.schemaVersion = 2;
  // Serves as a marker: were the newer document used, image.compress would be gone from the menu.
  configuration.setEnabled(false, ActionID("image.compress"), MenuScene::file(FileKind::image, SelectionMode::single));
  writeDocument("menu-configuration.json", Json(configuration));
  writeDocument("settings.json", Json{{"watchesExternalVolumes", false}});

  Provider provider;
  EXPECT_TRUE(provider.fileItems({kImage}).contains("Palvex::image.compress"));
  // The default settings do give a volume root a menu, so a null one shows that settings.json was
  // applied even though the menu document was refused.
  EXPECT_TRUE(provider.fileItems({volumeRoot()}).isNull());
  EXPECT_TRUE(log.contains("com.tomsel.palvex/finder error: menu-configuration.json is newer than this extension; "
                           "using defaults"))
      << log.text();
}

TEST_F(ConfigTest, OnlyEnabledScriptActionsReachTheMenu) {
  auto action = [](const char* uuid, const char* name, bool enabled) {
    CustomAction custom;
    custom.id = *UUID::parse(uuid);
    custom.name = name;
    custom.script = "#!/bin/sh\necho \"$@\"\n";
    custom.isEnabled = enabled;
    custom.createdAt = custom.modifiedAt = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
    return custom;
  };
  CustomActions document;
  // The two actions differ in `isEnabled` as well as in identity, so the second one's absence is
  // put down to that flag.
  document.actions = {action("11111111-2222-4333-8444-555555555555", "Tidy", true),
                      action("66666666-7777-4888-8999-AAAAAAAAAAAA", "Old", false)};
  writeDocument("custom-actions.json", Json(document));

  Provider provider;
  // Names are gathered from submenus too, so the test does not depend on where in the menu the
  // scripts are placed.
  const auto names = provider.fileItems({kImage}).allNames();
  auto mentions = [&](const std::string& text) {
    return std::any_of(names.begin(), names.end(), [&](const std::string& name) { return name.find(text) != std::string::npos; });
  };
  EXPECT_TRUE(mentions("custom.11111111-2222-4333-8444-555555555555"));
  EXPECT_FALSE(mentions("custom.66666666-7777-4888-8999-AAAAAAAAAAAA"));
}

}  // namespace
}  // namespace palvex::extension_testing
