// The upscale action against fake upscalers: shell scripts that check their
// arguments, record them, print a percentage and write the picture scaled by
// "-s" with vips.

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "PictureFixtures.hpp"
#include "palvex/core/catalogue/BuiltInActions.hpp"
#include "palvex/core/l10n/L10n.hpp"
#include "palvex/executors/images/ImageUpscaleExecutor.hpp"
#include "palvex/pipeline/ExecutionError.hpp"
#include "palvex/stores/ParameterMemory.hpp"
#include "palvex/support/Cancellation.hpp"
#include "palvex/testing/ExecutorDoubles.hpp"
#include "palvex/testing/TestEnvironment.hpp"

namespace fs = std::filesystem;

namespace palvex {
namespace {

using testing::readFile;
using testing::writeFile;

// Answers the upscale-options prompt with `answer` and records what it was given.
class UpscalePanels final : public HostPanels {
 public:
  // Left empty, it stands for a window closed without a choice, which the executor turns into a
  // cancelled request.
  std::optional<UpscaleOptions> answer;
  int asked = 0;
  // These four keep the arguments of the latest call, so after two runs they describe the second
  // window.
  std::vector<UpscaleEngine> engines;
  UpscaleOptions defaults;
  std::vector<CustomUpscaleModel> customModels;
  std::map<std::string, UpscaleModelSettings> modelSettings;

  bool confirm(const std::string&, const std::string&, const std::string&, bool, std::stop_token) override {
    return false;
  }
  std::optional<UpscaleOptions> promptUpscaleOptions(const std::vector<UpscaleEngine>& offered,
                                                     const UpscaleOptions& start,
                                                     const std::vector<CustomUpscaleModel>& custom,
                                                     const std::map<std::string, UpscaleModelSettings>& settings,
                                                     std::stop_token) override {
    ++asked;
    // The arguments are recorded before the answer is returned, so a test can check what the
    // window was offered even when it answers nothing.
    engines = offered, defaults = start, customModels = custom, modelSettings = settings;
    return answer;
  }
};

// The fake's checks: "-i SRC -o OUT -s N -n X -m FOLDER [-x]", the folder present.
constexpr const char* kCheckArguments = R"(printf '%s|' "$@" >> "$(dirname "$0")/calls"; echo >> "$(dirname "$0")/calls"
if [ "$1" != -i ] || [ "$3" != -o ] || [ "$5" != -s ] || [ "$7" != -n ] || [ "$9" != -m ]; then
  echo "unexpected arguments" >&2; exit 64; fi
if [ $# -ne 10 ] && ! { [ $# -eq 11 ] && [ "${11}" = -x ]; }; then echo "unexpected count" >&2; exit 64; fi
[ -d "${10}" ] || { echo "no model folder" >&2; exit 65; }
)";

// SetUp makes the folders and a choice of options, context installs a fake tool and the recording
// panels, run sends pictures through a new executor, and calls reads back what the tool was
// started with. Tests change the public members between these steps to set up their own case.
class ImageUpscaleExecutorTest : public ::testing::Test {
 protected:
  testing::ScopedHome home;
  // The fake tool and its "calls" record live here, away from work, because several tests compare
  // the complete list of names in work.
  fs::path toolFolder = home.home() / "tools" / "realesrgan";
  fs::path work = home.home() / "work";
  fs::path modelsRoot = home.dataHome() / "Palvex" / "Models";
  testing::TestContext doubles;
  // Context puts these panels in place of those from the doubles, which have no upscale window.
  std::shared_ptr<UpscalePanels> panels = std::make_shared<UpscalePanels>();
  // Each context shares this memory, so a choice made in one run is there for the next. A test
  // that wants a clean start replaces the pointer before it calls context.
  std::shared_ptr<ParameterMemory> memory = std::make_shared<ParameterMemory>();
  // Run builds its executor from this member on each call, so a test can change a value, such as
  // the timeout, just before running.
  ImageUpscaleExecutor::Options options{FileURL::path(modelsRoot.string(), true), 1800, {}};

  void SetUp() override {
    // The script exits with 65 if the folder after "-m" doesn't exist, so the default fake needs
    // this one.
    fs::create_directories(toolFolder / "models");
    fs::create_directories(work);
    // The photo preset with its scale set to 2: a 16 by 12 picture becomes 32 by 24.
    UpscaleOptions chosen = UpscaleOptions::photo4();
    chosen.scale = 2;
    panels->answer = chosen;
  }

  // A fake upscaler; `body` runs after the argument checks.
  InstalledTool fakeTool(
      const std::string& body = "echo '45.5%'\necho 'loading' >&2\nexec /usr/bin/vips resize \"$2\" \"$4\" \"$6\"") {
    // In the default body "$2" is the source, "$4" the output and "$6" the scale. The percentage
    // goes to standard output and a line of noise to standard error, as the executor has to cope
    // with both.
    const fs::path path = toolFolder / "realesrgan-ncnn-vulkan";
    // Each call rewrites the same script, whatever engine it is registered for, so the latest call
    // decides what every registered tool does. As context installs the default body, a test with a
    // body of its own must call fakeTool after context. The argument checks come first, so a wrong
    // command line exits with 64 before the body runs.
    writeFile(path, std::string("#!/bin/sh\n") + kCheckArguments + body + "\n");
    // A newly written file has no execute permission, and without it the tool couldn't be started.
    fs::permissions(path, fs::perms::owner_all);
    return InstalledTool{path.string(), std::nullopt, ExternalToolSource::custom, {}};
  }

  ExecutionContext context(ConflictPolicy conflicts = ConflictPolicy::keepBoth,
                           OutputPolicy output = OutputPolicy::keepBoth) {
    ExecutionContext context = doubles.context(conflicts, output);
    context.panels = panels;
    context.memory = memory;
    // Real-ESRGAN is the engine a test gets by default. Tests for other engines clear or extend
    // this map afterwards.
    context.tools.tools[ExternalToolID::realesrgan] = fakeTool();
    return context;
  }

  static ActionRequest request(const std::vector<fs::path>& files) {
    std::vector<FileURL> urls;
    for (const auto& file : files) urls.push_back(FileURL::path(file.string()));
    ActionRequest request;
    request.id = UUID::random();
    request.actionID = BuiltInActions::imageUpscale().id;
    request.context = PalvexContext::files(urls, FileKind::image, SelectionMode::multiple);
    return request;
  }

  // The default token can't report a stop; the test of a stop passes its own.
  ActionOutcome run(const std::vector<fs::path>& files, const ExecutionContext& context, std::stop_token stop = {}) {
    return ImageUpscaleExecutor(options).execute(request(files), context, stop);
  }

  // One entry per start of the tool, with "|" after each argument. An entry therefore ends in "|",
  // and the checks with ends_with rely on that.
  std::vector<std::string> calls() const {
    std::vector<std::string> lines;
    // The script creates the file on its first start, so a missing file means that no tool ran.
    std::string all = fs::exists(toolFolder / "calls") ? readFile(toolFolder / "calls") : "";
    // Takes the text up to each line break and moves on behind it: "x|\ny|\n" gives "x|" and "y|".
    // The loop ends when no further line break is found.
    for (std::size_t start = 0, end; (end = all.find('\n', start)) != std::string::npos; start = end + 1) {
      lines.push_back(all.substr(start, end - start));
    }
    return lines;
  }

  fs::path picture(const std::string& name, int width = 16, int height = 12) {
    testing::PictureSpec spec;
    spec.width = width;
    spec.height = height;
    testing::writePicture(work / name, spec);
    return work / name;
  }
};

TEST_F(ImageUpscaleExecutorTest, UpscalesEachPictureBesideItsSourceAndRemembersTheChoice) {
  const fs::path a = picture("a.jpg", 16, 12);
  const fs::path b = picture("b.png", 10, 8);
  const std::string aBytes = readFile(a);
  // The same context serves both runs of this test, so the second window can see what the first
  // one left in memory.
  const ExecutionContext ctx = context();

  const ActionOutcome outcome = run({a, b}, ctx);

  // The window opened with Real-ESRGAN's photo preset: nothing was remembered.
  EXPECT_EQ(panels->asked, 1);
  // Only engines with an installed tool are offered.
  EXPECT_EQ(panels->engines, std::vector<UpscaleEngine>{UpscaleEngine::realesrgan});
  EXPECT_EQ(panels->defaults, UpscaleOptions::photo4());

  // Both sides are doubled, 16 by 12 to 32 by 24 and 10 by 8 to 20 by 16, and the JPEG source
  // gives a PNG as well.
  for (const auto& [name, width, height] : {std::tuple{"a (2x).png", 32, 24}, std::tuple{"b (2x).png", 20, 16}}) {
    SCOPED_TRACE(name);
    const auto loaded = testing::loadPicture(work / name);
    EXPECT_EQ(loaded.loader, "pngload");
    EXPECT_EQ(loaded.width, width);
    EXPECT_EQ(loaded.height, height);
  }
  EXPECT_EQ(readFile(a), aBytes);
  EXPECT_TRUE(testing::scratchItems(work).empty());

  const std::string models = (toolFolder / "models").string();
  const auto recorded = calls();
  ASSERT_EQ(recorded.size(), 2u);
  // The tool isn't given the final name. It writes to a hidden temporary file in the source's
  // folder, and the finished picture gets its name afterwards.
  EXPECT_TRUE(recorded[0].starts_with("-i|" + a.string() + "|-o|" + work.string() + "/.palvex-tmp-"));
  // The list ends with the models folder, so no "-x" was passed, in line with the "tta" value
  // "false" remembered below.
  EXPECT_TRUE(recorded[0].ends_with(".png|-s|2|-n|realesrgan-x4plus|-m|" + models + "|"));

  EXPECT_EQ(outcome.result.succeeded, (std::vector<FileURL>{FileURL::path(a.string()), FileURL::path(b.string())}));
  EXPECT_EQ(outcome.result.outputURLs, (std::vector<FileURL>{FileURL::path((work / "a (2x).png").string()),
                                                             FileURL::path((work / "b (2x).png").string())}));
  EXPECT_EQ(outcome.feedback, ActionFeedback::success("feedback.imagesUpscaled", 2, "Real-ESRGAN · 2x"));
  EXPECT_EQ(doubles.progress, (std::vector<std::pair<std::int64_t, std::int64_t>>{{1, 2}, {2, 2}}));
  // The tool prints "45.5%" once for each picture, which arrives as the fraction 0.455.
  EXPECT_EQ(doubles.itemProgress, (std::vector<double>{0.455, 0.455}));
  // Two pictures, but a single reveal.
  EXPECT_EQ(doubles.workspace->calls().size(), 1u);

  // The choice is stored twice: as a whole for the next window, and as scale, denoise and tta
  // under the chosen model, so that each model keeps its own settings.
  EXPECT_EQ(memory->values("upscale"), panels->answer->remembered());
  EXPECT_EQ(memory->values("upscale.model.realesrgan/realesrgan-x4plus"),
            (ParameterValues{{"scale", "2"}, {"denoise", "-1"}, {"tta", "false"}}));

  // The next window opens with that choice and its per-model settings.
  run({b}, ctx);
  // On the first run the defaults were the photo preset; now they are the remembered choice with
  // scale 2.
  EXPECT_EQ(panels->defaults, *panels->answer);
  EXPECT_EQ(panels->modelSettings.at("realesrgan/realesrgan-x4plus"), (UpscaleModelSettings{2, -1, false}));
  // "b (2x).png" is there from the first run, so keepBoth numbers this one.
  EXPECT_TRUE(fs::exists(work / "b (2x) 2.png"));
}

TEST_F(ImageUpscaleExecutorTest, WithoutAnUpscalerNoWindowOpens) {
  L10n::ScopedTestMode keys;
  ExecutionContext ctx = context();
  // Context has just installed a tool, so the map has to be emptied after that call.
  ctx.tools.tools.clear();
  const auto error = testing::errorOf([&] { run({picture("a.png")}, ctx); });
  EXPECT_EQ(error, ExecutionError::toolFailed("Real-ESRGAN", "tools.error.missing"));
  // The missing tool is noticed before the user is asked for options that couldn't be used.
  EXPECT_EQ(panels->asked, 0);
}

TEST_F(ImageUpscaleExecutorTest, AWindowThatAnswersNothingCancelsAndRemembersNothing) {
  ExecutionContext ctx = context();
  ctx.panels = doubles.panels;  // the scripted panels have no upscale window
  const fs::path a = picture("a.png");
  EXPECT_EQ(testing::errorOf([&] { run({a}, ctx); }), ExecutionError::cancelled());
  // The search by prefix covers the whole choice and the per-model settings, which share the
  // beginning "upscale".
  EXPECT_TRUE(memory->scopes("upscale").empty());
  EXPECT_TRUE(calls().empty());
}

TEST_F(ImageUpscaleExecutorTest, TheWindowOpensWithUsableDefaults) {
  // A complete custom model for srmd, so that a remembered choice of "mine" can be honoured.
  fs::create_directories(modelsRoot / "mine");
  writeFile(modelsRoot / "mine" / "model.json", R"({"engine": "srmd", "scales": [2]})");
  writeFile(modelsRoot / "mine" / "w.param", "w");
  writeFile(modelsRoot / "mine" / "w.bin", "w");
  UpscaleOptions realcugan = UpscaleEngines::defaultOptions(UpscaleEngine::realcugan);
  UpscaleOptions srmdCustom = UpscaleEngines::defaultOptions(UpscaleEngine::srmd);
  srmdCustom.customModel = "mine";
  // The same choice as srmdCustom, but naming a folder that doesn't exist.
  UpscaleOptions goneCustom = srmdCustom;
  goneCustom.customModel = "gone";
  UpscaleOptions srmd3 = UpscaleEngines::defaultOptions(UpscaleEngine::srmd);
  srmd3.scale = 3;

  // What memory holds before the window opens, and the options it should open with. A remembered
  // choice survives only if its engine is installed and its custom model, if it names one, is
  // still there.
  struct Case {
    std::string label;
    std::optional<UpscaleOptions> remembered;
    UpscaleOptions expected;
  };
  const UpscaleOptions srmdDefaults = UpscaleEngines::defaultOptions(UpscaleEngine::srmd);
  for (const Case& c : std::vector<Case>{{"nothing remembered, photo preset not installed", std::nullopt, srmdDefaults},
                                         {"engine no longer installed", realcugan, srmdDefaults},
                                         {"custom model gone", goneCustom, srmdDefaults},
                                         {"custom model present", srmdCustom, srmdCustom},
                                         {"valid built-in choice", srmd3, srmd3}}) {
    SCOPED_TRACE(c.label);
    // Replaced before context is called, because context copies the pointer. Otherwise a case
    // would still see the choice of the one before.
    memory = std::make_shared<ParameterMemory>();
    if (c.remembered) memory->remember(c.remembered->remembered(), "upscale");
    ExecutionContext ctx = context();
    // Just srmd stays installed, which rules out the photo preset and the remembered realcugan, so
    // both cases fall back to the srmd defaults.
    ctx.tools.tools.clear();
    ctx.tools.tools[ExternalToolID::srmd] = fakeTool();
    // With no answer the run stops at the window, after the panels have recorded the defaults and
    // before any tool starts.
    panels->answer.reset();
    EXPECT_EQ(testing::errorOf([&] { run({picture("a.png")}, ctx); }), ExecutionError::cancelled());
    EXPECT_EQ(panels->defaults, c.expected);
    EXPECT_EQ(panels->customModels.size(), 1u);
  }
}

TEST_F(ImageUpscaleExecutorTest, CustomModelsComeInNaturalOrderAndRunFromTheirFolder) {
  // "anime 10" is created first, so finding "anime 2" first in the window is due to sorting.
  for (const std::string folder : {"anime 10", "anime 2"}) {
    fs::create_directories(modelsRoot / folder);
    // substr(6) cuts off "anime " and leaves the number, so the folder "anime 2" gets the display
    // name "Anime 2". The raw string is closed and reopened around it.
    writeFile(modelsRoot / folder / "model.json", R"({"name": "Anime )" + folder.substr(6) +
                                                      R"(", "engine": "realesrgan", "model": "net", "scales": [2]})");
    writeFile(modelsRoot / folder / "net.param", "w");
    writeFile(modelsRoot / folder / "net.bin", "w");
  }
  UpscaleOptions chosen = UpscaleOptions::photo4();
  chosen.scale = 2;
  chosen.customModel = "anime 2";
  panels->answer = chosen;
  const fs::path a = picture("a.png");
  const ActionOutcome outcome = run({a}, context());

  ASSERT_EQ(panels->customModels.size(), 2u);
  EXPECT_EQ(panels->customModels[0].id, "anime 2");
  EXPECT_EQ(panels->customModels[1].id, "anime 10");
  ASSERT_EQ(calls().size(), 1u);
  // "-n" carries the model stem from the manifest and "-m" the custom folder, not the "models"
  // folder beside the tool.
  EXPECT_TRUE(calls()[0].ends_with("|-s|2|-n|net|-m|" + (modelsRoot / "anime 2").string() + "|"));
  // The notice shows the manifest's display name where a built-in model shows the engine.
  EXPECT_EQ(outcome.feedback, ActionFeedback::success("feedback.imagesUpscaled", 1, "Anime 2 · 2x"));
  // Custom models are stored under "custom:" and their id, which keeps them apart from a built-in
  // model of the same name.
  EXPECT_FALSE(memory->values("upscale.model.realesrgan/custom:anime 2").empty());

  // A custom model of another engine is not there for this one; the choice is
  // remembered all the same.
  L10n::ScopedTestMode keys;
  // The choice still names "anime 2", which is a realesrgan model, so waifu2x finds no custom
  // model of that id.
  chosen.engine = UpscaleEngine::waifu2x;
  chosen.denoise = 0;
  panels->answer = chosen;
  ExecutionContext ctx = context();
  ctx.tools.tools[ExternalToolID::waifu2x] = fakeTool();
  EXPECT_EQ(testing::errorOf([&] { run({a}, ctx); }),
            ExecutionError::toolFailed("waifu2x", "upscale.customModel.missing"));
  // The choice is stored before the model is looked up, so it is there although the run failed.
  EXPECT_EQ(memory->values("upscale").at("engine"), "waifu2x");
}

TEST_F(ImageUpscaleExecutorTest, AFailingToolFailsOnlyItsFile) {
  struct Case {
    std::string label;
    std::string body;
    std::string detail;  // the failure's detail, in test mode
  };
  // Success is not judged by the exit code alone: a tool that exits with 0 but writes nothing, or
  // writes text, fails as well. For an ordinary failure the tool's own message is the detail,
  // while a missing library or graphics device gives installation advice. In the "no Vulkan
  // device" case the telling line is not the last one.
  const std::vector<Case> cases = {
      {"exits 0 without output", "exit 0", ""},
      {"fails", "echo 'model load failed' >&2; exit 3", "model load failed"},
      {"writes no picture", "echo text > \"$4\"", "upscale.error.notPNG"},
      // No Vulkan loader, no driver, no OpenMP: the advice, not the last line.
      {"no Vulkan loader",
       "echo 'realesrgan-ncnn-vulkan: error while loading shared libraries: libvulkan.so.1: cannot open shared "
       "object file: No such file or directory' >&2; exit 127",
       "upscale.error.noVulkan %@(sudo apt install libvulkan1 mesa-vulkan-drivers libgomp1)"},
      {"no Vulkan device", "echo 'vkCreateInstance failed -9' >&2; echo 'invalid gpu device' >&2; exit 255",
       "upscale.error.noVulkan %@(sudo apt install libvulkan1 mesa-vulkan-drivers libgomp1)"},
      {"no OpenMP", "echo 'error while loading shared libraries: libgomp.so.1: cannot open' >&2; exit 127",
       "upscale.error.noVulkan %@(sudo apt install libvulkan1 mesa-vulkan-drivers libgomp1)"},
  };
  L10n::ScopedTestMode keys;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const fs::path a = picture("a.png");
    const std::string bytes = readFile(a);
    // Overwrite is the mode in which a failure could cost the source, so the checks below show
    // that it keeps its bytes.
    ExecutionContext ctx = context(ConflictPolicy::keepBoth, OutputPolicy::overwrite);
    ctx.tools.tools[ExternalToolID::realesrgan] = fakeTool(c.body);
    const ActionOutcome outcome = run({a}, ctx);
    ASSERT_EQ(outcome.result.failures.size(), 1u);
    EXPECT_TRUE(outcome.result.failures[0].reason.starts_with("error.toolFailed %@ %@(Real-ESRGAN, "));
    // For the first case the table names no detail, and the check of the beginning above has to
    // do.
    if (!c.detail.empty()) {
      EXPECT_NE(outcome.result.failures[0].reason.find(c.detail), std::string::npos);
    }
    EXPECT_EQ(outcome.feedback, ActionFeedback::error(outcome.result.failures[0].reason));
    EXPECT_EQ(readFile(a), bytes);
    // Neither an output nor a temporary file is left, also not from the case where the tool did
    // write something.
    EXPECT_EQ(testing::namesIn(work), std::set<std::string>{"a.png"});
  }
}

TEST_F(ImageUpscaleExecutorTest, ABadPictureInTheMiddleGivesAPartialNotice) {
  const fs::path a = picture("a.png");
  // The name says JPEG but the content is no picture. It stands between two good files to show
  // that the one after it is still upscaled.
  writeFile(work / "b.jpg", "random bytes, not a JPEG");
  const fs::path c = picture("c.png");
  const ActionOutcome outcome = run({a, work / "b.jpg", c}, context());
  EXPECT_EQ(outcome.result.succeeded.size(), 2u);
  EXPECT_EQ(outcome.result.outputURLs.size(), 2u);
  ASSERT_EQ(outcome.result.failures.size(), 1u);
  EXPECT_EQ(outcome.result.failures[0].url, FileURL::path((work / "b.jpg").string()));
  // Two succeeded and one failed; the detail about engine and scale stays in a partial notice.
  EXPECT_EQ(outcome.feedback, ActionFeedback::partial("feedback.imagesUpscaled", 2, 1, "Real-ESRGAN · 2x"));
  // The failed file counts as a finished step too.
  EXPECT_EQ(doubles.progress.size(), 3u);
  EXPECT_TRUE(testing::scratchItems(work).empty());
}

TEST_F(ImageUpscaleExecutorTest, ANameThatIsNotUTF8KeepsItsBytes) {
  // A hex escape runs on over further hex digits; the dot ends it here, and the space does so in
  // the output name below.
  const fs::path source = picture("caf\xe9.png");
  const ActionOutcome outcome = run({source}, context());
  EXPECT_TRUE(outcome.result.failures.empty());
  EXPECT_EQ(testing::loadPicture(work / "caf\xe9 (2x).png").width, 32);
}

TEST_F(ImageUpscaleExecutorTest, OverwriteReplacesPNGSourcesOnlyThroughTheTrash) {
  // The ending in capitals must still count as PNG.
  const fs::path png = picture("P.PNG", 16, 12);
  const fs::path jpg = picture("c.jpg", 16, 12);
  const std::string jpgBytes = readFile(jpg);
  const ActionOutcome outcome = run({png, jpg}, context(ConflictPolicy::keepBoth, OutputPolicy::overwrite));

  // There is no "P (2x).png", because the PNG was replaced under its own name. The JPEG kept its
  // place and got a PNG beside it.
  EXPECT_EQ(testing::namesIn(work), (std::set<std::string>{"P.PNG", "c.jpg", "c (2x).png"}));
  EXPECT_EQ(testing::loadPicture(png).width, 32);
  EXPECT_EQ(readFile(jpg), jpgBytes);
  EXPECT_EQ(testing::namesIn(home.dataHome() / "Trash" / "files"), std::set<std::string>{"P.PNG"});
  // The widths tell the two files apart: 16 in the Trash is the original, 32 in the work folder
  // the result.
  EXPECT_EQ(testing::loadPicture(home.dataHome() / "Trash" / "files" / "P.PNG").width, 16);
  EXPECT_EQ(outcome.result.outputURLs,
            (std::vector<FileURL>{FileURL::path(png.string()), FileURL::path((work / "c (2x).png").string())}));
  // Test mode is off here, so the last part of the detail is looked up and not written out as a
  // key.
  EXPECT_EQ(outcome.feedback,
            ActionFeedback::success("feedback.imagesUpscaled", 2,
                                    "Real-ESRGAN · 2x · " + L10n::string("feedback.detail.overwritten")));
}

TEST_F(ImageUpscaleExecutorTest, TakenNamesFollowTheConflictAnswers) {
  const fs::path a = picture("a.png");
  const fs::path b = picture("b.png");
  // Both output names are taken by text files, whose content "old" shows later whether they were
  // touched.
  writeFile(work / "a (2x).png", "old");
  writeFile(work / "b (2x).png", "old");
  doubles.conflicts =
      std::make_shared<testing::ScriptedConflictPrompt>(std::vector<ConflictAnswer>{{ConflictDecision::skip, true}});
  // When each file is skipped nothing is left to do, and this action ends as cancelled.
  EXPECT_EQ(testing::errorOf([&] { run({a, b}, context(ConflictPolicy::ask)); }), ExecutionError::cancelled());
  EXPECT_EQ(doubles.conflicts->asked, std::vector<std::string>{"a (2x).png 1"});
  EXPECT_EQ(readFile(work / "a (2x).png"), "old");
  // Conflicts are settled before the tool is started, so a skipped file costs no upscaling.
  EXPECT_TRUE(calls().empty());

  // What a tool writes replaces a taken name only once it is a picture.
  ExecutionContext replacing = context(ConflictPolicy::replace);
  // Set after context, which would otherwise write the default script over it.
  replacing.tools.tools[ExternalToolID::realesrgan] = fakeTool("echo text > \"$4\"");
  EXPECT_EQ(run({a}, replacing).result.failures.size(), 1u);
  EXPECT_EQ(readFile(work / "a (2x).png"), "old");

  // This call of context puts the default script back, so the tool now writes a real picture and
  // the replacement goes through.
  const ActionOutcome replaced = run({a}, context(ConflictPolicy::replace));
  EXPECT_EQ(testing::loadPicture(work / "a (2x).png").width, 32);
  EXPECT_EQ(replaced.result.outputURLs, std::vector<FileURL>{FileURL::path((work / "a (2x).png").string())});
}

TEST_F(ImageUpscaleExecutorTest, AStopEndsTheRunningToolAndLeavesNothing) {
  const fs::path a = picture("a.png");
  const fs::path b = picture("b.png");
  ExecutionContext ctx = context(ConflictPolicy::keepBoth, OutputPolicy::overwrite);
  // With exec the sleep takes over the shell's process, so ending the tool ends the sleep. Without
  // it, the sleep would be a separate child process.
  ctx.tools.tools[ExternalToolID::realesrgan] = fakeTool("echo '45.5%'; exec sleep 600");
  std::stop_source stop;
  // The stop comes from the progress callback, which fires once the tool has printed its
  // percentage. The tool is therefore certain to be running at that moment.
  ctx.reportItemProgress = [&](double) { stop.request_stop(); };
  EXPECT_THROW(run({a, b}, ctx, stop.get_token()), CancellationError);
  // One start only: b.png is never handed to the tool.
  EXPECT_EQ(calls().size(), 1u);
  EXPECT_EQ(testing::namesIn(work), (std::set<std::string>{"a.png", "b.png"}));
  // The picture that was interrupted is not counted as finished.
  EXPECT_TRUE(doubles.progress.empty());
}

TEST_F(ImageUpscaleExecutorTest, AToolThatHangsTimesOut) {
  L10n::ScopedTestMode keys;
  // The fake sleeps for 600 seconds, so the limit of 0.2 is what ends it. The value must be set
  // before run, which passes the options to the executor.
  options.timeout = 0.2;
  ExecutionContext ctx = context();
  ctx.tools.tools[ExternalToolID::realesrgan] = fakeTool("exec sleep 600");
  const ActionOutcome outcome = run({picture("a.png")}, ctx);
  // A timeout is the failure of one file and is returned in the outcome, whereas a stop throws and
  // ends the whole request.
  ASSERT_EQ(outcome.result.failures.size(), 1u);
  EXPECT_EQ(outcome.result.failures[0].reason,
            ExecutionError::toolFailed("Real-ESRGAN", "customAction.error.timeout").errorDescription());
}

TEST_F(ImageUpscaleExecutorTest, RecompressionKeepsOnlyASmallerFile) {
  const fs::path big = picture("big.png", 64, 48);
  const fs::path tiny = picture("tiny.png", 2, 2);
  struct Case {
    std::string label;
    std::string written;  // what the compressor writes; empty: it reports no tool
    bool replaced;
  };
  // The 2 by 2 picture is shorter than up.png and takes its place. The other text is a 64 by 48
  // picture with 4096 bytes added, longer than the file it would replace, so it is dropped.
  for (const Case& c : std::vector<Case>{{"smaller", readFile(tiny), true},
                                         {"larger", readFile(big) + std::string(4096, 'x'), false}}) {
    SCOPED_TRACE(c.label);
    const fs::path file = picture("up.png", 64, 48);
    const std::string before = readFile(file);
    // The compressor is passed in as a function. It writes its result to the scratch path and
    // returns true, and compress then decides by size whether that file replaces the picture.
    ImageUpscaleExecutor::compress(FileURL::path(file.string()), {},
                                   [&](const FileURL&, const FileURL& scratch, const InstalledTools&, std::stop_token) {
                                     writeFile(scratch.path(), c.written);
                                     return true;
                                   });
    // The comparison is by bytes, so a picture that is kept must not have been rewritten either.
    EXPECT_EQ(readFile(file), c.replaced ? c.written : before);
    EXPECT_TRUE(testing::scratchItems(work).empty());
  }

  // Without a compressor the image service re-encodes; the result is a PNG of the same size either way.
  const fs::path file = picture("service.png", 64, 48);
  // The last pair of braces is an empty function, which stands for having no compressor.
  ImageUpscaleExecutor::compress(FileURL::path(file.string()), {}, {});
  EXPECT_EQ(testing::loadPicture(file).width, 64);
  EXPECT_TRUE(testing::scratchItems(work).empty());
}

}  // namespace
}  // namespace palvex
