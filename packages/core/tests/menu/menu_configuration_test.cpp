/*
 * Checks how a menu configuration keeps ordered groups of placements per scene, edits them,
 * reconciles them with an action registry and converts them to and from JSON. Most tests share a
 * small text notation: one helper parses it into placements, another renders placements back, so
 * an expected order is compared as a plain string. The table tests build a fresh configuration for
 * each row, so no row depends on an earlier one. The edit tests work on an image scene and use the
 * folder scene as the one with no entry.
 */
#include "palvex/core/menu/MenuConfiguration.hpp"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "palvex/core/catalogue/ActionRegistry.hpp"

namespace palvex {
namespace {

// "a -b c" → a shown, b hidden, c shown.
std::vector<ActionPlacement> placements(const std::string& text) {
  std::vector<ActionPlacement> list;
  std::istringstream words(text);
  for (std::string word; words >> word;) {
    // Extraction with >> skips whitespace and never yields an empty word, so word[0] is always a
    // real character. An ID that itself starts with '-' cannot be written in this notation.
    const bool shown = word[0] != '-';
    list.emplace_back(ActionID(shown ? word : word.substr(1)), shown);
  }
  return list;
}

// Reverses placements() for text with single spaces between words. An empty list gives an empty
// string, which is why an expected group without placements reads "extensions: " with a trailing
// space.
std::string describe(const std::vector<ActionPlacement>& list) {
  std::string text;
  for (const auto& placement : list) {
    if (!text.empty()) text += ' ';
    if (!placement.isEnabled) text += '-';
    text += placement.actionID.rawValue();
  }
  return text;
}

const MenuScene kScene = MenuScene::file(FileKind::image, SelectionMode::single);

// Puts the list under test at index 1. The group at index 0 is a bystander whose "x -y" must
// survive edits aimed at the other group.
MenuConfiguration oneGroup(const std::string& text, MenuGroup group = MenuGroup::typed) {
  MenuConfiguration configuration;
  configuration.setGroups({MenuGroupConfiguration(MenuGroup::common, placements("x -y")),
                           MenuGroupConfiguration(group, placements(text))},
                          kScene);
  return configuration;
}

TEST(MenuConfiguration, GroupsOfAbsentSceneAndEmptyEntry) {
  MenuConfiguration configuration;
  EXPECT_TRUE(configuration.groups(MenuScene::folder()).empty());
  configuration.setGroups({}, MenuScene::folder());
  // groups() returns an empty list both for an absent scene and for one stored with no groups, so
  // only the key count tells the two apart.
  EXPECT_EQ(configuration.scenes.count("folder"), 1u);
  EXPECT_TRUE(configuration.groups(MenuScene::folder()).empty());
}

// Enabling takes the placement out and puts it back right after the last shown one that remains.
// For b in "a -b c -d", the rest is "a c -d", the last shown is c, and the result is "a c b -d".
// Disabling only flips the flag in place. An ID that is not in the list changes nothing.
TEST(MenuConfiguration, SetEnabledTable) {
  struct Row {
    const char* before;
    const char* action;
    bool enabled;
    const char* after;
  };
  const Row rows[] = {
      {"a -b c -d", "d", true, "a -b c d"},
      {"a -b c -d", "b", true, "a c b -d"},
      {"a -b c -d", "a", true, "-b c a -d"},   // already shown: still moves after the last shown
      {"a -b c -d", "c", false, "a -b -c -d"},  // hiding keeps every position
      {"a -b c -d", "a", false, "-a -b c -d"},
      {"-a -b -c", "c", true, "c -a -b"},       // nothing else shown: to the front
      {"-a", "a", true, "a"},
      {"a -b c -d", "zzz", true, "a -b c -d"},
  };
  for (const auto& row : rows) {
    auto configuration = oneGroup(row.before);
    configuration.setEnabled(row.enabled, ActionID(row.action), kScene);
    EXPECT_EQ(describe(configuration.groups(kScene)[1].placements), row.after)
        << row.before << " / " << row.action << " " << row.enabled;
    EXPECT_EQ(describe(configuration.groups(kScene)[0].placements), "x -y");
  }
}

TEST(MenuConfiguration, SetEnabledTakesFirstPlacementAcrossGroupsAndNeverWritesAbsentScenes) {
  MenuConfiguration configuration;
  configuration.setGroups({MenuGroupConfiguration(MenuGroup::common, placements("-a b")),
                           MenuGroupConfiguration(MenuGroup::typed, placements("-a"))},
                          kScene);
  // Both groups hold a hidden "a", and the search stops at the first. There "-a b" becomes "b a",
  // while the second group keeps its hidden copy.
  configuration.setEnabled(true, "a", kScene);
  EXPECT_EQ(describe(configuration.groups(kScene)[0].placements), "b a");
  EXPECT_EQ(describe(configuration.groups(kScene)[1].placements), "-a");

  const auto before = configuration;
  // Editing a scene without an entry must not create one, since an empty entry differs from an
  // absent scene.
  configuration.setEnabled(true, "a", MenuScene::folder());
  EXPECT_EQ(configuration, before);
  EXPECT_EQ(configuration.scenes.count("folder"), 0u);
}

// The index counts only shown placements, after the moved one has been taken out. Moving a to 1 in
// "a -b c -d e" leaves "-b c -d e", where c is 0 and e is 1, so a lands directly before e: "-b c
// -d a e". Indexes below zero act as 0, and those past the shown count act as the end.
TEST(MenuConfiguration, MoveTable) {
  struct Row {
    const char* before;
    const char* action;
    std::int64_t index;
    const char* after;
  };
  const Row rows[] = {
      {"a -b c -d e", "e", -3, "e a -b c -d"},   // negative: before the first shown
      {"a -b c -d e", "e", 0, "e a -b c -d"},
      {"a -b c -d e", "a", 1, "-b c -d a e"},    // takes the place of the shown one at index 1
      {"a -b c -d e", "a", 2, "-b c -d e a"},    // index = shown count: after the last shown
      {"a -b c -d e", "a", 99, "-b c -d e a"},
      {"a -b c -d e", "d", 1, "a -b -d c e"},    // a hidden placement moves and stays hidden
      {"a -b c -d e", "d", 7, "a -b c e -d"},
      {"-a -b -c", "c", 1, "-c -a -b"},          // a group showing nothing: to the front
      {"a -b c", "zzz", 0, "a -b c"},
  };
  for (const auto& row : rows) {
    auto configuration = oneGroup(row.before);
    configuration.move(ActionID(row.action), kScene, MenuGroup::typed, row.index);
    EXPECT_EQ(describe(configuration.groups(kScene)[1].placements), row.after)
        << row.before << " / " << row.action << " " << row.index;
  }
}

TEST(MenuConfiguration, MoveNeedsTheGroup) {
  auto configuration = oneGroup("a b");
  const auto before = configuration;
  configuration.move("x", kScene, MenuGroup::typed, 0);  // x sits in another group
  // The action exists but the scene has no folder group, so nothing moves; the next call fails one
  // level higher, on the scene.
  configuration.move("a", kScene, MenuGroup::folder, 0);
  configuration.move("a", MenuScene::folder(), MenuGroup::typed, 0);
  EXPECT_EQ(configuration, before);
}

// A registry made of a few built-in actions plus one made-up action.
ActionRegistry smallRegistry(std::initializer_list<const char*> builtIn, bool withExtra) {
  ActionRegistry registry;
  // The result of find() is dereferenced directly, so each ID passed in must name a built-in
  // action.
  for (const char* id : builtIn) registry.registerAction(*ActionRegistry::builtIn().find(ActionID(id)));
  if (withExtra) {
    ActionDefinition extra;
    extra.id = "folder.extra";
    extra.nameKey = "action.folder.extra";
    // Supporting only folders and absent from the stored lists of most rows, this action shows
    // what happens to one known only to the registry: it is appended hidden to the group its
    // definition names.
    extra.contexts = {ContextKind::folder};
    extra.group = MenuGroup::operations;
    registry.registerAction(extra);
  }
  return registry;
}

// Stored IDs unknown to the registry are dropped, then missing defaults that the registry knows
// are appended with their default state, then remaining registry actions are appended hidden. A
// group that is needed but not stored is added at the end. In the second row "-gone.action" and
// "-x.y" vanish, "-file.info" stays hidden although the defaults show it, and the extensions group
// is created last. In the third row every action is already placed somewhere, even outside its
// default group, so nothing is added.
TEST(MenuConfiguration, ReconcileFolderScene) {
  const auto defaults = DefaultMenuConfiguration::make();
  const auto registry = smallRegistry({"file.copyPath", "file.info", "open.terminal", "folder.createSymlink",
                                       "extensions.customActions"},
                                      true);
  // No registry here contains this ID, yet reconciling must keep it, unlike other unknown IDs.
  const std::string custom = "custom.0F8A6C1E-2D3B-4A5C-9E7F-112233445566";

  struct Row {
    const char* name;
    std::vector<MenuGroupConfiguration> stored;
    std::vector<std::string> expected;  // "<group>: placements"
  };
  const Row rows[] = {
      {"empty entry takes the defaults, then the registry", {},
       {"common: file.copyPath file.info", "folder: open.terminal -folder.createSymlink",
        "extensions: extensions.customActions", "operations: -folder.extra"}},
      {"missing placements appended with the defaults' state and group",
       {MenuGroupConfiguration(MenuGroup::folder, placements("-gone.action " + custom + " -x.y")),
        MenuGroupConfiguration(MenuGroup::common, placements("-file.info")),
        MenuGroupConfiguration(MenuGroup::operations, {})},
       {"folder: " + custom + " open.terminal -folder.createSymlink", "common: -file.info file.copyPath",
        "operations: -folder.extra", "extensions: extensions.customActions"}},
      {"duplicates and order kept",
       {MenuGroupConfiguration(MenuGroup::extensions,
                               placements("file.info -file.copyPath file.info extensions.customActions "
                                          "open.terminal folder.createSymlink folder.extra")),
        MenuGroupConfiguration(MenuGroup::extensions, {})},
       {"extensions: file.info -file.copyPath file.info extensions.customActions open.terminal "
        "folder.createSymlink folder.extra",
        "extensions: "}},
  };
  for (const auto& row : rows) {
    MenuConfiguration stored;
    // Differs from the defaults' version of 1, so the check below proves that the stored number is
    // carried over.
    stored.schemaVersion = 7;
    stored.setGroups(row.stored, MenuScene::folder());
    // A key that matches no scene must pass through untouched, including an action ID that would
    // be dropped from a real scene.
    stored.scenes["not.a.scene"] = {MenuGroupConfiguration(MenuGroup::typed, placements("gone.action"))};

    const auto result = stored.reconciled(registry, defaults);
    std::vector<std::string> described;
    for (const auto& group : result.groups(MenuScene::folder()))
      described.push_back(std::string(rawValue(group.group)) + ": " + describe(group.placements));
    EXPECT_EQ(described, row.expected) << row.name;
    EXPECT_EQ(result.schemaVersion, 7);
    EXPECT_EQ(result.scenes.at("not.a.scene"), stored.scenes.at("not.a.scene"));
    // Only the folder scene was stored, so the other entries must have been created by
    // reconciling.
    for (const auto& scene : MenuScene::allCases()) EXPECT_EQ(result.scenes.count(scene.key()), 1u) << scene.key();
  }
}

TEST(MenuConfiguration, ReconcileEmptyDefaultsGivesEmptyEntries) {
  const auto result = MenuConfiguration().reconciled(ActionRegistry(), MenuConfiguration());
  EXPECT_EQ(result.scenes.size(), MenuScene::allCases().size());
  for (const auto& [key, groups] : result.scenes) EXPECT_TRUE(groups.empty()) << key;
}

TEST(MenuConfiguration, DefaultsNameSupportedBuiltInActionsAndReconcileIsStable) {
  const auto& registry = ActionRegistry::builtIn();
  const auto defaults = DefaultMenuConfiguration::make();
  for (const auto& scene : MenuScene::allCases())
    for (const auto& group : defaults.groups(scene))
      for (const auto& placement : group.placements) {
        const auto* definition = registry.find(placement.actionID);
        // Must be an ASSERT: the next line dereferences the pointer.
        ASSERT_NE(definition, nullptr) << placement.actionID.rawValue();
        EXPECT_TRUE(definition->supports(scene)) << placement.actionID.rawValue() << " in " << scene.key();
      }

  const auto once = defaults.reconciled(registry, defaults);
  // A second pass must find nothing left to append or drop.
  EXPECT_EQ(once.reconciled(registry, defaults), once);
  // Reconciling only appends: the defaults stay a prefix of every group.
  for (const auto& scene : MenuScene::allCases()) {
    const auto& before = defaults.groups(scene);
    const auto& after = once.groups(scene);
    ASSERT_GE(after.size(), before.size());
    for (std::size_t i = 0; i < before.size(); ++i) {
      // The three-iterator std::equal below reads as many elements from the second range as the
      // first one holds, so the size has to be checked beforehand.
      ASSERT_GE(after[i].placements.size(), before[i].placements.size());
      EXPECT_TRUE(std::equal(before[i].placements.begin(), before[i].placements.end(), after[i].placements.begin()));
      // Whatever follows the defaults came from the registry alone and therefore has to be hidden.
      for (std::size_t j = before[i].placements.size(); j < after[i].placements.size(); ++j)
        EXPECT_FALSE(after[i].placements[j].isEnabled) << after[i].placements[j].actionID.rawValue();
    }
  }

  // A registry that knows exactly what the defaults place adds nothing.
  ActionRegistry placedOnly;
  // The IDs are taken from the reconciled result, so they include the hidden ones appended from
  // the registry. Each lookup succeeds because the defaults were checked above and the rest came
  // from this same registry.
  for (const auto& scene : MenuScene::allCases())
    for (const auto& group : once.groups(scene))
      for (const auto& placement : group.placements) placedOnly.registerAction(*registry.find(placement.actionID));
  EXPECT_EQ(once.reconciled(placedOnly, defaults), once);
}

TEST(MenuConfiguration, JsonRoundTripAndForm) {
  const auto defaults = DefaultMenuConfiguration::make();
  const Json json = defaults;
  EXPECT_EQ(json.get<MenuConfiguration>(), defaults);
  EXPECT_EQ(json["schemaVersion"], 1);
  // Comparing the dumped text pins key names, value types and placement order, which a round trip
  // alone would not notice.
  EXPECT_EQ(json["scenes"]["folder"][1].dump(),
            R"({"group":"folder","placements":[{"actionID":"open.terminal","isEnabled":true},)"
            R"({"actionID":"open.app","isEnabled":true},{"actionID":"folder.calculateSize","isEnabled":true},)"
            R"({"actionID":"folder.copyTree","isEnabled":true},{"actionID":"folder.createSymlink","isEnabled":false}]})");

  // Unknown keys are ignored at the top level, in a group and in a placement, whereas an unknown
  // scene key such as "odd" is kept as an entry.
  const auto extra = parseJson(R"({"schemaVersion": 3, "extra": 1, "scenes": {"odd": [],
      "folder": [{"group": "typed", "more": true, "placements": [{"actionID": "a", "isEnabled": false, "x": 0}]}]}})");
  const auto decoded = extra.get<MenuConfiguration>();
  EXPECT_EQ(decoded.schemaVersion, 3);
  EXPECT_TRUE(decoded.scenes.at("odd").empty());
  EXPECT_EQ(decoded.groups(MenuScene::folder()),
            (std::vector<MenuGroupConfiguration>{MenuGroupConfiguration(MenuGroup::typed, placements("-a"))}));
}

TEST(MenuConfiguration, AVersionWrittenWithAZeroFractionIsThatVersion) {
  for (const char* version : {"1.0", "1e0", "3.0"}) {
    const auto decoded =
        parseJson(std::string(R"({"schemaVersion": )") + version + R"(, "scenes": {"odd": []}})").get<MenuConfiguration>();
    // std::stoi stops at the first character that is not a digit, so "1.0" and "1e0" give 1 and
    // "3.0" gives 3.
    EXPECT_EQ(decoded.schemaVersion, std::stoi(version)) << version;
  }
}

// One bad placement rejects the whole document instead of being skipped. Types are not converted:
// the string "1", true and 1.5 are no versions, and 1 is no isEnabled. Group names match case, so
// "Common" fails like "misc".
TEST(MenuConfiguration, JsonRequiresEveryKeyWithItsType) {
  const char* documents[] = {
      R"({"scenes": {}})",
      R"({"schemaVersion": 1})",
      R"({"schemaVersion": "1", "scenes": {}})",
      R"({"schemaVersion": true, "scenes": {}})",
      R"({"schemaVersion": 1.5, "scenes": {}})",
      R"({"schemaVersion": null, "scenes": {}})",
      R"({"schemaVersion": 1, "scenes": []})",
      R"({"schemaVersion": 1, "scenes": {"folder": {}}})",
      R"({"schemaVersion": 1, "scenes": {"folder": [{"placements": []}]}})",
      R"({"schemaVersion": 1, "scenes": {"folder": [{"group": "common"}]}})",
      R"({"schemaVersion": 1, "scenes": {"folder": [{"group": "misc", "placements": []}]}})",
      R"({"schemaVersion": 1, "scenes": {"folder": [{"group": "Common", "placements": []}]}})",
      R"({"schemaVersion": 1, "scenes": {"folder": [{"group": "common", "placements": [{"actionID": "a"}]}]}})",
      R"({"schemaVersion": 1, "scenes": {"folder": [{"group": "common", "placements": [{"isEnabled": true}]}]}})",
      R"({"schemaVersion": 1, "scenes": {"folder": [{"group": "common",
          "placements": [{"actionID": "a", "isEnabled": 1}]}]}})",
      R"({"schemaVersion": 1, "scenes": {"folder": [{"group": "common",
          "placements": [{"actionID": 5, "isEnabled": true}]}]}})",
      R"([])",
  };
  // Each text is well-formed JSON, so the error arises from the conversion, and it must be a
  // DecodingError.
  for (const char* text : documents) EXPECT_THROW(parseJson(text).get<MenuConfiguration>(), DecodingError) << text;
}

}  // namespace
}  // namespace palvex
