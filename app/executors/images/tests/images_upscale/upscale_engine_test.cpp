// The upscaler table: scales and denoise levels per model, defaults, which
// engines count as installed, every command line, and the remembered choice.

#include <gtest/gtest.h>

#include "palvex/core/l10n/L10n.hpp"
#include "palvex/pipeline/upscale/UpscaleEngine.hpp"
#include "palvex/pipeline/upscale/UpscaleOptions.hpp"

namespace palvex {
namespace {

using V = std::vector<int>;
using E = UpscaleEngine;

// Checks the two lookups row by row. Denoise levels can depend on the scale as well as the model:
// "se" offers -1, 0, 1, 2, 3 at scale 2 but only -1, 0, 3 at scale 3, which is why it has two
// rows.
TEST(UpscaleEngineTest, ScalesAndDenoiseLevelsFollowTheTable) {
  struct Case {
    E engine;
    std::string model;
    // Only denoiseLevels receives this; scales() answers for the model as a whole.
    int scale;
    V scales;
    // Compared element by element, so the order of the levels matters as well as their values.
    V levels;
  };
  const std::vector<Case> cases = {
      {E::realesrgan, "realesrgan-x4plus", 4, {2, 4}, {-1}},
      {E::realesrgan, "realesrgan-x4plus-anime", 2, {2, 4}, {-1}},
      {E::realesrgan, "realesr-animevideov3", 3, {2, 3, 4}, {-1}},
      {E::realcugan, "pro", 2, {2, 3}, {-1, 0, 3}},
      {E::realcugan, "se", 2, {2, 3, 4}, {-1, 0, 1, 2, 3}},
      {E::realcugan, "se", 3, {2, 3, 4}, {-1, 0, 3}},
      {E::waifu2x, "anything", 4, {2, 4}, {-1, 0, 1, 2, 3}},
      {E::srmd, "srmd", 3, {2, 3, 4}, {-1, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
  };
  for (const Case& c : cases) {
    // EXPECT_EQ lets the loop go on after a mismatch, so the trace is what tells which row failed.
    SCOPED_TRACE(std::string(rawValue(c.engine)) + " " + c.model + " x" + std::to_string(c.scale));
    EXPECT_EQ(UpscaleEngines::scales(c.engine, c.model), c.scales);
    EXPECT_EQ(UpscaleEngines::denoiseLevels(c.engine, c.model, c.scale), c.levels);
  }
}

TEST(UpscaleEngineTest, NamesKeysAndDefaults) {
  // Must stay a named local: the title expectations below compare with keys and their arguments
  // instead of translated text, and the mode ends with the object's scope.
  L10n::ScopedTestMode keys;
  EXPECT_EQ(upscaleEngineFromRawValue("waifu2x"), E::waifu2x);
  // Raw values are matched with their letter case; a near miss gives no engine instead of a
  // fallback.
  EXPECT_EQ(upscaleEngineFromRawValue("Waifu2x"), std::nullopt);
  EXPECT_EQ(UpscaleEngines::name(E::realesrgan), "Real-ESRGAN");
  EXPECT_EQ(UpscaleEngines::tool(E::srmd), ExternalToolID::srmd);
  EXPECT_EQ(UpscaleEngines::summaryKey(E::realcugan), "upscale.engine.realcugan.summary");
  EXPECT_EQ(UpscaleEngines::modelTitleKey("se"), "upscale.model.se");
  // The same level can be titled differently per engine: 0 has its own key for realcugan, while
  // waifu2x shows it as a numbered level.
  EXPECT_EQ(UpscaleEngines::denoiseTitle(E::realcugan, 0), "upscale.denoise.conservative");
  EXPECT_EQ(UpscaleEngines::denoiseTitle(E::waifu2x, 0), "upscale.denoise.level %lld(0)");
  EXPECT_EQ(UpscaleEngines::denoiseTitle(E::srmd, -1), "upscale.denoise.off");

  struct Case {
    E engine;
    std::string model;
    int scale;
    int denoise;
  };
  for (const Case& c : std::vector<Case>{{E::realesrgan, "realesrgan-x4plus", 2, -1},
                                         {E::realcugan, "pro", 2, 0},
                                         {E::waifu2x, "cunet", 2, 1},
                                         {E::srmd, "srmd", 2, 3}}) {
    SCOPED_TRACE(rawValue(c.engine));
    const UpscaleOptions options = UpscaleEngines::defaultOptions(c.engine);
    EXPECT_EQ(options.model, c.model);
    EXPECT_EQ(options.scale, c.scale);
    EXPECT_EQ(options.denoise, c.denoise);
    EXPECT_FALSE(options.tta || options.compressAfter || options.customModel);
    // The empty list means no custom models are known, so each engine's defaults have to be valid
    // from the built-in table alone.
    EXPECT_TRUE(options.isValid({}));
  }
}

TEST(UpscaleEngineTest, OnlyCompleteRecordsCountAsInstalled) {
  InstalledTools tools;
  // The last field is not empty here, and that alone keeps waifu2x out of the result; srmd below
  // has the same kind of record with an empty list and is counted.
  tools.tools[ExternalToolID::waifu2x] =
      InstalledTool{"/opt/w/waifu2x", std::nullopt, ExternalToolSource::custom, {"models-cunet"}};
  tools.tools[ExternalToolID::srmd] = InstalledTool{"/opt/s/srmd", std::nullopt, ExternalToolSource::custom, {}};
  // A complete record of a tool that is no upscaling engine must not turn up in the list.
  tools.tools[ExternalToolID::pngquant] =
      InstalledTool{"/usr/bin/pngquant", std::nullopt, ExternalToolSource::custom, {}};
  EXPECT_EQ(UpscaleEngines::available(tools), std::vector<E>{E::srmd});
  tools.tools[ExternalToolID::realcugan] = InstalledTool{"/opt/c/rc", std::nullopt, ExternalToolSource::custom, {}};
  // realcugan was recorded last but is listed first, so the result does not follow the order of
  // insertion. The extra parentheses keep the macro from splitting its argument at the comma
  // inside the braces.
  EXPECT_EQ(UpscaleEngines::available(tools), (std::vector<E>{E::realcugan, E::srmd}));
}

TEST(UpscaleEngineTest, CommandLines) {
  // The space checks that a path travels as one argument, with no quoting or escaping.
  const FileURL source = FileURL::path("/p/in put.jpg");
  const FileURL output = FileURL::path("/p/.palvex-tmp-1.png");
  // Built-in model folders are expected next to the executable: "/t/bin/tool" leads to
  // "/t/bin/models-se" for the model "se".
  const FileURL executable = FileURL::path("/t/bin/tool");
  CustomUpscaleModel custom;
  custom.id = "mine";
  custom.model = "weights-x2";
  custom.folder = FileURL::path("/m/Models/mine", true);
  struct Case {
    std::string label;
    UpscaleOptions options;
    // Decides whether the custom record is passed; options.customModel stays unset in every row,
    // so the pointer alone switches the model folder.
    bool withCustom;
    std::vector<std::string> tail;  // after "-i src -o out -s N"
  };
  auto options = [](E engine, std::string model, int scale, int denoise, bool tta) {
    UpscaleOptions o;
    o.engine = engine, o.model = std::move(model), o.scale = scale, o.denoise = denoise, o.tta = tta;
    return o;
  };
  // The meaning of "-n" depends on the engine: realesrgan gets a model name there, the others the
  // denoise level. A custom model therefore changes both "-n" and "-m" for realesrgan, but only
  // "-m" for waifu2x. "-x" comes last and appears only with tta.
  const std::vector<Case> cases = {
      {"realesrgan",
       options(E::realesrgan, "realesrgan-x4plus", 4, -1, false),
       false,
       {"-n", "realesrgan-x4plus", "-m", "/t/bin/models"}},
      {"realcugan tta", options(E::realcugan, "se", 2, 3, true), false, {"-n", "3", "-m", "/t/bin/models-se", "-x"}},
      {"waifu2x", options(E::waifu2x, "cunet", 2, 1, false), false, {"-n", "1", "-m", "/t/bin/models-cunet"}},
      {"srmd", options(E::srmd, "srmd", 3, 10, false), false, {"-n", "10", "-m", "/t/bin/models-srmd"}},
      {"custom realesrgan",
       options(E::realesrgan, "realesrgan-x4plus", 2, -1, false),
       true,
       {"-n", "weights-x2", "-m", "/m/Models/mine"}},
      {"custom waifu2x", options(E::waifu2x, "cunet", 2, 0, true), true, {"-n", "0", "-m", "/m/Models/mine", "-x"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::vector<std::string> expected = {
        "-i", "/p/in put.jpg", "-o", "/p/.palvex-tmp-1.png", "-s", std::to_string(c.options.scale)};
    expected.insert(expected.end(), c.tail.begin(), c.tail.end());
    EXPECT_EQ(UpscaleEngines::arguments(source, output, c.options, executable, c.withCustom ? &custom : nullptr),
              expected);
  }
}

TEST(UpscaleOptionsTest, RememberedValuesAreReadStrictly) {
  // Valid as a whole, yet with two odd spellings: "+4" must read as 4, and "TRUE" must not read as
  // true.
  const std::map<std::string, std::string> good = {{"engine", "realcugan"}, {"model", "se"}, {"scale", "+4"},
                                                   {"denoise", "-1"},       {"tta", "TRUE"}, {"compressAfter", "true"}};
  auto read = UpscaleOptions::fromRemembered(good);
  // ASSERT ends the test here, because the lines below dereference the optional.
  ASSERT_TRUE(read);
  EXPECT_EQ(read->engine, E::realcugan);
  EXPECT_EQ(read->scale, 4);
  EXPECT_EQ(read->denoise, -1);
  // A flag that is not exactly "true" reads as false and does not reject the record, unlike a
  // malformed number.
  EXPECT_FALSE(read->tta);
  EXPECT_TRUE(read->compressAfter);
  EXPECT_FALSE(read->customModel);

  struct Case {
    std::string label;
    std::string key;
    std::optional<std::string> value;  // none: the key is removed
  };
  // Each row spoils one key of the good record, so a refusal can only come from that key.
  for (const Case& c : std::vector<Case>{{"engine case", "engine", "RealCUGAN"},
                                         {"no engine", "engine", std::nullopt},
                                         {"no model", "model", std::nullopt},
                                         {"decimal scale", "scale", "2.0"},
                                         {"empty denoise", "denoise", ""},
                                         {"double sign", "scale", "+-2"},
                                         {"no denoise", "denoise", std::nullopt}}) {
    SCOPED_TRACE(c.label);
    // A fresh copy per row keeps one row's change from leaking into the next.
    auto values = good;
    if (c.value) {
      values[c.key] = *c.value;
    } else {
      values.erase(c.key);
    }
    EXPECT_EQ(UpscaleOptions::fromRemembered(values), std::nullopt);
  }
  EXPECT_EQ(UpscaleOptions::fromRemembered({}), std::nullopt);
}

TEST(UpscaleOptionsTest, RoundTripKeysAndValidity) {
  UpscaleOptions options = UpscaleEngines::defaultOptions(E::waifu2x);
  options.tta = true;
  options.customModel = "anime 2";
  // remembered() and fromRemembered() have to undo each other, with a custom model here and
  // without one below.
  EXPECT_EQ(UpscaleOptions::fromRemembered(options.remembered()), options);
  EXPECT_EQ(options.remembered().at("customModel"), "anime 2");
  EXPECT_EQ(options.modelKey(), "waifu2x/custom:anime 2");
  options.customModel.reset();
  EXPECT_EQ(UpscaleOptions::fromRemembered(options.remembered()), options);
  // An unset custom model is left out of the map altogether, not stored as an empty value.
  EXPECT_EQ(options.remembered().count("customModel"), 0u);
  EXPECT_EQ(options.modelKey(), "waifu2x/cunet");

  CustomUpscaleModel custom;
  custom.id = "anime 2";
  custom.engine = E::realcugan;
  custom.scales = {2, 3};
  custom.denoiseLevels = {-1, 5};
  UpscaleOptions withCustom = UpscaleEngines::defaultOptions(E::realcugan);
  withCustom.customModel = "anime 2";
  // With a custom model set, the built-in model name plays no part in validity.
  withCustom.model = "not looked at";
  // Level 5 is in the custom record's list but not in the table's for realcugan, so validity must
  // come from the record.
  withCustom.denoise = 5;
  EXPECT_TRUE(withCustom.isValid({custom}));
  withCustom.scale = 4;
  EXPECT_FALSE(withCustom.isValid({custom}));
  // Back to a scale the record allows, so that only the engine can cause the next refusal.
  withCustom.scale = 2;
  withCustom.engine = E::waifu2x;  // the id exists, but for another engine
  EXPECT_FALSE(withCustom.isValid({custom}));

  UpscaleOptions builtIn = UpscaleEngines::defaultOptions(E::realcugan);
  EXPECT_TRUE(builtIn.isValid({}));
  builtIn.model = "se";
  builtIn.scale = 3;
  builtIn.denoise = 2;  // se allows level 2 only at scale 2
  EXPECT_FALSE(builtIn.isValid({}));
  builtIn.model = "unknown";
  // Level 0 is one that "se" allows at scale 3, which leaves the unknown model name as the only
  // fault.
  builtIn.denoise = 0;
  EXPECT_FALSE(builtIn.isValid({}));
}

TEST(UpscaleOptionsTest, PerModelSettings) {
  const std::map<std::string, std::map<std::string, std::string>> scopes = {
      {"upscale", {{"scale", "4"}, {"denoise", "0"}}},
      {"upscale.model.realcugan/se", {{"scale", "2"}, {"denoise", "3"}}},
      {"upscale.model.waifu2x/cunet", {{"scale", "x"}, {"denoise", "1"}}},
      {"upscale.model.srmd/srmd", {{"scale", "3"}, {"denoise", "10"}, {"tta", "true"}}},
  };
  const auto settings = UpscaleOptions::modelSettingsFrom(scopes);
  // The part after "upscale.model." becomes the key. The plain "upscale" scope is passed over,
  // "waifu2x/cunet" is dropped for its unreadable scale "x", and a missing tta reads as false.
  EXPECT_EQ(settings, (std::map<std::string, UpscaleModelSettings>{{"realcugan/se", {2, 3, false}},
                                                                   {"srmd/srmd", {3, 10, true}}}));
  // The reverse direction, giving the same three values that the srmd scope above was read from.
  EXPECT_EQ(UpscaleOptions::modelSettingsValues({3, 10, true}),
            (std::map<std::string, std::string>{{"scale", "3"}, {"denoise", "10"}, {"tta", "true"}}));
}

}  // namespace
}  // namespace palvex
