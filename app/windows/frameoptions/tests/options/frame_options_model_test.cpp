// The frame-options model: the typed interval and limit, the projection and
// the status line.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "palvex/core/l10n/L10n.hpp"
#include "palvex/windows/frameoptions/FrameOptionsModel.hpp"

namespace palvex {
namespace {

using Preset = FrameOptionsModel::LimitPreset;

// Checks the model without a window: which fields the defaults produce, what typed values yield as
// status and answer, and when the change callback runs. The first two tests are tables whose rows
// each get a new model, so no row depends on another. The last keeps one model through a series of
// changes and counts the notifications.
TEST(FrameOptionsModelTest, FieldsStartFromTheDefaults) {
  struct Case {
    FrameOptions defaults;
    std::string interval;
    Preset preset;
    std::string custom;
  };
  // 150 is no preset and lands in the custom text, while 0 selects custom with no text. 1e300 is
  // whole but beyond 64 bits, so it keeps its exponent, and infinity leaves the field empty.
  const std::vector<Case> cases = {
      {{5, 100}, "5", Preset::n100, ""},
      {{0.5, 20}, "0.5", Preset::n20, ""},
      {{2.25, 200}, "2.25", Preset::n200, ""},
      {{0.1, 150}, "0.1", Preset::custom, "150"},
      {{5, 0}, "5", Preset::custom, ""},
      {{1e300, 50}, "1e+300", Preset::n50, ""},
      {{std::numeric_limits<double>::infinity(), 50}, "", Preset::n50, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.interval);
    const FrameOptionsModel model(125, c.defaults);
    EXPECT_EQ(model.intervalText(), c.interval);
    EXPECT_EQ(model.limitPreset(), c.preset);
    EXPECT_EQ(model.customLimitText(), c.custom);
  }
}

TEST(FrameOptionsModelTest, TypedValuesTheStatusLineAndTheAnswer) {
  // Makes the status line come out as its key with the arguments in parentheses, so the numbers
  // can be checked without a translation.
  L10n::ScopedTestMode keys;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    std::string name;
    double duration;
    std::string interval;
    Preset preset;
    std::string custom;
    std::string status;
    std::optional<FrameOptions> answer;
  };
  // Projections are the duration divided by the interval: 125 s at 5 s gives 25 frames, 1 s at 0.1
  // s gives 10. Durations that are 0, infinite or NaN project 0 frames and can still be submitted.
  // The cap is tested on both sides, 500 accepted and 501 refused, and a number too large for 64
  // bits counts as invalid, not as over the cap.
  const std::vector<Case> cases = {
      {"defaults", 125, "5", Preset::n100, "", "frames.projected %lld(25)", FrameOptions{5, 100}},
      {"capped", 125, "5", Preset::n20, "", "frames.projected.capped %lld %lld(25, 20)", FrameOptions{5, 20}},
      {"unknown duration", 0, "5", Preset::n20, "", "frames.projected %lld(0)", FrameOptions{5, 20}},
      {"not-finite duration", inf, "5", Preset::n20, "", "frames.projected %lld(0)", FrameOptions{5, 20}},
      {"not-a-number duration", nan, "5", Preset::n20, "", "frames.projected %lld(0)", FrameOptions{5, 20}},
      {"shortest", 1, "0.1", Preset::n200, "", "frames.projected %lld(10)", FrameOptions{0.1, 200}},
      {"too short", 10, "0.09", Preset::n100, "", "frames.invalid", std::nullopt},
      {"empty", 10, "", Preset::n100, "", "frames.invalid", std::nullopt},
      {"decimal comma", 10, "2,5", Preset::n100, "", "frames.invalid", std::nullopt},
      {"letters", 10, "five", Preset::n100, "", "frames.invalid", std::nullopt},
      {"infinity", 10, "inf", Preset::n100, "", "frames.invalid", std::nullopt},
      {"not a number", 10, "nan", Preset::n100, "", "frames.invalid", std::nullopt},
      {"hexadecimal", 10, "0x1p1", Preset::n100, "", "frames.invalid", std::nullopt},
      {"spaces around", 10, " \t2 ", Preset::n100, "", "frames.projected %lld(5)", FrameOptions{2, 100}},
      {"leading plus", 10, "+2", Preset::n100, "", "frames.projected %lld(5)", FrameOptions{2, 100}},
      {"exponent", 100, "1e1", Preset::n100, "", "frames.projected %lld(10)", FrameOptions{10, 100}},
      {"custom at the cap", 10, "1", Preset::custom, "500", "frames.projected %lld(10)", FrameOptions{1, 500}},
      {"custom over the cap", 10, "1", Preset::custom, "501", "frames.tooMany %lld(500)", std::nullopt},
      {"custom with plus", 100, "1", Preset::custom, "+30", "frames.projected.capped %lld %lld(100, 30)",
       FrameOptions{1, 30}},
      {"custom zero", 10, "1", Preset::custom, "0", "frames.invalid", std::nullopt},
      {"custom negative", 10, "1", Preset::custom, "-5", "frames.invalid", std::nullopt},
      {"custom overflowing", 10, "1", Preset::custom, "99999999999999999999", "frames.invalid", std::nullopt},
      {"over the cap beats invalid", 10, "x", Preset::custom, "600", "frames.tooMany %lld(500)", std::nullopt},
      {"a preset ignores the custom text", 10, "1", Preset::n50, "700", "frames.projected %lld(10)",
       FrameOptions{1, 50}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each row starts from the same valid defaults, so a refusal comes from the values set below.
    FrameOptionsModel model(c.duration, {5, 100});
    model.setIntervalText(c.interval);
    model.setCustomLimitText(c.custom);
    // The order of the three setters does not matter, because status and answer are computed from
    // the final fields.
    model.setLimitPreset(c.preset);
    EXPECT_EQ(model.statusText(), c.status);
    // Where no answer is expected this compares with an empty optional, so a status that reports a
    // problem must go with a refusal.
    EXPECT_EQ(model.options(), c.answer);
  }
}

TEST(FrameOptionsModelTest, ACustomTextCountsAgainWhenCustomIsChosenAgain) {
  // 150 is no preset, so the model starts on the custom limit and the text typed next counts at
  // once.
  FrameOptionsModel model(10, {1, 150});
  int changes = 0;
  model.setOnChange([&] { ++changes; });
  // First change: 700 is above the cap of 500.
  model.setCustomLimitText("700");
  EXPECT_TRUE(model.exceedsHardLimit());
  // Second change. The 700 stays in its field but no longer counts.
  model.setLimitPreset(Preset::n50);
  EXPECT_FALSE(model.exceedsHardLimit());
  EXPECT_EQ(model.limit(), 50);
  // Third change: the kept text is over the cap again without being typed anew.
  model.setLimitPreset(Preset::custom);
  EXPECT_TRUE(model.exceedsHardLimit());
  model.setLimitPreset(Preset::custom);  // unchanged: nobody hears of it
  // The interval 1 was shown as "1" from the start, so this is no change either and the count
  // stays at 3.
  model.setIntervalText("1");
  EXPECT_EQ(changes, 3);
}

}  // namespace
}  // namespace palvex
