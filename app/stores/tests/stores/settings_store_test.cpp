/*
 * Covers how AppSettings is decoded from JSON and how SettingsStore loads, changes, saves and
 * announces it. The decoding tests work on text alone: absent keys take defaults, while a wrong
 * type rejects the whole document. The store tests put a document in place first, build the store
 * with a login item, then compare the settings in memory, the document on disk and the posts sent.
 * Since the store takes the login item's state when it is built, that item has to be prepared
 * beforehand.
 */
#include "palvex/stores/SettingsStore.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>

#include "helpers/StoreTestSupport.hpp"
#include "palvex/support/Log.hpp"

namespace palvex {
namespace {

using namespace std::chrono_literals;
using storetests::StoreFixture;

// The exact set of keys in a saved document. A key added to or dropped from the saved settings has
// to be changed here as well, or the tests that compare against this list fail. The order is free
// because both sides are sorted.
const std::vector<std::string> kAllKeys = {
    "schemaVersion",      "launchAtLogin",       "appearance",
    "showMenuIcons",      "collapseRarelyUsed",  "watchesExternalVolumes",         "conflictPolicy",
    "outputPolicy",       "revealsResults",      "transcriptionModel",             "smartRenameEnabled",
    "smartBatchRenameEnabled", "aiProvider",     "aiModel",                        "aiBaseURLs",
    "hasAcknowledgedAIPrivacyNotice", "hasCompletedOnboarding", "showMenuBarIcon", "toolCustomPaths",
    "toolPreferences",
};

std::vector<std::string> keysOf(const Json& object) {
  std::vector<std::string> keys;
  for (const auto& [key, value] : object.items()) keys.push_back(key);
  std::sort(keys.begin(), keys.end());
  return keys;
}

std::vector<std::string> sorted(std::vector<std::string> keys) {
  std::sort(keys.begin(), keys.end());
  return keys;
}

// Throws DecodingError when the settings do not fit, which the rejection test relies on.
AppSettings decode(const std::string& text) { return parseJson(text).get<AppSettings>(); }

TEST(AppSettings, MissingKeysTakeTheirDefaults) {
  EXPECT_EQ(decode("{}"), AppSettings());

  AppSettings expected;
  expected.showMenuIcons = false;
  // An unknown key is ignored, and null counts as a missing key, so only the icon switch differs
  // from the defaults.
  EXPECT_EQ(decode(R"({"showMenuIcons": false, "somethingNew": 1, "aiModel": null})"), expected);

  const AppSettings custom = decode(R"({"schemaVersion": 3, "appearance": "dark", "conflictPolicy": "replace",
      "outputPolicy": "overwrite", "aiProvider": "lmStudio", "toolCustomPaths": {"ffmpeg": "/opt/ffmpeg"},
      "toolPreferences": {"gifEncoder": "system", "notASlot": "auto"}})");
  EXPECT_EQ(custom.schemaVersion, 3);
  EXPECT_EQ(custom.appearance, AppearanceMode::dark);
  EXPECT_EQ(custom.conflictPolicy, ConflictPolicy::replace);
  EXPECT_EQ(custom.outputPolicy, OutputPolicy::overwrite);
  EXPECT_EQ(custom.aiProvider, AIProviderKind::lmStudio);
  EXPECT_EQ(custom.toolCustomPaths.at("ffmpeg"), "/opt/ffmpeg");
  EXPECT_EQ(custom.toolPreferences.choice(ToolSlot::gifEncoder), ToolChoice::system());
  // Two preferences were given, but "notASlot" names no known slot and is dropped without failing
  // the document.
  EXPECT_EQ(custom.toolPreferences.choices.size(), 1u);
}

TEST(AppSettings, TheOlderCustomEndpointFillsTheCompatibleEntryOnlyWhenItIsFree) {
  const struct {
    const char* json;
    std::map<std::string, std::string> expected;
  } cases[] = {
      {R"({"aiCustomBaseURL": "http://127.0.0.1:8080/v1"})", {{"compatible", "http://127.0.0.1:8080/v1"}}},
      {R"({"aiCustomBaseURL": "http://old", "aiBaseURLs": {"compatible": "http://new"}})",
       {{"compatible", "http://new"}}},
      {R"({"aiCustomBaseURL": "http://old", "aiBaseURLs": {"ollama": "http://o"}})",
       {{"compatible", "http://old"}, {"ollama", "http://o"}}},
      {R"({"aiCustomBaseURL": ""})", {}},
      {R"({"aiCustomBaseURL": null})", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(decode(c.json).aiBaseURLs, c.expected) << c.json;

  // This document was read from the older key, yet writing it yields only the current keys, so the
  // older one disappears with the next save.
  const Json written = decode(cases[0].json);
  EXPECT_EQ(keysOf(written), sorted(kAllKeys));
}

TEST(AppSettings, AWrongTypeOrUnknownCaseFailsTheWholeDocument) {
  // Nothing is coerced: 0 is not a switch, true is not a number, and "OpenAI" does not match
  // "openAI". The value 1e300 is whole but far beyond any integer type, so it must be rejected as
  // well.
  const char* cases[] = {
      R"({"appearance": "sepia"})",       R"({"aiProvider": "OpenAI"})",       R"({"conflictPolicy": 1})",
      R"({"showMenuIcons": 0})",          R"({"schemaVersion": true})",       R"({"schemaVersion": 1.5})",
      R"({"transcriptionModel": 5})",     R"({"aiBaseURLs": [["compatible", "x"]]})",
      R"({"aiBaseURLs": {"ollama": 1}})", R"({"aiCustomBaseURL": 3})",        R"({"toolPreferences": []})",
      R"([])",                            R"({"schemaVersion": 1e300})",
  };
  for (const char* json : cases) EXPECT_THROW(decode(json), DecodingError) << json;
  // A whole number written with a zero fraction is that integer, as in every document.
  EXPECT_EQ(decode(R"({"schemaVersion": 2.0})").schemaVersion, 2);
}

TEST(AppSettings, EnumerationsListTheirCasesInOrder) {
  std::vector<std::string> names;
  for (auto kind : kAllAIProviderKinds) names.emplace_back(rawValue(kind));
  EXPECT_EQ(names, (std::vector<std::string>{"openAI", "claude", "gemini", "deepSeek", "qwen", "moonshot", "zhipu",
                                             "openRouter", "compatible", "ollama", "lmStudio"}));
  // Each raw value must lead back to its own case, otherwise a saved provider would not survive
  // being loaded.
  for (auto kind : kAllAIProviderKinds) EXPECT_EQ(aiProviderKindFromRawValue(rawValue(kind)), kind);
  EXPECT_FALSE(aiProviderKindFromRawValue("openai"));
  EXPECT_EQ(outputPolicyFromRawValue("keepBoth"), OutputPolicy::keepBoth);
  // The two policies have separate vocabularies: "overwrite" is an output policy, while the
  // conflict policy says "replace".
  EXPECT_FALSE(conflictPolicyFromRawValue("overwrite"));
}

// A login item whose registration always fails, while the system reports `state`.
struct RefusingLoginItem : LoginItemControlling {
  // Not changed by setEnabled(), so after a refused change the store still reads the old state.
  bool state = false;
  bool isEnabled() const override { return state; }
  void setEnabled(bool) override {
    throw std::filesystem::filesystem_error("refused", std::make_error_code(std::errc::permission_denied));
  }
};

struct SettingsStoreTest : ::testing::Test {
  StoreFixture fx;
  // Shared with the store, so a test can set the state before the start and inspect it after a
  // change.
  std::shared_ptr<InMemoryLoginItem> loginItem = std::make_shared<InMemoryLoginItem>();

  // Passing no item selects the in-memory one, which accepts changes.
  std::unique_ptr<SettingsStore> makeStore(std::shared_ptr<LoginItemControlling> item = nullptr) {
    return std::make_unique<SettingsStore>(fx.container(), fx.publisher, item ? item : loginItem);
  }
};

TEST_F(SettingsStoreTest, AMissingDocumentGivesTheDefaultsAndIsNotWrittenAtStart) {
  auto store = makeStore();
  AppSettings expected;
  expected.launchAtLogin = false;  // the login item's real state
  EXPECT_EQ(store->settings(), expected);
  EXPECT_FALSE(store->recoveredFromCorruptFile());
  fx.settle();
  EXPECT_FALSE(std::filesystem::exists(fx.document("settings.json")));
  EXPECT_TRUE(fx.posts.empty());
}

TEST_F(SettingsStoreTest, TheLoginItemsStateWinsWithoutAWrite) {
  fx.writeDocument("settings.json", R"({"launchAtLogin": false, "showMenuIcons": false})");
  // Has to happen before the store is built, because the state is taken over at the start.
  loginItem->setEnabled(true);
  auto store = makeStore();
  EXPECT_TRUE(store->settings().launchAtLogin);
  EXPECT_FALSE(store->settings().showMenuIcons);
  fx.settle();
  // Memory now says true while the document still says false; loading leaves that difference
  // alone.
  EXPECT_EQ(fx.readDocument("settings.json"), parseJson(R"({"launchAtLogin": false, "showMenuIcons": false})"));
  EXPECT_TRUE(fx.posts.empty());
}

TEST_F(SettingsStoreTest, ADocumentWithKeysOfEarlierVersionsLoadsAsItIs) {
  // Earlier versions wrote an automatic-update switch; such a document is
  // read without its key and is neither set aside nor rewritten.
  const std::string text = R"({"automaticUpdateChecks": false, "showMenuIcons": false})";
  fx.writeDocument("settings.json", text);
  auto store = makeStore();
  EXPECT_FALSE(store->recoveredFromCorruptFile());
  EXPECT_TRUE(fx.corruptCopies("settings.json").empty());
  EXPECT_FALSE(store->settings().showMenuIcons);
  fx.settle();
  EXPECT_EQ(fx.readDocument("settings.json"), parseJson(text));
  EXPECT_TRUE(fx.posts.empty());

  // A later change writes the settings this version knows.
  store->update([](AppSettings& s) { s.showMenuIcons = true; });
  fx.settle();
  EXPECT_EQ(keysOf(fx.readDocument("settings.json")), sorted(kAllKeys));
}

TEST_F(SettingsStoreTest, ACorruptDocumentIsSetAsideOnceAndTheDefaultsWrittenAtOnce) {
  // Only the appearance is invalid. The icon switch is a proper value that differs from its
  // default, which shows below whether it was kept or discarded.
  fx.writeDocument("settings.json", R"({"appearance": "sepia", "showMenuIcons": false, "aiCustomBaseURL": "http://x"})");
  LogCapture log;
  auto store = makeStore();
  EXPECT_TRUE(store->recoveredFromCorruptFile());
  EXPECT_TRUE(store->settings().showMenuIcons);  // every field falls back, not only the bad one
  EXPECT_EQ(fx.corruptCopies("settings.json").size(), 1u);
  const Json written = fx.readDocument("settings.json");
  EXPECT_EQ(keysOf(written), sorted(kAllKeys));
  EXPECT_EQ(written.get<AppSettings>(), store->settings());
  fx.settle();
  // Replacing the corrupt document counts as a change for others and is posted once, unlike a
  // normal start, which posts nothing.
  EXPECT_EQ(fx.posts.size(), 1u);

  // The next start reads the rewritten document and sets nothing more aside.
  auto again = makeStore();
  EXPECT_FALSE(again->recoveredFromCorruptFile());
  EXPECT_EQ(fx.corruptCopies("settings.json").size(), 1u);
}

TEST_F(SettingsStoreTest, UpdateWritesAndBroadcastsOnlyRealChanges) {
  // A valid document that a save would never produce, since a save writes every key. Finding it
  // unchanged later proves that nothing was written.
  fx.writeDocument("settings.json", "{}");
  auto store = makeStore();
  int notified = 0;
  auto observation = store->observe([&](const AppSettings&) { ++notified; });

  store->update([](AppSettings& s) { s.showMenuIcons = true; });  // already true
  fx.settle();
  EXPECT_EQ(testing::readFile(fx.document("settings.json")), "{}");  // untouched
  EXPECT_TRUE(fx.posts.empty());
  EXPECT_EQ(notified, 0);

  // Two fields change inside one update, which must lead to one notification and one post, not
  // two.
  store->update([](AppSettings& s) {
    s.collapseRarelyUsed = true;
    s.aiBaseURLs["compatible"] = "http://127.0.0.1:1234/v1";
  });
  EXPECT_EQ(notified, 1);
  const Json written = fx.readDocument("settings.json");
  EXPECT_EQ(keysOf(written), sorted(kAllKeys));
  EXPECT_EQ(written["collapseRarelyUsed"], true);
  fx.settle();
  EXPECT_EQ(fx.posts.size(), 1u);

  // Assigning never writes; an equal value does not notify.
  store->setSettings(store->settings());
  AppSettings changed = store->settings();
  changed.revealsResults = false;
  store->setSettings(changed);
  // One notification came from the update and one from the second assignment; assigning the equal
  // settings added none.
  EXPECT_EQ(notified, 2);
  // The document keeps the value from the earlier update, because the assignment changed only
  // memory.
  EXPECT_EQ(fx.readDocument("settings.json")["revealsResults"], true);
}

TEST_F(SettingsStoreTest, ALaunchAtLoginChangeIsRecorded) {
  auto store = makeStore();
  store->setLaunchAtLogin(true);
  EXPECT_TRUE(loginItem->isEnabled());
  EXPECT_TRUE(store->settings().launchAtLogin);
  EXPECT_EQ(fx.readDocument("settings.json")["launchAtLogin"], true);
}

TEST_F(SettingsStoreTest, ARefusedLaunchAtLoginChangeFollowsTheRealStateAndIsLoggedOnce) {
  auto refusing = std::make_shared<RefusingLoginItem>();
  // The document says true while the login item reports false, so a later write would be
  // noticeable as a changed value.
  fx.writeDocument("settings.json", R"({"launchAtLogin": true})");
  auto store = makeStore(refusing);
  // Confirms the starting point: the store already follows the login item, so asking for true is a
  // real change.
  ASSERT_FALSE(store->settings().launchAtLogin);
  LogCapture log;
  store->setLaunchAtLogin(true);
  EXPECT_FALSE(store->settings().launchAtLogin);
  ASSERT_EQ(log.records().size(), 1u);
  EXPECT_EQ(log.records()[0].category, LogCategory::app);
  EXPECT_TRUE(log.messages()[0].starts_with("Launch at login change failed: ")) << log.messages()[0];
  // Nothing changed in memory, so nothing was written.
  EXPECT_EQ(fx.readDocument("settings.json"), parseJson(R"({"launchAtLogin": true})"));
}

TEST_F(SettingsStoreTest, AFailedSaveKeepsTheChangeInMemory) {
  auto store = makeStore();
  // Blocked only after the store has loaded, so that the save alone fails.
  fx.blockConfigFolder();
  LogCapture log;
  store->update([](AppSettings& s) { s.appearance = AppearanceMode::dark; });
  EXPECT_EQ(store->settings().appearance, AppearanceMode::dark);
  ASSERT_EQ(log.messages().size(), 1u);
  EXPECT_TRUE(log.messages()[0].starts_with("Failed to save settings.json")) << log.messages()[0];
  fx.settle();
  // A post would tell others to read a change that never reached the disk.
  EXPECT_TRUE(fx.posts.empty());
}

}  // namespace
}  // namespace palvex
