/*
 * Checks how stored choices for menu actions are read, edited and converted to and from JSON. Two
 * small action definitions, one with a multi-choice list and one without, feed tests that each
 * start from fresh preferences where they need any. An action with no entry in quickSelections
 * falls back to the definition's defaults, while a stored entry replaces them even when its list
 * is empty. The quick behavior and the inline flag share one mode string in that entry, so writing
 * one overwrites the other.
 */
#include "palvex/core/catalogue/ActionPreferences.hpp"

#include <gtest/gtest.h>

namespace palvex {
namespace {

using namespace std::chrono_literals;

// The title key is built from o.id because the parameter has already been moved from by then. "a"
// gives the key "quick.a".
QuickOption option(std::string id, bool isDefaultEnabled) {
  QuickOption o;
  o.id = std::move(id);
  o.titleKey = "quick." + o.id;
  o.isDefaultEnabled = isDefaultEnabled;
  return o;
}

// Options a, b, c with a and c enabled by default.
ActionDefinition multiChoiceAction() {
  ActionDefinition definition;
  definition.id = "image.convert";
  // The second list holds "tail", which is on by default yet appears in no expected result below:
  // enabledOptions and the stored lists cover the first list only.
  definition.parameterKind = ParameterKind::quick(
      QuickMultiChoice{{option("a", true), option("b", false), option("c", true)}, {option("tail", true)}, true});
  return definition;
}

// Leaves parameterKind at its default, so this action has no options to list or switch.
ActionDefinition plainAction() {
  ActionDefinition definition;
  definition.id = "file.copyPath";
  return definition;
}

// Keeps the order of the options, so comparisons against the result check order as well as
// membership.
std::vector<std::string> ids(const std::vector<QuickOption>& options) {
  std::vector<std::string> out;
  for (const auto& o : options) out.push_back(o.id);
  return out;
}

TEST(QuickBehavior, ModeTexts) {
  struct Case {
    std::optional<std::string> mode;
    QuickBehavior expected;
  };
  // Matching is exact: a capital letter or a trailing space makes the text unknown, and unknown
  // text falls back to asking every time. Only the first colon separates, so "fixed:a:b" carries
  // the value "a:b", and "fixed:" is still a fixed behavior with an empty value.
  const Case cases[] = {
      {std::nullopt, QuickBehavior::askEveryTime()},
      {"remember", QuickBehavior::rememberLast()},
      {"Remember", QuickBehavior::askEveryTime()},
      {"remember ", QuickBehavior::askEveryTime()},
      {"fixed:webp", QuickBehavior::fixed("webp")},
      {"fixed:", QuickBehavior::fixed("")},
      {"fixed:a:b", QuickBehavior::fixed("a:b")},
      {"Fixed:webp", QuickBehavior::askEveryTime()},
      {"inline", QuickBehavior::askEveryTime()},
      {"", QuickBehavior::askEveryTime()},
  };
  for (const auto& c : cases) EXPECT_EQ(QuickBehavior::fromMode(c.mode), c.expected) << c.mode.value_or("<none>");
  // Each behavior must survive being written as a mode and read back, including a fixed one with
  // an empty value.
  for (const auto& behavior : {QuickBehavior::askEveryTime(), QuickBehavior::rememberLast(), QuickBehavior::fixed(""),
                               QuickBehavior::fixed("png")})
    EXPECT_EQ(QuickBehavior::fromMode(behavior.mode()), behavior);
  // Asking every time is stored as an absent mode, not as a text of its own.
  EXPECT_EQ(QuickBehavior::askEveryTime().mode(), std::nullopt);
  EXPECT_EQ(QuickBehavior::fixed("png").mode(), "fixed:png");
  EXPECT_NE(QuickBehavior::fixed("png"), QuickBehavior::fixed("jpg"));
}

TEST(ActionPreferences, EnabledOptions) {
  const auto definition = multiChoiceAction();
  ActionPreferences preferences;
  // Nothing is stored yet, so the result comes from the default flags of a and c.
  EXPECT_EQ(ids(preferences.enabledOptions(definition)), (std::vector<std::string>{"a", "c"}));
  EXPECT_TRUE(preferences.enabledOptions(plainAction()).empty());

  // Stored order, repeats and unknown identifiers do not matter.
  preferences.quickSelections[definition.id] = {{"c", "zzz", "b", "c"}, std::nullopt};
  // The result walks the definition's a, b, c. The default of a no longer counts, because the
  // stored list does not name it.
  EXPECT_EQ(ids(preferences.enabledOptions(definition)), (std::vector<std::string>{"b", "c"}));

  // Disabling the last option leaves none, not the defaults.
  preferences = {};
  // The first call finds no entry and starts from the defaults {a, c}, leaving {c}; the second
  // leaves {}.
  preferences.setOption("a", false, definition);
  preferences.setOption("c", false, definition);
  EXPECT_TRUE(preferences.enabledOptions(definition).empty());
  // The entry must remain with an empty list. Erasing it would bring a and c back.
  EXPECT_EQ(preferences.quickSelections.at(definition.id), (QuickSelection{{}, std::nullopt}));
}

TEST(ActionPreferences, SetOption) {
  const auto definition = multiChoiceAction();
  ActionPreferences preferences;
  // An action without a multi-choice list gets no entry at all.
  preferences.setOption("x", true, plainAction());
  EXPECT_EQ(preferences, ActionPreferences{});

  // An unknown identifier writes the current list in definition order, without stale entries.
  preferences.quickSelections[definition.id] = {{"c", "stale", "a"}, "fixed:b"};
  preferences.setOption("unknown", true, definition);
  EXPECT_EQ(preferences.quickSelections.at(definition.id), (QuickSelection{{"a", "c"}, "fixed:b"}));

  // Enabling b twice must not store it twice, and it lands between a and c rather than at the end.
  preferences.setOption("b", true, definition);
  preferences.setOption("b", true, definition);
  EXPECT_EQ(preferences.quickSelections.at(definition.id).enabledOptionIDs, (std::vector<std::string>{"a", "b", "c"}));
  // The mode stays even though it names an option that is now off.
  preferences.setOption("b", false, definition);
  EXPECT_EQ(preferences.quickSelections.at(definition.id), (QuickSelection{{"a", "c"}, "fixed:b"}));
}

TEST(ActionPreferences, BehaviorAndInlineShareTheMode) {
  const auto definition = multiChoiceAction();
  ActionPreferences preferences;
  // Reading the behavior of an action with no entry is valid and gives the fallback.
  EXPECT_EQ(preferences.behavior(definition.id), QuickBehavior::askEveryTime());

  // Creating the entry copies the defaults into it. With an empty list, choosing a behavior would
  // also turn every option off.
  preferences.setBehavior(QuickBehavior::rememberLast(), definition);
  EXPECT_EQ(preferences.quickSelections.at(definition.id), (QuickSelection{{"a", "c"}, "remember"}));

  // A stored list stays exactly as stored, unknown identifiers included.
  preferences.quickSelections[definition.id].enabledOptionIDs = {"stale", "b"};
  // Unlike setOption, setBehavior touches only the mode and does not tidy the list.
  preferences.setBehavior(QuickBehavior::fixed("b"), definition);
  EXPECT_EQ(preferences.quickSelections.at(definition.id), (QuickSelection{{"stale", "b"}, "fixed:b"}));
  EXPECT_EQ(preferences.behavior(definition.id), QuickBehavior::fixed("b"));

  // The inline calls take an identifier without a definition, so a new entry has no defaults to
  // copy and starts with an empty list.
  const ActionID entry = "menu.customActions";
  EXPECT_FALSE(preferences.isCustomActionsInline(entry));
  preferences.setCustomActionsInline(true, entry);
  EXPECT_EQ(preferences.quickSelections.at(entry), (QuickSelection{{}, "inline"}));
  EXPECT_TRUE(preferences.isCustomActionsInline(entry));
  // "inline" is not a behavior text, so the same stored mode reads as asking every time.
  EXPECT_EQ(preferences.behavior(entry), QuickBehavior::askEveryTime());
  // Switching inline off clears the mode but keeps the entry.
  preferences.setCustomActionsInline(false, entry);
  EXPECT_EQ(preferences.quickSelections.at(entry), (QuickSelection{{}, std::nullopt}));

  // Setting one replaces the other.
  preferences.setCustomActionsInline(true, definition.id);
  EXPECT_EQ(preferences.quickSelections.at(definition.id), (QuickSelection{{"stale", "b"}, "inline"}));
  preferences.setBehavior(QuickBehavior::rememberLast(), definition);
  EXPECT_FALSE(preferences.isCustomActionsInline(definition.id));
}

TEST(ActionPreferences, RecordingUse) {
  const ActionID id = "file.hash";
  // A fixed time in place of the clock makes the 60-second limit below exact.
  const Date now = Date{} + 1'000'000s;
  ActionPreferences preferences;
  // An action that was never used does not count as recent.
  EXPECT_FALSE(preferences.wasUsedRecently(id, now, 60));
  preferences.recordOption("sha256", id);
  preferences.recordOption("md5", id);
  EXPECT_EQ(preferences.lastOptions.at(id), "md5");

  struct Case {
    Date used;
    bool expected;
  };
  // The limit is inclusive: 60 seconds ago still counts, 61 does not. A use one hour ahead of now
  // also counts, as can happen when the clock is set back.
  for (const auto& c : {Case{now - 60s, true}, Case{now - 61s, false}, Case{now + 3600s, true}, Case{now, true}}) {
    preferences.recordUse(id, c.used);
    EXPECT_EQ(preferences.wasUsedRecently(id, now, 60.0), c.expected);
  }
  // The four recorded uses share one identifier, so each replaces the one before.
  EXPECT_EQ(preferences.lastUsed.size(), 1u);
}

TEST(ActionPreferences, Document) {
  // Every top-level member may be missing. The version then reads as 1, and writing puts all four
  // members back.
  auto empty = parseJson("{}").get<ActionPreferences>();
  EXPECT_EQ(empty, ActionPreferences{});
  EXPECT_EQ(Json(empty), parseJson(R"({"schemaVersion":1,"quickSelections":{},"lastUsed":{},"lastOptions":{}})"));

  // Holds an explicit null mode, an extra member inside an entry and an unknown top-level member,
  // all of which must be accepted.
  const auto document = parseJson(R"({
    "schemaVersion": 2,
    "quickSelections": {
      "image.convert": {"enabledOptionIDs": ["png", "nope"], "mode": "fixed:png"},
      "custom.0F4A6B9E-2C1D-4E7F-8A3B-5C6D7E8F9A0B": {"enabledOptionIDs": [], "mode": null},
      "menu.customActions": {"enabledOptionIDs": [], "mode": "inline", "extra": 1}
    },
    "lastUsed": {"file.hash": "2026-12-16T02:53:01Z"},
    "lastOptions": {"file.hash": "sha256"},
    "unknown": [1, 2]
  })");
  auto preferences = document.get<ActionPreferences>();
  // A version other than 1 is kept as read, neither refused nor reset.
  EXPECT_EQ(preferences.schemaVersion, 2);
  EXPECT_EQ(preferences.quickSelections.at("image.convert"), (QuickSelection{{"png", "nope"}, "fixed:png"}));
  EXPECT_EQ(preferences.quickSelections.at("custom.0F4A6B9E-2C1D-4E7F-8A3B-5C6D7E8F9A0B"),
            (QuickSelection{{}, std::nullopt}));
  EXPECT_EQ(preferences.lastUsed.at("file.hash"), parseISO8601("2026-12-16T02:53:01Z"));

  // Writing leaves out a null mode and drops both unknown members, but keeps an empty
  // enabledOptionIDs, which reading requires.
  const auto written = parseJson(R"({
    "schemaVersion": 2,
    "quickSelections": {
      "image.convert": {"enabledOptionIDs": ["png", "nope"], "mode": "fixed:png"},
      "custom.0F4A6B9E-2C1D-4E7F-8A3B-5C6D7E8F9A0B": {"enabledOptionIDs": []},
      "menu.customActions": {"enabledOptionIDs": [], "mode": "inline"}
    },
    "lastUsed": {"file.hash": "2026-12-16T02:53:01Z"},
    "lastOptions": {"file.hash": "sha256"}
  })");
  EXPECT_EQ(Json(preferences), written);
  EXPECT_EQ(Json(preferences).get<ActionPreferences>(), preferences);

  // Equality compares the stored lists in order, although enabledOptions ignores that order.
  auto reordered = preferences;
  reordered.quickSelections.at("image.convert").enabledOptionIDs = {"nope", "png"};
  EXPECT_NE(reordered, preferences);

  // One wrong type anywhere fails the whole document instead of skipping the bad entry. The
  // section quickSelections may be absent, but an entry inside it must have enabledOptionIDs. The
  // time text fails because it has a space in place of "T" and no zone.
  for (const char* text : {
           "[]",
           R"({"schemaVersion": "1"})",
           R"({"quickSelections": []})",
           R"({"quickSelections": {"a": {"mode": "remember"}}})",
           R"({"quickSelections": {"a": {"enabledOptionIDs": null}}})",
           R"({"quickSelections": {"a": {"enabledOptionIDs": [1]}}})",
           R"({"quickSelections": {"a": {"enabledOptionIDs": [], "mode": 3}}})",
           R"({"quickSelections": {"a": null}})",
           R"({"lastUsed": {"a": "2026-12-16 02:53:01"}})",
           R"({"lastUsed": {"a": 12}})",
           R"({"lastOptions": {"a": 1}})",
           R"({"lastOptions": []})",
       })
    EXPECT_THROW(parseJson(text).get<ActionPreferences>(), DecodingError) << text;
}

}  // namespace
}  // namespace palvex
