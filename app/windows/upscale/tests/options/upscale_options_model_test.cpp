// The upscale choice's consistency rules: opening, nearest values, engine
// and model switches with remembered settings, custom models.

#include <gtest/gtest.h>

#include "palvex/windows/upscale/UpscaleOptionsModel.hpp"

namespace palvex {
namespace {

using E = UpscaleEngine;
// With these four installed no engine counts as missing.
const std::vector<UpscaleEngine> all{E::realesrgan, E::realcugan, E::waifu2x, E::srmd};

// TTA and compress-after keep the values a new UpscaleOptions has; tests that need another TTA set
// it afterwards.
UpscaleOptions choice(E engine, std::string model, int scale, int denoise, std::optional<std::string> custom = {}) {
  UpscaleOptions options;
  options.engine = engine;
  options.model = std::move(model);
  options.scale = scale;
  options.denoise = denoise;
  options.customModel = std::move(custom);
  return options;
}

// The lists given here are what the model under test fits scale and level against while this
// custom model is selected, in place of the engine's own lists.
CustomUpscaleModel custom(std::string id, E engine, std::vector<int> scales, std::vector<int> levels) {
  CustomUpscaleModel model;
  model.id = id;
  model.name = "My " + id;
  model.engine = engine;
  model.model = id;
  model.scales = std::move(scales);
  model.denoiseLevels = std::move(levels);
  model.folder = FileURL::path("/models/" + id, true);
  return model;
}

// Apart from ties, the rows check that the list order does not win over distance: for 2 in {-1, 0,
// 3} the distances are 3, 2 and 1, so the last entry is taken.
TEST(UpscaleOptionsModel, NearestTakesTheEarlierEntryOnATieAndNeverReadsAnEmptyList) {
  struct Case {
    int value;
    std::vector<int> values;
    int expected;
  };
  // The lowest int is written as a subtraction because 2147483648 does not fit an int literal. In
  // that row the distances are 4294967295 and 2147483645, and the first would overflow plain int
  // arithmetic.
  const Case cases[] = {
      {3, {2, 4}, 2}, {8, {2, 3, 4}, 4}, {1, {-1, 0, 3}, 0}, {2, {-1, 0, 3}, 3},
      {5, {}, 5},     {-7, {-1}, -1},    {2147483647, {-2147483647 - 1, 2}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(UpscaleOptionsModel::nearest(c.value, c.values), c.expected);
  }
}

TEST(UpscaleOptionsModel, OpeningKeepsValidDefaultsAndFitsTheRest) {
  const std::vector<CustomUpscaleModel> customs{custom("anime", E::realcugan, {2}, {-1, 0})};
  struct Case {
    const char* name;
    std::vector<E> engines;
    UpscaleOptions defaults;
    UpscaleOptions expected;
    bool canSubmit;
  };
  // In the row with the kept custom model, "pro" stays as the built-in name beneath it, while
  // scale 3 falls to 2, the one scale "anime" offers, and level 3 to 0, the nearer of -1 and 0.
  // The unknown built-in name is replaced first, and then scale 3 and level 5 are fitted to the
  // new model.
  const Case cases[] = {
      {"valid defaults open unchanged", all, choice(E::realcugan, "se", 3, 0), choice(E::realcugan, "se", 3, 0), true},
      {"engine not offered: the first offered, clamped", {E::waifu2x}, choice(E::realesrgan, "realesrgan-x4plus", 4, -1),
       choice(E::waifu2x, "cunet", 4, -1), true},
      {"no engine: the defaults' engine stays", {}, choice(E::srmd, "srmd", 3, 3), choice(E::srmd, "srmd", 3, 3), false},
      {"custom model of another engine is cleared", all, choice(E::waifu2x, "cunet", 2, 1, "anime"),
       choice(E::waifu2x, "cunet", 2, 1), true},
      {"unknown custom model is cleared", all, choice(E::realcugan, "pro", 2, 0, "gone"),
       choice(E::realcugan, "pro", 2, 0), true},
      {"custom model of its engine is kept and fitted", all, choice(E::realcugan, "pro", 3, 3, "anime"),
       choice(E::realcugan, "pro", 2, 0, "anime"), true},
      {"unknown built-in model becomes the first", all, choice(E::realesrgan, "nope", 3, 5),
       choice(E::realesrgan, "realesrgan-x4plus", 2, -1), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // This entry differs from the first row's defaults in scale, level and TTA, so that row would
    // fail if the constructor applied remembered settings.
    const std::map<std::string, UpscaleModelSettings> remembered{{"realcugan/se", {2, 2, true}}};
    UpscaleOptionsModel model(c.engines, c.defaults, customs, remembered);
    EXPECT_EQ(model.options(), c.expected);
    EXPECT_EQ(model.canSubmit(), c.canSubmit);
    // The catalogue holds four engines, so a shorter installed list means that some are missing.
    EXPECT_EQ(model.hasMissingEngines(), c.engines.size() < 4);
  }
}

TEST(UpscaleOptionsModel, ChoicesReactAndRecallTheSettingsLastUsed) {
  const std::vector<CustomUpscaleModel> customs{custom("sharp", E::realesrgan, {3, 4}, {-1}),
                                                custom("soft", E::waifu2x, {2}, {0, 1})};
  // Keys join the engine with the built-in model name, or with the custom model's whole selection
  // tag. The starting model has no entry, so rows that stay on it keep TTA off.
  const std::map<std::string, UpscaleModelSettings> remembered{
      {"waifu2x/cunet", {3, 2, true}},               // scale 3 is no longer offered: clamped to 2
      {"realesrgan/custom:sharp", {4, -1, true}},    //
      {"realcugan/pro", {3, 3, false}},              //
  };
  // The expected TTA is a field of its own because choice() takes none; the loop writes it into
  // the expected options.
  struct Case {
    const char* name;
    std::function<void(UpscaleOptionsModel&)> act;
    UpscaleOptions expected;
    bool tta;
  };
  // TTA outlives the model that brought it: "sharp" turns it on from memory, and the built-in
  // model chosen next has no entry to turn it off. In the row without recall, level 2 is valid at
  // scale 2 but not at scale 3 and moves to 3. "soft" belongs to waifu2x, so it is stored, cleared
  // again by clamp, and the starting choice remains.
  const Case cases[] = {
      {"another engine: defaults, then remembered (clamped)", [](auto& m) { m.setEngine(E::waifu2x); },
       choice(E::waifu2x, "cunet", 2, 2), true},
      {"another engine without memory: its defaults", [](auto& m) { m.setEngine(E::srmd); },
       choice(E::srmd, "srmd", 2, 3), false},
      {"the engine in place changes nothing", [](auto& m) { m.setEngine(E::realesrgan); },
       choice(E::realesrgan, "realesrgan-x4plus", 4, -1), false},
      {"a scale not offered goes to the nearest", [](auto& m) { m.setScale(3); },
       choice(E::realesrgan, "realesrgan-x4plus", 2, -1), false},
      {"a model with memory", [](auto& m) { m.setEngine(E::realcugan); m.setModelSelection("pro"); },
       choice(E::realcugan, "pro", 3, 3), false},
      {"scale change moves the denoise level without recall",
       [](auto& m) { m.setEngine(E::realcugan); m.setModelSelection("se"); m.setScale(2); m.setDenoise(2); m.setScale(3); },
       choice(E::realcugan, "se", 3, 3), false},
      {"custom model: fitted, then remembered", [](auto& m) { m.setModelSelection("custom:sharp"); },
       choice(E::realesrgan, "realesrgan-x4plus", 4, -1, "sharp"), true},
      {"built-in again clears the custom model",
       [](auto& m) { m.setModelSelection("custom:sharp"); m.setModelSelection("realesr-animevideov3"); },
       choice(E::realesrgan, "realesr-animevideov3", 4, -1), true},
      {"a custom model of another engine is not taken", [](auto& m) { m.setModelSelection("custom:soft"); },
       choice(E::realesrgan, "realesrgan-x4plus", 4, -1), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new model for each row, so no row sees what an earlier one changed.
    UpscaleOptionsModel model(all, choice(E::realesrgan, "realesrgan-x4plus", 4, -1), customs, remembered);
    c.act(model);
    UpscaleOptions expected = c.expected;
    expected.tta = c.tta;
    EXPECT_EQ(model.options(), expected);
    EXPECT_TRUE(model.canSubmit());
  }
}

TEST(UpscaleOptionsModel, TellsItsObserverOnlyOfChanges) {
  UpscaleOptionsModel model(all, choice(E::realesrgan, "realesrgan-x4plus", 4, -1), {}, {});
  int changes = 0;
  model.setOnChange([&] { ++changes; });
  // This call and the next two ask for what is already in place: the same engine, the same scale
  // and TTA off.
  model.setEngine(E::realesrgan);
  model.setScale(4);
  model.setTta(false);
  EXPECT_EQ(changes, 0);
  model.setCompressAfter(true);
  EXPECT_EQ(changes, 1);
  model.setEngine(E::waifu2x);  // several fields at once: one notice
  EXPECT_EQ(changes, 2);
  // Adopting another engine's defaults leaves this switch as the user set it.
  EXPECT_TRUE(model.compressAfter());
}

TEST(UpscaleOptionsModel, DerivedListsAndSelection) {
  const std::vector<CustomUpscaleModel> customs{custom("mine", E::srmd, {2, 4}, {-1, 5})};
  UpscaleOptionsModel model(all, choice(E::srmd, "srmd", 2, 3), {}, {});
  // srmd has one built-in model; the custom model added below raises the count to two.
  EXPECT_TRUE(model.hasSingleModel());
  EXPECT_TRUE(model.hasDenoise());
  UpscaleOptionsModel withCustom(all, choice(E::srmd, "srmd", 2, 3), customs, {});
  EXPECT_FALSE(withCustom.hasSingleModel());
  withCustom.setModelSelection("custom:mine");
  EXPECT_EQ(withCustom.modelSelection(), "custom:mine");
  // The built-in name is kept while a custom model is selected, so the tag and the name differ
  // here.
  EXPECT_EQ(withCustom.model(), "srmd");
  EXPECT_EQ(withCustom.scales(), (std::vector<int>{2, 4}));
  EXPECT_EQ(withCustom.denoise(), 5);  // 3 is nearer to 5 than to -1
  // This model offers no choice of level; a level list needs at least two entries to count as a
  // denoise choice.
  UpscaleOptionsModel realesrgan(all, choice(E::realesrgan, "realesrgan-x4plus", 4, -1), {}, {});
  EXPECT_FALSE(realesrgan.hasDenoise());
}

}  // namespace
}  // namespace palvex
