/*
 * Checks what the preference store remembers about used actions and quick choices, and above all
 * when it writes its JSON document. A test changes the store, then calls `wrote`, which tells
 * whether the document was written and broadcast since it was last asked; the order of these calls
 * therefore matters. What is in memory is compared with the document read back from disk. The
 * loading tests build a second store on the same container, since the fixture's own store has
 * already loaded. Times are offsets from one fixed date, so the real clock plays no part.
 */
#include "palvex/stores/ActionPreferenceStore.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "helpers/DocumentWatch.hpp"
#include "helpers/StoreTestSupport.hpp"
#include "palvex/support/Log.hpp"

namespace palvex {
namespace {

using namespace std::chrono_literals;
using storetests::WriteCheck;
using storetests::StoreFixture;

const std::string kName = "action-preferences.json";
const Date kStart = *parseISO8601("2026-03-01T09:00:00Z");

QuickOption option(const char* id, bool enabledByDefault = true) {
  QuickOption option;
  option.id = id;
  option.titleKey = std::string("option.") + id;
  option.isDefaultEnabled = enabledByDefault;
  return option;
}

// One option, webp, is off by default, so enabling it later is a real change and the first stored
// selection shows that the defaults were taken over.
ActionDefinition multiChoice() {
  ActionDefinition definition;
  definition.id = "image.convert";
  QuickMultiChoice choice;
  choice.options = {option("png"), option("jpeg"), option("webp", false)};
  choice.rememberable = true;
  definition.parameterKind = ParameterKind::quick(choice);
  return definition;
}

// Has no parameter at all, so there is no option that could be switched on.
ActionDefinition plain() {
  ActionDefinition definition;
  definition.id = "file.copyPath";
  return definition;
}

struct ActionPreferenceStoreTest : ::testing::Test {
  StoreFixture fx;
  // Refers to `fx` and so has to be declared after it. It exists before the store does, so the
  // store's first write is already watched.
  WriteCheck wrote{fx, fx.document(kName)};
  std::unique_ptr<ActionPreferenceStore> store =
      std::make_unique<ActionPreferenceStore>(fx.container(), fx.publisher);

  // Whether the last operation wrote the document and broadcast.
};

TEST_F(ActionPreferenceStoreTest, RecordingFollowsTheOptionAndOneHourRules) {
  const ActionID id = "image.convert";
  const auto option = [](const char* word) { return std::optional(InvocationParameter::option(word)); };
  const struct {
    const char* name;
    std::optional<InvocationParameter> parameter;
    // Counted from the first use, not from the previous step.
    std::chrono::seconds after;  // since the first use
    bool writes;
    std::optional<std::string> lastOption;
    // The time the store should hold afterwards, which is not always that of the step.
    std::chrono::seconds lastUsed;  // since the first use
  } steps[] = {
      {"first use", option("png"), 0s, true, "png", 0s},
      {"same choice soon after", option("png"), 10s, false, "png", 0s},
      {"another option soon after", option("jpeg"), 10s, true, "jpeg", 0s},
      {"just under an hour", option("jpeg"), 3599s, false, "jpeg", 0s},
      {"exactly an hour", option("jpeg"), 3600s, true, "jpeg", 3600s},
      {"the clock was set back", option("jpeg"), 100s, false, "jpeg", 3600s},
      {"other is not remembered", option("other"), 3600s + 3600s, true, "jpeg", 7200s},
      {"custom is not remembered", option("custom"), 7200s + 10s, false, "jpeg", 7200s},
      {"a location records the time only",
       InvocationParameter::location(*UUID::parse("6F1C7E52-3D57-4E0B-8C2A-6A1A3F0D9B11")), 3 * 3600s, true, "jpeg",
       3 * 3600s},
      {"an application records the time only", InvocationParameter::application("org.gnome.Terminal"), 4 * 3600s,
       true, "jpeg", 4 * 3600s},
      {"no parameter records the time only", std::nullopt, 5 * 3600s, true, "jpeg", 5 * 3600s},
  };
  // All steps use one store, so each starts from what the last one left. The change to jpeg at 10
  // s writes the option but keeps the time at 0 s. The hour is therefore counted from 0 s: 3599 s
  // writes nothing and 3600 s does. Going back to 100 s gives a negative distance, which also
  // writes nothing.
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    store->recordUse(id, step.parameter, kStart + step.after);
    EXPECT_EQ(wrote(), step.writes);
    const auto& preferences = store->preferences();
    ASSERT_TRUE(preferences.lastUsed.contains(id));
    EXPECT_EQ(preferences.lastUsed.at(id), kStart + step.lastUsed);
    EXPECT_EQ(preferences.lastOptions.contains(id) ? std::optional(preferences.lastOptions.at(id)) : std::nullopt,
              step.lastOption);
    // Done after the steps that write nothing too: a skipped write must leave the memory unchanged
    // as well, or it would differ from the document.
    EXPECT_EQ(fx.readDocument(kName).get<ActionPreferences>(), preferences);
  }
}

TEST_F(ActionPreferenceStoreTest, FirstUseWithOtherStillRecordsTheTime) {
  // An action without an earlier time has nothing to measure the hour from, so its first use is
  // written even though "other" itself is not remembered.
  store->recordUse("image.convert", InvocationParameter::option("other"), kStart);
  EXPECT_TRUE(wrote());
  EXPECT_FALSE(store->preferences().lastOptions.contains("image.convert"));
  EXPECT_EQ(store->preferences().lastUsed.at("image.convert"), kStart);
}

TEST_F(ActionPreferenceStoreTest, SettersWriteOnlyWhatChanges) {
  const auto definition = multiChoice();
  store->setBehavior(QuickBehavior::rememberLast(), definition);
  EXPECT_TRUE(wrote());
  // Nothing was stored for this action before, so its selection starts with the options that are
  // on by default, png and jpeg, and the new mode is added.
  EXPECT_EQ(store->preferences().quickSelections.at(definition.id),
            (QuickSelection{{"png", "jpeg"}, std::string("remember")}));
  store->setBehavior(QuickBehavior::rememberLast(), definition);
  EXPECT_FALSE(wrote());

  store->setOption("webp", true, definition);
  EXPECT_TRUE(wrote());
  store->setOption("webp", true, definition);
  EXPECT_FALSE(wrote());
  store->setOption("png", true, plain());  // no multi-choice parameter
  EXPECT_FALSE(wrote());

  // Turning inline off leaves no mode; the enabled options stay.
  store->setCustomActionsInline(false, definition);
  EXPECT_TRUE(wrote());
  EXPECT_EQ(store->preferences().quickSelections.at(definition.id),
            (QuickSelection{{"png", "jpeg", "webp"}, std::nullopt}));
  store->setCustomActionsInline(true, definition);
  EXPECT_TRUE(wrote());
  EXPECT_TRUE(store->preferences().isCustomActionsInline(definition.id));
  EXPECT_EQ(fx.readDocument(kName).get<ActionPreferences>(), store->preferences());
}

TEST_F(ActionPreferenceStoreTest, MissingKeysTakeTheirDefaultsAndLoadingNeverWrites) {
  fx.writeDocument(kName, R"({"lastOptions": {"image.convert": "png"}})");
  // Uses up the change made by writing the document by hand; otherwise the check after loading
  // would report it.
  wrote.watch.changed();
  ActionPreferenceStore loaded(fx.container(), fx.publisher);
  ActionPreferences expected;
  expected.lastOptions["image.convert"] = "png";
  EXPECT_EQ(loaded.preferences(), expected);
  EXPECT_FALSE(wrote());
  // Missing keys are filled with defaults; they do not make a document count as corrupt.
  EXPECT_TRUE(fx.corruptCopies(kName).empty());
}

TEST_F(ActionPreferenceStoreTest, AMissingOrCorruptDocumentIsNotWrittenUntilTheFirstChange) {
  EXPECT_EQ(store->preferences(), ActionPreferences());
  EXPECT_FALSE(std::filesystem::exists(fx.document(kName)));

  // Well-formed JSON with a date that cannot be read: one bad value makes the whole document
  // corrupt, and the store starts with defaults.
  fx.writeDocument(kName, R"({"lastUsed": {"image.convert": "yesterday"}})");
  LogCapture log;
  ActionPreferenceStore recovered(fx.container(), fx.publisher);
  EXPECT_EQ(recovered.preferences(), ActionPreferences());
  EXPECT_EQ(fx.corruptCopies(kName).size(), 1u);
  // The bad document was moved aside, not copied, and no new one takes its place on loading.
  EXPECT_FALSE(std::filesystem::exists(fx.document(kName)));
  // Gives a broadcast that is still on its way time to arrive before the list is checked for being
  // empty.
  fx.settle();
  EXPECT_TRUE(fx.posts.empty());

  recovered.recordUse("file.copyPath", std::nullopt, kStart);
  EXPECT_TRUE(std::filesystem::exists(fx.document(kName)));
  // Writing the new document must leave the copy that was set aside alone and add no other.
  EXPECT_EQ(fx.corruptCopies(kName).size(), 1u);
}

}  // namespace
}  // namespace palvex
