// Text look-up, placeholders, test mode, titles and feature flags.

#include <gtest/gtest.h>

#include <map>

#include "palvex/core/catalogue/ActionRegistry.hpp"
#include "palvex/core/catalogue/BuiltInActions.hpp"
#include "palvex/core/catalogue/FeatureFlags.hpp"
#include "palvex/core/l10n/L10n.hpp"

namespace palvex {
namespace {

// A key that has no text comes back unchanged instead of failing, so a gap in the table shows up
// on screen as the raw key. format() still fills placeholders in such a key: "no.such.key %d" with
// 3 gives "no.such.key 3".
TEST(L10nTest, LookUpAndMissingKeys) {
  EXPECT_EQ(L10n::string("action.file.trash"), "Move to Trash");
  EXPECT_TRUE(L10n::hasKey("action.file.trash"));
  EXPECT_EQ(L10n::string("no.such.key"), "no.such.key");
  EXPECT_FALSE(L10n::hasKey("no.such.key"));
  EXPECT_EQ(L10n::format("no.such.key %d", 3), "no.such.key 3");
}

// Gathers the keys that actions, their quick options, file kinds, groups and two scenes can ask
// for, then checks each with hasKey(). string() would not do here, since it answers a missing key
// with the key itself.
TEST(L10nTest, EveryCatalogueKeyHasText) {
  std::set<std::string> keys;
  for (const auto& action : BuiltInActions::all()) {
    keys.insert(action.nameKey);
    if (action.multipleNameKey) keys.insert(*action.multipleNameKey);
    // Options bring title keys of their own, separate from the action's name. The tail is kept
    // apart from the ordinary options, so it has to be collected as well.
    if (const auto* quick = action.parameterKind.quickSpec()) {
      if (const auto* multi = std::get_if<QuickMultiChoice>(quick)) {
        for (const auto& option : multi->options) keys.insert(option.titleKey);
        for (const auto& option : multi->tail) keys.insert(option.titleKey);
      }
      if (const auto* locations = std::get_if<QuickLocations>(quick)) {
        for (const auto& option : locations->leading) keys.insert(option.titleKey);
      }
    }
  }
  for (const auto& option : BuiltInActions::captureOptions()) keys.insert(option.titleKey);
  for (const auto& option : BuiltInActions::protectOptions()) keys.insert(option.titleKey);
  for (auto kind : allFileKinds) {
    keys.insert("fileKind." + std::string(rawValue(kind)));
    keys.insert("fileKind.short." + std::string(rawValue(kind)));
  }
  for (auto group : allMenuGroups) keys.insert("group." + std::string(rawValue(group)));
  keys.insert("scene.background");
  keys.insert("scene.folder");
  // A floor, not an exact count: if the catalogue came back empty, the loop below would pass
  // without having checked anything.
  EXPECT_GT(keys.size(), 150u);
  for (const auto& key : keys) EXPECT_TRUE(L10n::hasKey(key)) << key;
}

TEST(L10nTest, NoKeyIsDefinedTwice) {
  std::map<std::string_view, int> seen;
  // A key's counter starts at zero, so its first sight gives 1 and a second one gives 2, which
  // fails and prints the key.
  for (auto key : L10n::definedKeys()) EXPECT_EQ(++seen[key], 1) << key;
}

TEST(L10nTest, FillsPlaceholders) {
  struct Case {
    const char* pattern;
    std::vector<L10nArgument> arguments;
    const char* expected;
  };
  // Some results depend on rounding: 99.6 without decimals becomes 100, and 2.25 is exactly half
  // way in binary, so one decimal rounds to the even digit, 2.2. "%%" yields one percent sign,
  // numbered placeholders pick their argument by position, and a text given to %d counts as 0.
  const std::vector<Case> cases{
      {"%@ of %@", {"a", "b"}, "a of b"},
      {"%lld files, %d failed", {12345678901LL, 2}, "12345678901 files, 2 failed"},
      {"%ld left", {7}, "7 left"},
      {"%.0f%%", {99.6}, "100%"},
      {"%.1f MB", {2.25}, "2.2 MB"},
      {"%2$@ before %1$@", {"first", "second"}, "second before first"},
      {"%@ has %d", {"x"}, "x has %d"},  // a placeholder without a value stays
      {"100%", {}, "100%"},
      {"%s and %x", {"a", 1}, "%s and %x"},  // printf conversions we do not fill
      {"%@", {42}, "42"},
      {"%d", {"text"}, "0"},
      {"%d%%", {-5}, "-5%"},
  };
  for (const auto& c : cases) EXPECT_EQ(L10n::fillPlaceholders(c.pattern, c.arguments), c.expected) << c.pattern;
}

TEST(L10nTest, CountsTakeTheirPluralFormFromICUsRules) {
  struct Case {
    const char* pattern;
    std::vector<L10nArgument> arguments;
    const char* expected;
  };
  // English has the forms "one" and "other". 1 takes "one" and so does -1, because the rules look
  // at the absolute value; 0 and 2 take "other". The block itself prints no number, only the
  // chosen word.
  const std::vector<Case> cases{
      {"%lld %{one:image|other:images}", {1}, "1 image"},
      {"%lld %{one:image|other:images}", {0}, "0 images"},
      {"%lld %{one:image|other:images}", {2}, "2 images"},
      {"%lld %{one:image|other:images}", {-1}, "-1 image"},
      // Each block agrees with the count just before it.
      {"%lld %{one:file|other:files}, %lld %{one:folder|other:folders}", {2, 1}, "2 files, 1 folder"},
      // A count filled as text counts too; a dash for an unknown one takes "other".
      {"%@ %{one:channel|other:channels}", {1}, "1 channel"},
      {"%@ %{one:channel|other:channels}", {"\u2014"}, "\u2014 channels"},
      // A category the block does not name takes "other"; no form names: the block as it stands.
      {"%lld %{other:sheep}", {1}, "1 sheep"},
      {"%lld %{plain}", {1}, "1 plain"},
      {"%lld %{one:unended", {1}, "1 %{one:unended"},
  };
  for (const auto& c : cases) EXPECT_EQ(L10n::fillPlaceholders(c.pattern, c.arguments), c.expected) << c.pattern;

  // The table's counting texts, as the windows show them.
  EXPECT_EQ(L10n::format("output.title.images %lld", 1), "Where should the results of 1 image go?");
  EXPECT_EQ(L10n::format("info.items %lld", 1), "1 item");
  EXPECT_EQ(L10n::format("archive.info.summary %lld %lld %@", 1, 1, "2 KB"), "1 file, 1 folder, 2 KB unpacked");
  EXPECT_EQ(L10n::format("media.info.audio %@ %@ %@", "aac", 1, "48000"), "Audio: aac, 1 channel, 48000 Hz");
  EXPECT_EQ(L10n::format("feedback.count %lld", 3), "3 items");
  // Titles and notices are in sentence case, like every other text.
  EXPECT_EQ(L10n::format("size.selection.title %lld", 2), "2 selected items");
  EXPECT_EQ(L10n::format("size.selection.title %lld", 1), "1 selected item");
  EXPECT_EQ(L10n::format("image.alreadyCompact %lld", 1), "Already compact: 1 picture would not get smaller");
  EXPECT_EQ(L10n::format("image.alreadyCompact %lld", 3), "Already compact: 3 pictures would not get smaller");
}

TEST(L10nTest, TestModeShowsKeysWithValues) {
  {
    // The mode lasts as long as this object, hence the inner block. Values are appended in
    // parentheses, and a format without arguments gets none. hasKey() still answers from the table
    // while the mode is on.
    L10n::ScopedTestMode testMode;
    EXPECT_TRUE(L10n::isTestMode());
    EXPECT_EQ(L10n::string("action.file.trash"), "action.file.trash");
    EXPECT_EQ(L10n::format("feedback.done", 3, "a.png"), "feedback.done(3, a.png)");
    EXPECT_EQ(L10n::format("feedback.plain"), "feedback.plain");
    EXPECT_EQ(L10n::sceneTitle(MenuScene::folder()), "scene.folder");
    EXPECT_TRUE(L10n::hasKey("action.file.trash"));
  }
  // The object is gone here, so the same key must give its text again; a mode that leaked would
  // change the results of later tests in this process.
  EXPECT_FALSE(L10n::isTestMode());
  EXPECT_EQ(L10n::string("action.file.trash"), "Move to Trash");
}

TEST(L10nTest, TitlesOfKindsScenesAndGroups) {
  // With keys in place of texts, the checks show which key was chosen, whatever its wording is.
  L10n::ScopedTestMode keys;
  const auto pdfSingle = MenuScene::file(FileKind::pdf, SelectionMode::single);
  const auto pdfMultiple = MenuScene::file(FileKind::pdf, SelectionMode::multiple);
  EXPECT_EQ(L10n::sceneTitle(pdfSingle), "fileKind.pdf");
  EXPECT_EQ(L10n::sceneTitle(pdfMultiple), L10n::fileKindName(FileKind::pdf));
  EXPECT_EQ(L10n::sceneTitle(MenuScene::background()), "scene.background");
  const auto video = MenuScene::file(FileKind::video, SelectionMode::single);
  const auto generic = MenuScene::file(FileKind::generic, SelectionMode::multiple);
  // In a file scene the typed group is titled after the kind of file. A folder scene has no kind,
  // so the group falls back to its own key. The common group keeps one title in every scene.
  EXPECT_EQ(L10n::groupTitle(MenuGroup::typed, video), "fileKind.short.video");
  EXPECT_EQ(L10n::groupTitle(MenuGroup::typed, generic), "fileKind.short.generic");
  EXPECT_EQ(L10n::groupTitle(MenuGroup::typed, MenuScene::folder()), "group.typed");
  for (const auto& scene : MenuScene::allCases()) EXPECT_EQ(L10n::groupTitle(MenuGroup::common, scene), "group.common");
}

TEST(FeatureFlagsTest, HiddenActions) {
  // The exact set is pinned, so hiding or releasing an action means changing this test too. Each
  // id must also exist in the registry; otherwise a renamed action would leave a flag that hides
  // nothing.
  EXPECT_EQ(FeatureFlags::hiddenActions(), (std::set<ActionID>{"rename.smart", "rename.smartBatch"}));
  for (const auto& id : FeatureFlags::hiddenActions()) EXPECT_NE(ActionRegistry::builtIn().find(id), nullptr);
  EXPECT_FALSE(FeatureFlags::smartFeatures);
}

}  // namespace
}  // namespace palvex
