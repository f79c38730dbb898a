// The user's upscale models: the folder, natural order, and each reason a
// folder is turned down.

#include <gtest/gtest.h>

#include <filesystem>

#include "palvex/core/l10n/L10n.hpp"
#include "palvex/pipeline/upscale/CustomUpscaleModels.hpp"
#include "palvex/testing/TestEnvironment.hpp"

namespace fs = std::filesystem;

namespace palvex {
namespace {

using testing::writeFile;

// A test lays out model folders with the model helper and reads them back with load, which returns
// usable models and problems in two separate lists. Each test has a new home, so nothing carries
// over from one to the next.
class CustomUpscaleModelsTest : public ::testing::Test {
 protected:
  L10n::ScopedTestMode keys;
  testing::ScopedHome home;
  // Only the path is set here, and the folder is not created. The member has to stay below home,
  // because members are initialised in the order of declaration and this one reads dataHome.
  fs::path root = home.dataHome() / "Palvex" / "Models";

  // Weight files hold a single "w", so load is expected to go by their names and not to judge
  // their content.
  void model(const std::string& folder, const std::string& manifest, const std::vector<std::string>& files) {
    fs::create_directories(root / folder);
    writeFile(root / folder / "model.json", manifest);
    for (const auto& file : files) writeFile(root / folder / file, "w");
  }
  CustomUpscaleModels::Listing load() { return CustomUpscaleModels::load(FileURL::path(root.string(), true)); }
};

TEST_F(CustomUpscaleModelsTest, TheRootIsInTheDataHomeAndAMissingOneIsEmpty) {
  EXPECT_EQ(CustomUpscaleModels::defaultRoot().path(), root.string());
  // No test step has created the root, and a missing root counts as no models, not as a problem.
  const auto listing = load();
  EXPECT_TRUE(listing.models.empty());
  EXPECT_TRUE(listing.problems.empty());
}

TEST_F(CustomUpscaleModelsTest, ModelsComeInNaturalOrderAndOtherEntriesAreIgnored) {
  // Scales are given unsorted and with a duplicate, and come back as 2, 3. The engine is spelled
  // in mixed case to show that case doesn't matter there.
  const std::string manifest = R"({"engine": "RealCUGAN", "scales": [3, 2, 3]})";
  model("Anime 10", manifest, {"a.param", "b.bin"});
  model("anime 2", manifest, {"x.param", "y.bin"});
  // This folder would be a valid model but for the leading dot in its name.
  model(".hidden", manifest, {"x.param", "y.bin"});
  // A folder without model.json is passed over silently. It belongs to something else and is not
  // reported as a broken model.
  fs::create_directories(root / "whisper");
  writeFile(root / "whisper" / "ggml-base.bin", "w");
  writeFile(root / "notes.txt", "plain file");
  fs::create_directories(root / "empty");

  const auto listing = load();
  EXPECT_TRUE(listing.problems.empty());
  // Natural order compares without case and takes 2 before 10. Plain byte order would put "Anime
  // 10" first, for its capital as well as for its digit.
  ASSERT_EQ(listing.models.size(), 2u);
  const CustomUpscaleModel& first = listing.models[0];
  EXPECT_EQ(first.id, "anime 2");
  EXPECT_EQ(listing.models[1].id, "Anime 10");
  // The manifest gives neither a name nor a model, so both fall back to the folder name.
  EXPECT_EQ(first.name, "anime 2");
  EXPECT_EQ(first.model, "anime 2");
  EXPECT_EQ(first.engine, UpscaleEngine::realcugan);
  EXPECT_EQ(first.scales, (std::vector<int>{2, 3}));
  // Without a "denoise" entry the levels are those of the engine, here three for realcugan.
  EXPECT_EQ(first.denoiseLevels, (std::vector<int>{-1, 0, 3}));
  EXPECT_EQ(first.folder.path(), (root / "anime 2").string());
}

TEST_F(CustomUpscaleModelsTest, ManifestFieldsAndDefaults) {
  // Spaces around the name and the model are trimmed, a null "denoise" counts as absent, and the
  // unknown key "extra" does no harm.
  model("esr", R"({"name": "  Sharp  ", "engine": "realesrgan", "model": " net ", "scales": [4, 2],
                   "denoise": null, "extra": 1})",
        {"net.param", "net.bin"});
  // A name made of blanks alone falls back to the folder name, and the denoise levels 5, -1, 5 are
  // sorted and freed of the duplicate to give -1, 5.
  model("srmd", R"({"name": "   ", "engine": "srmd", "scales": [2], "denoise": [5, -1, 5]})", {"s.param", "s.bin"});
  const auto listing = load();
  ASSERT_EQ(listing.models.size(), 2u);
  EXPECT_EQ(listing.models[0].name, "Sharp");
  EXPECT_EQ(listing.models[0].model, "net");
  EXPECT_EQ(listing.models[0].denoiseLevels, std::vector<int>{-1});
  EXPECT_EQ(listing.models[1].name, "srmd");
  EXPECT_EQ(listing.models[1].denoiseLevels, (std::vector<int>{-1, 5}));
}

TEST_F(CustomUpscaleModelsTest, EachProblemNamesItsFolder) {
  // One folder to create and the reason expected for it. The folder names start with a, b, c and
  // so on, so the natural order of the problems is the order of the table.
  struct Case {
    std::string folder;
    std::string manifest;
    std::vector<std::string> files;
    std::string reason;
  };
  const std::vector<std::string> weights = {"m.param", "m.bin"};
  // A "scales" entry that is absent or of the wrong type makes the manifest bad, while a list that
  // is empty or holds a value out of range is a scale problem. One bad value is enough: [0, 2] is
  // refused although 2 is fine. An ending in capitals, as in "a.BIN", doesn't count as a weight
  // file.
  const std::vector<Case> cases = {
      {"a broken", "{not json", weights, "tools.customModels.problem.badManifest"},
      {"b scales text", R"({"engine": "srmd", "scales": "2"})", weights, "tools.customModels.problem.badManifest"},
      {"c no scales", R"({"engine": "srmd"})", weights, "tools.customModels.problem.badManifest"},
      {"d name number", R"({"engine": "srmd", "scales": [2], "name": 3})", weights,
       "tools.customModels.problem.badManifest"},
      {"e engine", R"({"engine": "esrgan", "scales": [2]})", weights, "tools.customModels.problem.badEngine"},
      {"f empty scales", R"({"engine": "srmd", "scales": []})", weights, "tools.customModels.problem.badScales"},
      {"g scale 0", R"({"engine": "srmd", "scales": [0, 2]})", weights, "tools.customModels.problem.badScales"},
      {"h scale 9", R"({"engine": "srmd", "scales": [9]})", weights, "tools.customModels.problem.badScales"},
      {"i no model", R"({"engine": "realesrgan", "scales": [2]})", weights,
       "tools.customModels.problem.missingWeights"},
      {"j one half",
       R"({"engine": "realesrgan", "model": "m", "scales": [2]})",
       {"m.param"},
       "tools.customModels.problem.missingWeights"},
      {"k no bin",
       R"({"engine": "waifu2x", "scales": [2]})",
       {"a.param", "a.BIN"},
       "tools.customModels.problem.missingWeights"},
      // A stem that climbs out of the folder names no weight file of it.
      {"l outside", R"({"engine": "realesrgan", "model": "../z/m", "scales": [2]})", weights,
       "tools.customModels.problem.missingWeights"},
  };
  for (const Case& c : cases) model(c.folder, c.manifest, c.files);
  // The files that "../z/m" points to do exist, so case l can only fail because its stem leaves
  // the folder. The folder z has no model.json and is therefore not a problem itself.
  fs::create_directories(root / "z");
  writeFile(root / "z" / "m.param", "w");
  writeFile(root / "z" / "m.bin", "w");
  // One good folder after all the broken ones shows that a problem doesn't end the loading.
  model("m good", R"({"engine": "waifu2x", "scales": [2]})", {"one.param", "two.bin"});

  const auto listing = load();
  // The sizes must match before the loop, which indexes both lists with the same i.
  ASSERT_EQ(listing.problems.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].folder);
    EXPECT_EQ(listing.problems[i], (CustomUpscaleModelProblem{cases[i].folder, cases[i].reason}));
  }
  ASSERT_EQ(listing.models.size(), 1u);
  EXPECT_EQ(listing.models[0].id, "m good");
  EXPECT_EQ(listing.models[0].denoiseLevels, (std::vector<int>{-1, 0, 1, 2, 3}));
}

}  // namespace
}  // namespace palvex
