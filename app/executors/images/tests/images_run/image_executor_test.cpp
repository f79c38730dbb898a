// One request of the picture actions end to end on real files: outputs read
// back, conflicts (keep both, replace, apply to all, skip), overwrite through
// the Trash and back, a conversion to the source's own format, bad inputs
// failing alone, cancellation between pictures, and the notice.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stop_token>
#include <system_error>
#include <thread>

#include "PictureFixtures.hpp"
#include "helpers/PictureToolFakes.hpp"
#include "palvex/core/l10n/L10n.hpp"
#include "palvex/executors/images/ImageExecutor.hpp"
#include "palvex/executors/images/ImageToolCompressor.hpp"
#include "palvex/media/ImageService.hpp"
#include "palvex/pipeline/ExecutionError.hpp"
#include "palvex/support/AppGroup.hpp"
#include "palvex/support/Cancellation.hpp"
#include "palvex/testing/ExecutorDoubles.hpp"
#include "palvex/testing/ScratchDrive.hpp"
#include "palvex/testing/TestEnvironment.hpp"

namespace fs = std::filesystem;

namespace palvex {
namespace {

using Kind = ImageExecutor::Kind;
using testing::pictureRequest;
using testing::readBytes;

FileURL url(const fs::path& path) { return FileURL::path(path.string()); }

std::vector<FileURL> urls(const std::vector<fs::path>& paths) {
  std::vector<FileURL> result;
  for (const auto& path : paths) result.push_back(url(path));
  return result;
}

// Gives each test its own folders with one JPEG and one PNG in them. Members are initialised in
// the order they are declared, so dir has to stay before the paths built from it, and scratch
// before tmpdir. Pointing TMPDIR at a folder of the test's own makes forgotten temporary files
// visible to expectNothingLeft.
class ImageExecutorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(pictures);
    fs::create_directories(scratch);
    testing::writePicture(jpeg);
    testing::writePicture(png);
  }

  // The Trash of the doubles is replaced by one that moves into a folder, so tests can count and
  // read what was thrown away. Tests that change a double, such as the conflict prompt, do so
  // before they call this.
  ExecutionContext context(ConflictPolicy conflicts = ConflictPolicy::keepBoth,
                           OutputPolicy output = OutputPolicy::keepBoth) {
    ExecutionContext result = doubles.context(conflicts, output);
    result.trash = testing::trashInto(trash);
    return result;
  }

  // Each call builds a new executor, so what one run leaves for the next is only what lies on disk
  // and in the doubles.
  ActionOutcome run(Kind kind, const std::vector<fs::path>& files, std::optional<std::string> word,
                    const ExecutionContext& context, std::stop_token stop = {}) {
    const ImageExecutor executor(ActionID("image.test"), kind);
    return executor.execute(pictureRequest("image.test", files, std::move(word)), context, stop);
  }

  // Looks in both places where unfinished work could remain: beside the pictures and in the
  // temporary folder.
  void expectNothingLeft() {
    EXPECT_TRUE(testing::scratchItems(pictures).empty());
    EXPECT_TRUE(testing::entries(scratch).empty());
  }

  L10n::ScopedTestMode keys;
  testing::TempDir dir;
  fs::path pictures = dir / "pictures";
  fs::path trash = dir / "trash";
  fs::path scratch = dir / "tmp";
  testing::ScopedEnv tmpdir{"TMPDIR", scratch.string()};
  testing::TestContext doubles;
  fs::path jpeg = pictures / "photo.jpeg";
  fs::path png = pictures / "icon.png";
};

TEST_F(ImageExecutorTest, EachOperationWritesItsPictureBesideTheSource) {
  struct Case {
    Kind kind;
    std::string word;
    fs::path source;
    std::string output;
    std::string mime;
    int width, height;
  };
  // The fixtures measure 64 by 48. Half size gives 32 by 24 and a quarter turn swaps the sides to
  // 48 by 64, while the other operations keep the measurements. A source named ".jpeg" gets a
  // ".jpg" output.
  const std::vector<Case> cases = {
      {Kind::resize, "p50", jpeg, "photo (image.suffix.resized).jpg", "image/jpeg", 32, 24},
      {Kind::rotate, "left", png, "icon (image.suffix.rotated).png", "image/png", 48, 64},
      {Kind::convert, "jpeg", png, "icon.jpg", "image/jpeg", 64, 48},
      {Kind::strip, "", jpeg, "photo (image.suffix.clean).jpg", "image/jpeg", 64, 48},
      {Kind::compress, "q60", jpeg, "photo (image.suffix.compressed).jpg", "image/jpeg", 64, 48},
  };
  // The bytes of both sources in one string, compared again after all the runs to show that none
  // of them wrote to a source.
  const std::string sourceBytes = readBytes(jpeg) + readBytes(png);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.output);
    const auto outcome = run(c.kind, {c.source}, c.word, context());
    const fs::path output = pictures / c.output;
    EXPECT_EQ(outcome.result.succeeded, urls({c.source}));
    EXPECT_EQ(outcome.result.outputURLs, urls({output}));
    const auto info = ImageService::info(url(output));
    EXPECT_EQ(info.format, c.mime);
    EXPECT_EQ(info.pixelSize, (ImageInfo::Size{double(c.width), double(c.height)}));
  }
  EXPECT_EQ(readBytes(jpeg) + readBytes(png), sourceBytes);
  // Each run reveals its output once, which makes one workspace call per case.
  EXPECT_EQ(doubles.workspace->calls().size(), cases.size());
  expectNothingLeft();
}

TEST_F(ImageExecutorTest, ATurnedPhotoIsWrittenUpright) {
  const fs::path turned = pictures / "turned.jpg";
  testing::PictureSpec spec;
  // Orientation 6 means the stored pixels need a quarter turn to be seen upright, so a picture
  // stored as 64 by 48 has to come out as 48 by 64.
  spec.orientation = 6;
  testing::writePicture(turned, spec);
  ExecutionContext ctx = context();
  // Whichever JPEG tool is chosen, the result must be upright: the tools
  // would keep the stored pixels sideways.
  for (ExternalToolID tool : {ExternalToolID::jpegoptim, ExternalToolID::mozjpeg}) {
    SCOPED_TRACE(std::string(rawValue(tool)));
    ctx.tools = testing::realTools({tool});
    const auto outcome = run(Kind::compress, {turned}, std::nullopt, ctx);
    ASSERT_EQ(outcome.result.outputURLs.size(), 1u);
    const auto picture = testing::loadPicture(outcome.result.outputURLs[0].path());
    EXPECT_EQ(picture.width, 48);
    EXPECT_EQ(picture.height, 64);
    // Either no orientation tag at all or the value for upright is right; anything else would turn
    // the already turned pixels once more.
    EXPECT_TRUE(picture.orientation == 0 || picture.orientation == 1);
    ASSERT_TRUE(outcome.feedback && outcome.feedback->asSuccess());
    // A search backwards from position 0 can match only at the start, so this is a prefix test.
    // The prefix shows that the system's own encoder did the work although a tool was on offer.
    EXPECT_EQ(outcome.feedback->asSuccess()->detail.value_or("").rfind("feedback.detail.system", 0), 0u);
  }
}

// The plain output name "icon.png" belongs to the source itself. Each policy therefore has to move
// on to a numbered name, and as every round leaves its file behind, the three rounds end at 2, 3
// and 4.
TEST_F(ImageExecutorTest, ConvertingToTheSourcesOwnFormatNeverWritesOverIt) {
  const std::string before = readBytes(png);
  for (ConflictPolicy policy : {ConflictPolicy::keepBoth, ConflictPolicy::replace, ConflictPolicy::ask}) {
    SCOPED_TRACE(static_cast<int>(policy));
    const auto outcome = run(Kind::convert, {png}, "png", context(policy));
    ASSERT_EQ(outcome.result.outputURLs.size(), 1u);
    EXPECT_EQ(outcome.result.outputURLs[0].lastPathComponent().rfind("icon ", 0), 0u);
    EXPECT_EQ(readBytes(png), before);
  }
  EXPECT_TRUE(fs::exists(pictures / "icon 2.png"));
  EXPECT_TRUE(fs::exists(pictures / "icon 3.png"));
  EXPECT_TRUE(fs::exists(pictures / "icon 4.png"));
  // Even the policy that asks puts no question here: replacing the source is not a choice it
  // offers for a conversion.
  EXPECT_TRUE(doubles.conflicts->asked.empty());
  EXPECT_TRUE(doubles.panels->asked().empty());
}

TEST_F(ImageExecutorTest, ConflictsFollowThePolicyAndTheAnswers) {
  const fs::path first = pictures / "photo (image.suffix.compressed).jpg";
  run(Kind::compress, {jpeg}, std::nullopt, context());
  // The second run finds the plain name taken by the first and moves on to " 2".
  run(Kind::compress, {jpeg}, std::nullopt, context());
  EXPECT_TRUE(fs::exists(first));
  EXPECT_TRUE(fs::exists(pictures / "photo (image.suffix.compressed) 2.jpg"));

  // Replace writes over the taken name and nothing else.
  testing::writeBytes(first, "old");
  run(Kind::compress, {jpeg}, std::nullopt, context(ConflictPolicy::replace));
  EXPECT_NE(readBytes(first), "old");
  // A third name would mean that the replacing run had kept both files after all.
  EXPECT_FALSE(fs::exists(pictures / "photo (image.suffix.compressed) 3.jpg"));

  // Ask: skip for all at the first conflict answers the second too.
  const fs::path other = pictures / "other.jpg";
  testing::writePicture(other);
  run(Kind::compress, {other}, std::nullopt, context());
  // The script holds one answer, and its true extends the skip to the rest of the batch. Both
  // inputs have a taken output name, so a single recorded question proves that the second was
  // settled without asking.
  doubles.conflicts = std::make_shared<testing::ScriptedConflictPrompt>(
      std::vector<ConflictAnswer>{{ConflictDecision::skip, true}});
  const auto skipped = run(Kind::compress, {jpeg, other}, std::nullopt, context(ConflictPolicy::ask));
  EXPECT_EQ(doubles.conflicts->asked.size(), 1u);
  EXPECT_TRUE(skipped.result.succeeded.empty());
  EXPECT_TRUE(skipped.result.failures.empty());
  // Skipped pictures are neither successes nor failures, so the notice is a success with a count
  // of 0.
  EXPECT_EQ(skipped.feedback, ActionFeedback::success("feedback.imagesCompressed", 0, std::nullopt));
  // The four calls come from the two keep-both runs, the replacing run and the run that prepared
  // the output of other.jpg.
  EXPECT_TRUE(doubles.workspace->calls().size() == 4u);  // nothing revealed for the skipped run

  // Cancel ends the request.
  doubles.conflicts = std::make_shared<testing::ScriptedConflictPrompt>(
      std::vector<ConflictAnswer>{{ConflictDecision::cancel, false}});
  EXPECT_EQ(testing::errorOf([&] { run(Kind::compress, {jpeg}, std::nullopt, context(ConflictPolicy::ask)); }),
            ExecutionError::cancelled());
  // The picture at which the user cancelled is still reported as done, so progress reaches 1 of 1
  // before the error leaves.
  EXPECT_EQ(doubles.progress.back(), (std::pair<std::int64_t, std::int64_t>{1, 1}));
}

TEST_F(ImageExecutorTest, OverwriteReplacesSourcesThroughTheTrash) {
  const fs::path second = pictures / "second.jpg";
  const fs::path webp = pictures / "pic.webp";
  testing::writePicture(second);
  testing::writePicture(webp);
  const std::string before = readBytes(jpeg);
  // No WebP is written again as WebP by a rotation, so the third input cannot be replaced in place
  // even in overwrite mode.
  const auto outcome =
      run(Kind::rotate, {jpeg, second, webp}, "half", context(ConflictPolicy::keepBoth, OutputPolicy::overwrite));
  // JPEGs in place under their own names; the WebP's output is a PNG beside it.
  EXPECT_EQ(outcome.result.outputURLs, urls({jpeg, second, pictures / "pic (image.suffix.rotated).png"}));
  EXPECT_NE(readBytes(jpeg), before);
  // Only the two replaced JPEGs are in the Trash; the WebP keeps its place because its result has
  // a name of its own.
  EXPECT_EQ(testing::entries(trash).size(), 2u);
  EXPECT_TRUE(fs::exists(webp));
  // The count covers all three pictures, while the detail speaks of the overwritten ones.
  EXPECT_EQ(outcome.feedback, ActionFeedback::success("feedback.imagesRotated", 3, "feedback.detail.overwritten"));
  expectNothingLeft();
}

// "Remove Metadata" over a link to a photo in overwrite mode: the photo the
// link leads to loses its GPS position and goes to the Trash as itself; the
// link stays a link to it.
TEST_F(ImageExecutorTest, AnOverwriteThroughALinkReachesThePhotoAndKeepsTheLink) {
  // The photo lies outside the folder of the link, so the test can tell a change at the target
  // from a change at the link.
  const fs::path photo = dir / "camera" / "holiday.jpg";
  fs::create_directories(photo.parent_path());
  testing::PictureSpec spec;
  spec.gps = true;
  testing::writePicture(photo, spec);
  // Makes sure the position is there to begin with; without it the later check for its absence
  // would pass on a picture that had none.
  ASSERT_TRUE(testing::loadPicture(photo).hasGPS);
  const std::string before = readBytes(photo);
  const fs::path link = pictures / "holiday.jpg";
  fs::create_symlink(photo, link);

  const auto outcome = run(Kind::strip, {link}, std::nullopt, context(ConflictPolicy::keepBoth, OutputPolicy::overwrite));
  EXPECT_TRUE(outcome.result.failures.empty());
  EXPECT_TRUE(fs::is_symlink(link));
  // Being a link is not enough: it must also still lead to the same path, since a replaced target
  // could have left it pointing elsewhere.
  EXPECT_EQ(fs::read_symlink(link), photo);
  EXPECT_FALSE(testing::loadPicture(photo).hasGPS);
  const auto trashed = testing::entries(trash);
  ASSERT_EQ(trashed.size(), 1u);
  EXPECT_TRUE(trashed.front().ends_with("-holiday.jpg")) << trashed.front();
  // Comparing the bytes shows that the original photo went to the Trash, and not the link or the
  // finished picture.
  EXPECT_EQ(readBytes(trash / trashed.front()), before);
  // Leftovers are searched for in the photo's folder as well as in the link's.
  EXPECT_TRUE(testing::scratchItems(photo.parent_path()).empty());
  expectNothingLeft();
}

TEST_F(ImageExecutorTest, AFailedReplacementBringsTheSourceBack) {
  const std::string before = readBytes(jpeg);
  ExecutionContext ctx = context(ConflictPolicy::keepBoth, OutputPolicy::overwrite);
  // The finished picture has taken the source's name when the Trash refuses
  // the source: the two swap back.
  ctx.trash = [&](const FileURL& item, const FileURL& recordedAs) -> std::optional<FileURL> {
    // The item handed over lies at its present path, but is to be recorded under the name the user
    // knows.
    EXPECT_EQ(recordedAs, url(jpeg));
    // By now the item must hold the original bytes; were the finished picture passed instead, the
    // swap would have gone the wrong way.
    EXPECT_EQ(readBytes(item.path()), before);
    throw std::system_error(std::make_error_code(std::errc::read_only_file_system), "trash");
  };
  const auto outcome = run(Kind::strip, {jpeg}, std::nullopt, ctx);
  // The refusal stays a failure of this one picture and does not escape from the run.
  EXPECT_EQ(outcome.result.failures.size(), 1u);
  EXPECT_EQ(readBytes(jpeg), before);
  EXPECT_TRUE(testing::entries(trash).empty());
  expectNothingLeft();
}

// A compressed picture takes its source's place only once the set-aside
// source is recorded: when the program's own folder is on a full drive, the
// picture fails with the reason, and the source stays as it was, with no
// hidden item left beside it and nothing in the Trash.
TEST_F(ImageExecutorTest, AnOverwriteThatCannotBeRecordedFailsAndLeavesTheSource) {
  testing::ScopedHome home;
  testing::ScratchDrive drive;
  // The test needs a drive it can fill up, and is skipped with the reason where none can be
  // mounted.
  if (!drive.mounted()) GTEST_SKIP() << "no drive of its own: " << drive.reason();
  const fs::path state = fs::path(AppGroup::containerURL().path()) / "state";
  fs::create_directories(state.parent_path());
  // The program's state folder becomes a link to the small drive. It has to be in place before the
  // run, so that writing the record meets the full drive while the pictures' folder still has
  // room.
  fs::create_directory_symlink(drive.path(), state);
  drive.fill("filler");
  const std::string before = readBytes(jpeg);
  ExecutionContext ctx = context(ConflictPolicy::keepBoth, OutputPolicy::overwrite);
  ctx.tools = testing::realTools({ExternalToolID::jpegoptim});
  const auto outcome = run(Kind::compress, {jpeg}, std::nullopt, ctx);
  EXPECT_TRUE(outcome.result.succeeded.empty());
  ASSERT_EQ(outcome.result.failures.size(), 1u);
  // The message is nested: the outer text names the picture, the middle one says the trouble lies
  // in the program's own folder, and the inner one gives the cause, lack of space.
  EXPECT_EQ(outcome.result.failures[0].reason,
            "error.image %@ %@(photo.jpeg, file.problem.ownFolder %@(file.problem.noSpace))");
  EXPECT_EQ(readBytes(jpeg), before);
  EXPECT_TRUE(testing::entries(trash).empty());
  EXPECT_TRUE(testing::scratchItems(pictures).empty());
  // The temporary folder holds the test's home and drive, and nothing else.
  std::vector<std::string> own = {home.home().filename().string(), drive.path().filename().string()};
  // entries returns its names sorted, so the expected pair has to be sorted too.
  std::sort(own.begin(), own.end());
  EXPECT_EQ(testing::entries(scratch), own);
}

TEST_F(ImageExecutorTest, CompressionNoticeNamesTheToolsAndTheOverwrite) {
  const fs::path second = pictures / "second.jpg";
  testing::writePicture(second);
  ExecutionContext ctx = context(ConflictPolicy::keepBoth, OutputPolicy::overwrite);
  ctx.tools = testing::realTools({ExternalToolID::jpegoptim});
  const auto outcome = run(Kind::compress, {jpeg, second}, std::nullopt, ctx);
  ASSERT_TRUE(outcome.feedback && outcome.feedback->asSuccess());
  const std::string detail = outcome.feedback->asSuccess()->detail.value_or("");
  // The parts of the detail are joined by " · ", with the tool's name first. Checking the
  // separator as well shows that more follows the name.
  EXPECT_EQ(detail.rfind("jpegoptim · ", 0), 0u) << detail;
  EXPECT_NE(detail.find(" · feedback.detail.overwritten"), std::string::npos) << detail;

  // Lossless PNG runs no tool even when pngquant is there.
  ctx.tools = testing::realTools({ExternalToolID::pngquant});
  const auto lossless = run(Kind::compress, {png}, "lossless", context());
  ASSERT_TRUE(lossless.feedback && lossless.feedback->asSuccess());
  EXPECT_EQ(lossless.feedback->asSuccess()->detail.value_or("").rfind("feedback.detail.system", 0), 0u);
}

TEST_F(ImageExecutorTest, ACompressedPictureIsKeptOnlyWhenStrictlySmaller) {
  // A palette PNG as pngquant writes it, and a grainy JPEG already at low
  // quality (made by vips, optimised and bare): neither gets smaller,
  // through the tools or without any.
  const fs::path palette = pictures / "palette.png";
  const fs::path lowJPEG = pictures / "low.jpg";
  {
    // The palette picture is made by the same compression the cases repeat, so a second pass has
    // nothing left to gain. The assertions stop the test here if either input could not be made,
    // since every case below depends on them.
    InstalledTools pngquant = testing::realTools({ExternalToolID::pngquant});
    ASSERT_EQ(ImageToolCompressor::compress(url(png), url(palette), ImageFormat::png, 0.8, pngquant),
              ExternalToolID::pngquant);
    const fs::path noise = dir / "noise.v";
    ASSERT_EQ(std::system(("vips gaussnoise '" + noise.string() + "' 200 150 --mean 128 --sigma 40 && vips jpegsave '" +
                           noise.string() + "' '" + lowJPEG.string() + "' --Q 30 --optimize-coding --strip")
                              .c_str()),
              0);
  }
  struct Case {
    std::string name;
    fs::path source;
    std::vector<ExternalToolID> tools;
  };
  const std::vector<Case> cases = {
      {"palette PNG through pngquant", palette, {ExternalToolID::pngquant}},
      {"palette PNG without tools", palette, {}},
      {"low-quality JPEG without tools", lowJPEG, {}},
      {"low-quality JPEG through jpegoptim", lowJPEG, {ExternalToolID::jpegoptim}},
  };
  for (const Case& c : cases) {
    // Every source is tried under both policies, because keeping the source has to hold beside it
    // as well as in its place. Each run must leave the folder as it was, which also gives the next
    // one the same start.
    for (OutputPolicy policy : {OutputPolicy::keepBoth, OutputPolicy::overwrite}) {
      SCOPED_TRACE(c.name + (policy == OutputPolicy::overwrite ? ", overwrite" : ", beside"));
      const std::string before = readBytes(c.source);
      // Taken before the run, so that a stray output under whatever name changes the list.
      const auto namesBefore = testing::entries(pictures);
      ExecutionContext ctx = context(ConflictPolicy::keepBoth, policy);
      ctx.tools = testing::realTools(c.tools);
      const auto outcome = run(Kind::compress, {c.source}, std::nullopt, ctx);
      EXPECT_TRUE(outcome.result.succeeded.empty());
      EXPECT_TRUE(outcome.result.outputURLs.empty());
      EXPECT_TRUE(outcome.result.failures.empty());
      // A picture that did not shrink is listed by its file name among the warnings, and in none
      // of the other lists.
      EXPECT_EQ(outcome.result.warnings, std::vector<std::string>{c.source.filename().string()});
      // Not a failure: the notice reads as a finished run, not as an error.
      EXPECT_EQ(outcome.feedback, ActionFeedback::success("image.alreadyCompact %lld", 1));
      EXPECT_FALSE(outcome.feedback->isError());
      EXPECT_EQ(outcome.feedback->symbol(), "checkmark.circle");
      // With keys in place of texts, the argument follows in brackets: one picture was already
      // compact.
      EXPECT_EQ(outcome.feedback->mainLine(), "image.alreadyCompact %lld(1)");
      // The source stays where it was, as it was; nothing else is written.
      EXPECT_EQ(readBytes(c.source), before);
      EXPECT_EQ(testing::entries(pictures), namesBefore);
      EXPECT_TRUE(testing::entries(trash).empty());
      expectNothingLeft();
    }
  }

  // Beside a picture that does get smaller, the compact one is only listed.
  const auto mixed = run(Kind::compress, {palette, jpeg}, std::nullopt, context());
  EXPECT_EQ(mixed.result.succeeded, urls({jpeg}));
  EXPECT_EQ(mixed.result.warnings, std::vector<std::string>{"palette.png"});
  ASSERT_TRUE(mixed.feedback && mixed.feedback->asSuccess());
  // The other side of the rule: an output that is kept must be strictly smaller than its source.
  EXPECT_LT(fs::file_size(pictures / "photo (image.suffix.compressed).jpg"), fs::file_size(jpeg));
}

TEST_F(ImageExecutorTest, BadInputsFailAloneAndStayAsTheyWere) {
  const fs::path random = pictures / "random.jpg";
  const fs::path cut = pictures / "cut.jpg";
  const fs::path svg = pictures / "drawing.svg";
  // The source's name has 244 bytes, which fits the usual limit of 255. The suffix and extension
  // take 27 bytes, so the full output name would need 267; cutting the stem from 240 to 228
  // letters gives exactly 255.
  const fs::path longName = pictures / (std::string(240, 'n') + ".jpg");
  testing::writeBytes(random, std::string(2000, '\x5a'));
  const std::string whole = readBytes(jpeg);
  // Half the file still begins like a JPEG, so the failure has to come from decoding it and not
  // from a look at its first bytes.
  testing::writeBytes(cut, whole.substr(0, whole.size() / 2));
  testing::writeBytes(svg, "<svg xmlns='http://www.w3.org/2000/svg'/>");
  fs::copy_file(jpeg, longName);
  // The byte \xE9 alone is not valid UTF-8, yet such a name has to reach the output unchanged.
  const fs::path nonUTF8 = pictures / "caf\xE9.jpg";
  fs::copy_file(jpeg, nonUTF8);
  const std::vector<fs::path> inputs = {random, jpeg, cut, svg, longName, nonUTF8};
  std::vector<std::string> before;
  for (const auto& input : inputs) before.push_back(readBytes(input));

  const auto outcome = run(Kind::resize, inputs, "p50", context());
  // A name that would grow past what the drive takes is shortened instead.
  EXPECT_EQ(outcome.result.succeeded, urls({jpeg, longName, nonUTF8}));
  EXPECT_TRUE(fs::exists(pictures / "caf\xE9 (image.suffix.resized).jpg"));
  EXPECT_TRUE(fs::exists(pictures / (std::string(228, 'n') + " (image.suffix.resized).jpg")));
  // Failures keep the order of the inputs: random, cut, then the drawing. The expectations below
  // index into that order, so the size is asserted first.
  ASSERT_EQ(outcome.result.failures.size(), 3u);
  EXPECT_EQ(outcome.result.failures[0].url, url(random));
  EXPECT_EQ(outcome.result.failures[0].reason.rfind("error.image %@ %@(random.jpg", 0), 0u)
      << outcome.result.failures[0].reason;
  // An SVG is turned away with a reason of its own instead of the general picture error.
  EXPECT_EQ(outcome.result.failures[2].reason, "image.svgUnsupported");
  EXPECT_EQ(outcome.feedback, ActionFeedback::partial("feedback.imagesResized", 3, 3, std::nullopt));
  // Progress is reported once per input, failed ones included, and so ends at 6 of 6.
  EXPECT_EQ(doubles.progress.size(), inputs.size());
  EXPECT_EQ(doubles.progress.back(), (std::pair<std::int64_t, std::int64_t>{6, 6}));
  for (std::size_t i = 0; i < inputs.size(); ++i) EXPECT_EQ(readBytes(inputs[i]), before[i]);
  expectNothingLeft();
}

TEST_F(ImageExecutorTest, ToolFailuresFailTheirPictureAndTheBatchGoesOn) {
  ExecutionContext ctx = context();
  // This context has no WebP tool, so both pictures fail. With no success to count, the notice is
  // the error text itself and not a partial result.
  const auto noWebP = run(Kind::convert, {jpeg, png}, "webp", ctx);
  EXPECT_TRUE(noWebP.result.succeeded.empty());
  EXPECT_EQ(noWebP.result.failures.size(), 2u);
  EXPECT_EQ(noWebP.feedback, ActionFeedback::error(ExecutionError::toolFailed("cwebp", "image.needsWebP")
                                                        .errorDescription()));
  ctx.tools = testing::realTools({ExternalToolID::webp});
  const fs::path random = pictures / "random.png";
  testing::writeBytes(random, std::string(500, 'r'));
  // The tool is now there, so only the input that is no picture fails, and the photo after it is
  // still converted.
  const auto converted = run(Kind::convert, {random, jpeg}, "webp", ctx);
  EXPECT_EQ(converted.result.succeeded, urls({jpeg}));
  EXPECT_EQ(ImageService::info(url(pictures / "photo.webp")).format, "image/webp");
  ASSERT_EQ(converted.result.failures.size(), 1u);
  expectNothingLeft();
}

// A process per photo costs more than jpegoptim's work on a small one: a
// large batch goes to jpegoptim in groups.
TEST_F(ImageExecutorTest, ALargeBatchGoesToJpegoptimInGroupsOfPhotos) {
  // The core count may be reported as 0 when it is unknown, so it is raised to at least 2, which
  // gives at least 16 photos. The number grows with the cores so that there is enough work to form
  // groups.
  const int photos = 8 * static_cast<int>(std::max(2u, std::thread::hardware_concurrency()));
  std::vector<fs::path> inputs;
  for (int i = 0; i < photos; ++i) {
    inputs.push_back(pictures / ("photo-" + std::to_string(i) + ".jpg"));
    testing::writePicture(inputs.back());
  }
  const fs::path bin = dir / "bin";
  fs::create_directories(bin);
  const fs::path runs = dir / "runs";
  const fs::path tool = bin / "jpegoptim";
  // The wrapper adds one line to a file for each process started, then hands its arguments to the
  // real jpegoptim. The number of lines is the number of processes.
  testing::writeBytes(tool, "#!/bin/sh\necho run >> '" + runs.string() + "'\nexec /usr/bin/jpegoptim \"$@\"\n");
  fs::permissions(tool, fs::perms::owner_all);
  ExecutionContext ctx = context();
  ctx.tools.tools[ExternalToolID::jpegoptim] = testing::toolAt(tool);

  const auto outcome = run(Kind::compress, inputs, "q60", ctx);
  EXPECT_TRUE(outcome.result.failures.empty());
  // Some photos may not get smaller and then end up as warnings, so the two lists together have to
  // account for every input.
  EXPECT_EQ(outcome.result.succeeded.size() + outcome.result.warnings.size(), inputs.size());
  EXPECT_FALSE(outcome.result.succeeded.empty());
  for (const auto& output : outcome.result.outputURLs) EXPECT_EQ(ImageService::info(output).format, "image/jpeg");
  std::ifstream in(runs);
  int count = 0;
  for (std::string line; std::getline(in, line);) ++count;
  EXPECT_GE(count, 1);
  // On four cores there are 32 photos and at most 16 processes are allowed. One process per photo
  // would give 32 lines and fail; the lower bound above shows that the tool ran at all.
  EXPECT_LE(count, photos / 2);
  expectNothingLeft();

  // A stop while groups are being made ends the request and leaves no
  // hidden result and no scratch folder behind.
  std::stop_source stop;
  // The first progress report asks for the stop, so it arrives while the batch is under way and
  // not before it begins.
  ctx.reportProgress = [&](std::int64_t, std::int64_t) { stop.request_stop(); };
  EXPECT_THROW(run(Kind::compress, inputs, "q60", ctx, stop.get_token()), CancellationError);
  expectNothingLeft();
}

TEST_F(ImageExecutorTest, AnOverwriteWhoseToolWritesNoPictureKeepsTheSource) {
  const fs::path bin = dir / "bin";
  fs::create_directories(bin);
  const fs::path garbage = dir / "garbage";
  testing::writeBytes(garbage, "no picture");
  ExecutionContext ctx = context(ConflictPolicy::keepBoth, OutputPolicy::overwrite);
  // The fake tool copies text that is no picture to the output path and exits with 0. The exit
  // code reports success, so the failure can be noticed only by examining what was written.
  ctx.tools.tools[ExternalToolID::pngquant] = testing::toolAt(testing::writeFakeTool(bin, "pngquant", garbage));
  const std::string before = readBytes(png);
  const auto outcome = run(Kind::compress, {png}, std::nullopt, ctx);
  ASSERT_EQ(outcome.result.failures.size(), 1u);
  EXPECT_EQ(outcome.result.failures[0].reason.find("error.toolFailed"), 0u) << outcome.result.failures[0].reason;
  // The source must survive, because the useless output is found out before anything takes its
  // place.
  EXPECT_EQ(readBytes(png), before);
  EXPECT_TRUE(testing::entries(trash).empty());
  expectNothingLeft();
}

TEST_F(ImageExecutorTest, RequestsEndBeforeAnyPictureOrBetweenPictures) {
  // An empty selection ends the request with an error and not with an empty success.
  EXPECT_EQ(testing::errorOf([&] { run(Kind::rotate, {}, std::nullopt, context()); }), ExecutionError::noInput());
  // The output-mode prompt is asked for everything but convert.
  EXPECT_EQ(testing::errorOf(
                [&] { run(Kind::rotate, {jpeg}, std::nullopt, context(ConflictPolicy::keepBoth, OutputPolicy::ask)); }),
            ExecutionError::cancelled());
  run(Kind::convert, {jpeg}, "png", context(ConflictPolicy::keepBoth, OutputPolicy::ask));
  // The one question comes from the rotation above; the conversion ran under the same asking
  // policy and added none.
  EXPECT_EQ(doubles.panels->asked().size(), 1u);

  // A stop after the first picture leaves its output and touches no other.
  const fs::path second = pictures / "second.jpg";
  testing::writePicture(second);
  std::stop_source stop;
  ExecutionContext ctx = context();
  // The first report comes once the first picture is finished, so the stop takes effect before the
  // second begins.
  ctx.reportProgress = [&](std::int64_t, std::int64_t) { stop.request_stop(); };
  EXPECT_THROW(run(Kind::rotate, {jpeg, second}, std::nullopt, ctx, stop.get_token()), CancellationError);
  // What was finished before the stop is kept and not rolled back.
  EXPECT_TRUE(fs::exists(pictures / "photo (image.suffix.rotated).jpg"));
  EXPECT_FALSE(fs::exists(pictures / "second (image.suffix.rotated).jpg"));
}

}  // namespace
}  // namespace palvex
