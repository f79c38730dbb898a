// GIFs, frames, cover pictures, information and merging run on small clips
// that the real ffmpeg makes in a temporary folder at test time; gifski and
// gifsicle are fakes that check and record their arguments. Every source is
// checked byte-identical afterwards, and no scratch item may be left.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <stop_token>
#include <string>
#include <vector>

#include "palvex/core/l10n/L10n.hpp"
#include "palvex/executors/media/GIFToolEncoder.hpp"
#include "palvex/executors/media/MediaExecutor.hpp"
#include "palvex/media/MediaService.hpp"
#include "palvex/pipeline/ExecutionError.hpp"
#include "palvex/support/Cancellation.hpp"
#include "palvex/support/ProcessRunner.hpp"
#include "palvex/testing/ExecutorDoubles.hpp"
#include "palvex/testing/TestEnvironment.hpp"

namespace palvex {
namespace {

namespace fs = std::filesystem;
using Kind = MediaExecutor::Kind;

// A file that cannot be opened reads as an empty string, without an error. Comparing the result
// with bytes that are not empty therefore also proves that the file exists.
std::string bytesOf(const fs::path& path) {
  std::ifstream stream(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
}

// An existing file is replaced. The stream closes when the function returns, which matters for the
// scripts: Linux refuses to run a file that is still open for writing.
void writeBytes(const fs::path& path, const std::string& bytes) {
  std::ofstream stream(path, std::ios::binary);
  stream << bytes;
}

// The fakes end each argument with a newline, so one line is one argument and the last newline
// adds no empty entry. A missing file gives an empty list.
std::vector<std::string> linesOf(const fs::path& path) {
  std::vector<std::string> lines;
  std::ifstream stream(path);
  for (std::string line; std::getline(stream, line);) lines.push_back(line);
  return lines;
}

// The names in the folder, hidden ones included.
std::set<std::string> namesIn(const fs::path& folder) {
  // A set makes the comparison independent of the order in which the folder is read. Subfolders
  // are listed by name but not entered, and a missing folder throws.
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
  return names;
}

// Runs the real ffmpeg quietly; fails the test when it fails.
void ffmpeg(std::vector<std::string> arguments) {
  // Overwriting without a question keeps ffmpeg from waiting for an answer, and with only errors
  // logged, the message printed on failure is the error itself.
  arguments.insert(arguments.begin(), {"-v", "error", "-y"});
  ProcessRunner::Options options;
  options.executable = FileURL::path("/usr/bin/ffmpeg");
  options.arguments = arguments;
  options.timeout = 120;
  const auto output = ProcessRunner::run(options);
  // A fatal assertion leaves only this helper, not the test that called it. The test goes on
  // without the clip and its later checks fail as well, so the first failure reported is the one
  // to read.
  ASSERT_TRUE(output.isSuccess()) << output.standardError;
}

// A 64×36 H.264 clip of `seconds` at 10 frames a second, without sound.
void makeClip(const fs::path& file, int seconds) {
  // The picture comes from ffmpeg's own test source, so no media file has to be stored with the
  // tests. The yuv420p format halves the colour planes in both directions, which is why width and
  // height are even.
  ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=64x36:rate=10:duration=" + std::to_string(seconds), "-c:v", "libx264",
          "-preset", "ultrafast", "-pix_fmt", "yuv420p", file.string()});
}

// Each test gets its own temporary root with three folders: media for the sources and results,
// tools for the fakes and their records, and tmp as the scratch folder. Keeping them apart lets a
// test compare the full contents of the media folder and require the scratch folder to be empty.
class MediaStepsTest : public ::testing::Test {
 protected:
  // The members hold only paths until this runs. The scratch folder has to exist before an action
  // starts, because TMPDIR already points to it.
  void SetUp() override {
    fs::create_directories(folder_);
    fs::create_directories(tools_);
    fs::create_directories(scratch_);
  }

  // The files are passed on in the order given, so a test can hand them over unsorted. The kind is
  // video even for a song. A null word leaves the parameter unset, which differs from any option
  // word.
  ActionRequest request(const std::string& actionID, const std::vector<fs::path>& files,
                        const char* word = nullptr) const {
    std::vector<FileURL> urls;
    for (const auto& file : files) urls.push_back(FileURL::path(file.string()));
    ActionRequest result;
    result.id = UUID::random();
    result.actionID = ActionID(actionID);
    result.context = PalvexContext::files(std::move(urls), FileKind::video,
                                          files.size() == 1 ? SelectionMode::single : SelectionMode::multiple);
    if (word) result.parameter = InvocationParameter::option(word);
    return result;
  }

  // A shell script in the tools folder, recorded in the tools record.
  void fakeTool(ExternalToolID id, const std::string& name, const std::string& body) {
    const fs::path script = tools_ / name;
    writeBytes(script, "#!/bin/sh\n" + body);
    // The script is started directly as a program, so it needs the execute permission as well as
    // its first line.
    fs::permissions(script, fs::perms::owner_all);
    // Recording a tool under an identifier replaces the earlier entry, so a loop can give the same
    // tool a new body for each case.
    context_.tools.tools[id] = InstalledTool{script.string(), std::nullopt, ExternalToolSource::custom, {}};
  }

  // gifski: checks its fixed arguments and that every frame exists, records
  // its arguments and the frame folder's mode, and copies a real GIF to its
  // output. Its `failOnCall`-th run fails instead.
  void fakeGifski(int failOnCall = 0) {
    const std::string t = tools_.string();
    // The script counts its runs in gifski.calls, starting from 0 when the file is missing, and
    // puts the number in the name of the argument record: the first run writes gifski.args.1.
    // Eight fixed arguments come first, the ninth is the output, and after the shift only frames
    // remain. Exit codes 9, 8 and 7 tell apart wrong options, no frames, and a frame that is
    // missing or empty. The folder's mode is recorded during the run, while the folder still
    // exists.
    fakeTool(ExternalToolID::gifski, "gifski",
             "n=$(($(cat '" + t + "/gifski.calls' 2>/dev/null || echo 0) + 1)); echo $n > '" + t + "/gifski.calls'\n" +
                 "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" + t + "/gifski.args.'$n\n" +
                 "[ \"$1 $2 $3 $4 $5 $6 $7 $8\" = '--fps 10 --width 480 --quality 80 --quiet -o' ] || exit 9\n" +
                 "out=$9; shift 9; [ $# -gt 0 ] || exit 8\n" + "for f in \"$@\"; do [ -s \"$f\" ] || exit 7; done\n" +
                 "stat -c %a \"$(dirname \"$1\")\" > '" + t + "/gifski.mode'\n" +
                 (failOnCall
                      ? "[ $n = " + std::to_string(failOnCall) + " ] && { echo 'gifski: broken frames' >&2; exit 1; }\n"
                      : std::string()) +
                 "cp '" + t + "/big.gif' \"$out\"\n");
    // This one-frame GIF is what each successful run copies to its output, so a test can recognise
    // gifski's result byte for byte.
    ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=64x36:rate=1:duration=1", "-frames:v", "1",
            (tools_ / "big.gif").string()});
  }

  // gifsicle: records its arguments and writes a smaller real GIF after -o.
  void fakeGifsicle() {
    const std::string t = tools_.string();
    // The arguments are the three fixed options, then the output and the input, so the fourth is
    // where the result goes.
    fakeTool(ExternalToolID::gifsicle, "gifsicle",
             "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" + t + "/gifsicle.args'\n" + "cp '" + t +
                 "/small.gif' \"$4\"\n");
    // One small plain picture takes fewer bytes than big.gif. It has to, because a result that is
    // not smaller is thrown away.
    ffmpeg({"-f", "lavfi", "-i", "color=c=red:size=8x8", "-frames:v", "1", (tools_ / "small.gif").string()});
  }

  const MediaExecutor executor(const char* id, Kind kind) const { return MediaExecutor(ActionID(id), kind); }

  // The order of these members matters. The paths are built from the temporary root, and TMPDIR is
  // set from the scratch path. Members are destroyed in reverse, so TMPDIR gets its old value back
  // before the root goes away.
  testing::TempDir temp_;
  fs::path folder_ = temp_.path() / "media";
  fs::path tools_ = temp_.path() / "tools";
  fs::path scratch_ = temp_.path() / "tmp";
  testing::ScopedEnv tmpdir_{"TMPDIR", scratch_.string()};
  testing::TestContext doubles_;
  // With this policy a taken name leads to a numbered one and no question, so tests that need
  // another policy build their own context.
  ExecutionContext context_ = doubles_.context(ConflictPolicy::keepBoth);
  L10n::ScopedTestMode keys_;
};

// Steps of 5 seconds begin at 0, 5 and 10 within 12 seconds, which makes three frames. The file
// that cannot be read turns the result into a partial one but does not stop the clip.
TEST_F(MediaStepsTest, EveryFiveSecondsOfATwelveSecondClipSavesThreeFramesAndABadFileFailsAlone) {
  const fs::path clip = folder_ / "clip.mp4";
  makeClip(clip, 12);
  const fs::path junk = folder_ / "junk.mov";
  // The name says video but the content does not, so the failure has to come from reading the file
  // and not from its extension.
  writeBytes(junk, std::string(4096, '\x5a'));
  const std::string original = bytesOf(clip);
  const std::string junkBytes = bytesOf(junk);

  const auto outcome = executor("video.batchFrames", Kind::frames)
                           .execute(request("video.batchFrames", {junk, clip}, "every5"), context_, {});
  // The word "every5" already answers the question, so no window may open.
  EXPECT_TRUE(doubles_.panels->asked().empty());
  const fs::path frames = folder_ / "clip (media.suffix.frames)";
  EXPECT_EQ(namesIn(frames), (std::set<std::string>{"clip - 0001.jpg", "clip - 0002.jpg", "clip - 0003.jpg"}));
  ASSERT_TRUE(outcome.feedback);
  ASSERT_NE(outcome.feedback->asPartial(), nullptr);
  EXPECT_EQ(outcome.feedback->asPartial()->key, "feedback.framesSaved %lld");
  // A partial notice counts files: one succeeded, although it gave three frames. The success
  // notice further down counts the frames.
  EXPECT_EQ(outcome.feedback->asPartial()->succeeded, 1);
  EXPECT_EQ(outcome.feedback->asPartial()->failed, 1);
  ASSERT_EQ(outcome.result.failures.size(), 1u);
  // Only the start is fixed, the key and the file's name. The rest is the reader's own message
  // about the damaged file.
  EXPECT_TRUE(outcome.result.failures[0].reason.starts_with("error.media %@ %@(junk.mov, "));
  // The reported output is the folder itself, not the three pictures in it.
  EXPECT_EQ(outcome.result.outputURLs, (std::vector<FileURL>{FileURL::path(frames.string(), true)}));
  // The bad file leaves no empty folder behind.
  EXPECT_EQ(namesIn(folder_), (std::set<std::string>{"clip.mp4", "junk.mov", "clip (media.suffix.frames)"}));

  // Alone, the clip gives a success notice that counts frames, in a second folder.
  const auto again =
      executor("video.frames", Kind::frames).execute(request("video.frames", {clip}, "every5"), context_, {});
  ASSERT_TRUE(again.feedback);
  ASSERT_NE(again.feedback->asSuccess(), nullptr);
  EXPECT_EQ(again.feedback->asSuccess()->count, 3);
  // The first folder is already there, so the second run gets a folder of its own and does not mix
  // its frames with the earlier ones.
  EXPECT_EQ(namesIn(folder_ / "clip (media.suffix.frames) 2").size(), 3u);
  EXPECT_EQ(bytesOf(clip), original);
  EXPECT_EQ(bytesOf(junk), junkBytes);
}

// The first run finds no answer prepared and counts as cancelled; the second gets an answer that
// must serve both files. The first run passes a word that is not an interval and the second passes
// none, and both open the window.
TEST_F(MediaStepsTest, TheFrameWindowIsAskedOnceAndItsCancelTouchesNothing) {
  makeClip(folder_ / "a.mp4", 2);
  makeClip(folder_ / "b.mp4", 2);
  const auto frames = executor("video.batchFrames", Kind::frames);
  const auto cancelled = testing::errorOf([&] {
    frames.execute(request("video.batchFrames", {folder_ / "b.mp4", folder_ / "a.mp4"}, "custom"), context_, {});
  });
  ASSERT_TRUE(cancelled);
  EXPECT_EQ(cancelled->errorCase(), ExecutionError::Case::cancelled);
  // The window comes before any output, so cancelling leaves no frames folder, not even an empty
  // one.
  EXPECT_EQ(namesIn(folder_), (std::set<std::string>{"a.mp4", "b.mp4"}));

  // One frame a second with a limit of 2 gives two frames from each 2-second clip, and so the 4
  // counted below.
  doubles_.panels->frameOptionsAnswer = FrameOptions{1, 2};
  const auto outcome =
      frames.execute(request("video.batchFrames", {folder_ / "b.mp4", folder_ / "a.mp4"}), context_, {});
  // Both times the window showed the first file's length, once per request.
  EXPECT_EQ(doubles_.panels->asked(),
            (std::vector<std::string>{"promptFrameOptions 2 5 100", "promptFrameOptions 2 5 100"}));
  ASSERT_TRUE(outcome.feedback);
  ASSERT_NE(outcome.feedback->asSuccess(), nullptr);
  EXPECT_EQ(outcome.feedback->asSuccess()->count, 4);
}

// The full path of a GIF with both tools: frames are written to a private scratch folder, gifski
// turns them into a hidden file beside the destination, that file becomes clip.gif, and gifsicle
// then reads clip.gif and writes a smaller file to take its place.
TEST_F(MediaStepsTest, GifskiAndGifsicleMakeTheGIFWithTheirExactArguments) {
  fakeGifski();
  fakeGifsicle();
  const fs::path clip = folder_ / "clip.mov";
  makeClip(clip, 1);
  const std::string original = bytesOf(clip);
  // Random bytes under a video's name fail alone, before gifski runs.
  const fs::path junk = folder_ / "a junk.mov";
  writeBytes(junk, std::string(4096, '\x5a'));

  const auto outcome = executor("video.toGIF", Kind::gif).execute(request("video.toGIF", {clip, junk}), context_, {});
  ASSERT_TRUE(outcome.feedback);
  ASSERT_NE(outcome.feedback->asPartial(), nullptr);
  EXPECT_EQ(outcome.feedback->asPartial()->key, "feedback.gifCreated %lld");
  EXPECT_EQ(outcome.feedback->asPartial()->succeeded, 1);
  EXPECT_EQ(outcome.feedback->asPartial()->failed, 1);
  // The tools by their catalogue names.
  EXPECT_EQ(outcome.feedback->asPartial()->detail, "gifski + Gifsicle");
  // Two files were requested but gifski ran once, so the damaged one failed before it got that
  // far.
  EXPECT_EQ(linesOf(tools_ / "gifski.calls"), (std::vector<std::string>{"1"}));

  const std::vector<std::string> gifski = linesOf(tools_ / "gifski.args.1");
  // The output is read at index 8 and the frames from index 9 on, so a shorter list has to stop
  // the test here. Index 8 is the script's ninth argument.
  ASSERT_GT(gifski.size(), 9u);
  const fs::path temporary = gifski[8];
  // The temporary file lies in the destination's own folder, so a rename can put it in place
  // without crossing file systems. The hidden name is also what the folder check at the end would
  // find if it were left behind.
  EXPECT_EQ(temporary.parent_path(), folder_);
  EXPECT_TRUE(temporary.filename().string().starts_with(".palvex-tmp-"));
  EXPECT_EQ(temporary.extension(), ".gif");
  // Ten frames a second of the one-second clip (its last frame may count
  // too), in order, in a private folder.
  const std::vector<std::string> frames(gifski.begin() + 9, gifski.end());
  EXPECT_GE(frames.size(), 10u);
  EXPECT_LE(frames.size(), 11u);
  for (std::size_t i = 0; i < frames.size(); ++i) {
    SCOPED_TRACE(frames[i]);
    const fs::path frame = frames[i];
    EXPECT_EQ(frame.parent_path().parent_path(), scratch_);
    EXPECT_TRUE(frame.parent_path().filename().string().starts_with("palvex-gif-"));
    char name[32];
    // The numbers start at 1 and are padded to four digits, so the first frame is frame-0001.png
    // and sorting by name keeps them in order. Comparing by position shows that gifski also
    // receives them in that order.
    std::snprintf(name, sizeof name, "frame-%04zu.png", i + 1);
    EXPECT_EQ(frame.filename(), name);
  }
  // Mode 700 lets only the owner in. It has to come from the script's record, because the folder
  // is already removed when the action returns.
  EXPECT_EQ(linesOf(tools_ / "gifski.mode"), (std::vector<std::string>{"700"}));

  const fs::path gif = folder_ / "clip.gif";
  const std::vector<std::string> gifsicle = linesOf(tools_ / "gifsicle.args");
  ASSERT_EQ(gifsicle.size(), 5u);
  EXPECT_EQ((std::vector<std::string>(gifsicle.begin(), gifsicle.begin() + 3)),
            (std::vector<std::string>{"-O3", "--lossy=40", "-o"}));
  EXPECT_EQ(fs::path(gifsicle[3]).parent_path(), folder_);
  EXPECT_TRUE(fs::path(gifsicle[3]).filename().string().starts_with(".palvex-tmp-"));
  // gifsicle's input is the final name, so gifski's result was already in place by then. A failing
  // optimisation can therefore still leave a usable GIF.
  EXPECT_EQ(gifsicle[4], gif.string());
  // gifsicle's smaller GIF took the place of gifski's.
  EXPECT_EQ(bytesOf(gif), bytesOf(tools_ / "small.gif"));
  // Neither tool's temporary file may remain, and the damaged source gets no output.
  EXPECT_EQ(namesIn(folder_), (std::set<std::string>{"a junk.mov", "clip.mov", "clip.gif"}));
  EXPECT_TRUE(namesIn(scratch_).empty());
  EXPECT_EQ(bytesOf(clip), original);
}

// One file gifski fails on fails alone; the batch goes on with the next.
TEST_F(MediaStepsTest, GifskiFailingOnTheSecondOfThreeFailsOnlyThatFile) {
  // The file b.mp4 is second both in the order given, c, b, a, and in sorted order, so the failing
  // run belongs to it either way.
  fakeGifski(2);
  for (const char* name : {"a.mp4", "b.mp4", "c.mp4"}) makeClip(folder_ / name, 1);
  const std::string original = bytesOf(folder_ / "b.mp4");
  const auto outcome = executor("video.toGIF", Kind::gif)
                           .execute(request("video.toGIF", {folder_ / "c.mp4", folder_ / "b.mp4", folder_ / "a.mp4"}),
                                    context_, {});
  const FileURL b = FileURL::path((folder_ / "b.mp4").string());
  // The reason is built from the file's name and the text that the script wrote to its error
  // stream, so what the tool said reaches the user.
  EXPECT_EQ(outcome.result.failures,
            (std::vector<ActionFailure>{
                {b, L10n::format("error.media %@ %@", "b.mp4",
                                 ExecutionError::toolFailed("gifski", "gifski: broken frames").errorDescription())}}));
  EXPECT_EQ(outcome.result.succeeded.size(), 2u);
  ASSERT_TRUE(outcome.feedback);
  ASSERT_NE(outcome.feedback->asPartial(), nullptr);
  EXPECT_EQ(outcome.feedback->asPartial()->succeeded, 2);
  EXPECT_EQ(outcome.feedback->asPartial()->failed, 1);
  // No gifsicle is recorded in this test, so gifski's output stays exactly as written.
  EXPECT_EQ(bytesOf(folder_ / "a.gif"), bytesOf(tools_ / "big.gif"));
  EXPECT_EQ(namesIn(folder_), (std::set<std::string>{"a.mp4", "b.mp4", "c.mp4", "a.gif", "c.gif"}));
  // A failed file moves the progress on as well; otherwise the bar would stop at 2 of 3.
  EXPECT_EQ(doubles_.progress, (std::vector<std::pair<std::int64_t, std::int64_t>>{{1, 3}, {2, 3}, {3, 3}}));
  // The failing run has to clear its frames away too, not only the ones that succeed.
  EXPECT_TRUE(namesIn(scratch_).empty());
  EXPECT_EQ(bytesOf(folder_ / "b.mp4"), original);
}

// Both tools are installed and would work, so only the preference can be what keeps them from
// running. The one choice for the GIF encoder covers gifsicle too.
TEST_F(MediaStepsTest, TheSystemChoiceRunsNeitherToolAndOurEncoderMakesTheGIF) {
  fakeGifski();
  fakeGifsicle();
  context_.tools.preferences.setChoice(ToolSlot::gifEncoder, ToolChoice::system());
  makeClip(folder_ / "clip.mp4", 1);
  const auto outcome =
      executor("video.toGIF", Kind::gif).execute(request("video.toGIF", {folder_ / "clip.mp4"}), context_, {});
  ASSERT_TRUE(outcome.feedback);
  ASSERT_NE(outcome.feedback->asSuccess(), nullptr);
  EXPECT_EQ(outcome.feedback->asSuccess()->detail, "feedback.detail.system");
  // The count is the number of frames in the one GIF, not the number of files. One second at ten
  // frames a second gives 10, or 11 if the frame at the very end counts.
  EXPECT_GE(outcome.feedback->asSuccess()->count, 10);
  EXPECT_LE(outcome.feedback->asSuccess()->count, 11);
  EXPECT_TRUE(bytesOf(folder_ / "clip.gif").starts_with("GIF89a"));
  // Both scripts write these records whenever they run, so their absence shows that neither was
  // started.
  EXPECT_FALSE(fs::exists(tools_ / "gifski.calls"));
  EXPECT_FALSE(fs::exists(tools_ / "gifsicle.args"));
  EXPECT_TRUE(namesIn(scratch_).empty());
}

// The optimiser's result is accepted only if the tool exits with 0 and its file is neither empty
// nor as large as the original. In each other case the call returns false and the GIF keeps its
// bytes; it does not throw.
TEST_F(MediaStepsTest, GifsicleIsKeptOnlyForAFileThatIsSmallerAndNotEmpty) {
  ffmpeg(
      {"-f", "lavfi", "-i", "testsrc2=size=64x36:rate=1:duration=1", "-frames:v", "1", (tools_ / "big.gif").string()});
  const std::string big = bytesOf(tools_ / "big.gif");
  const std::string t = tools_.string();
  struct Case {
    const char* name;
    std::string body;  // after -O3 --lossy=40 -o "$4" "$5"
    bool system;
    bool replaced;
  };
  // The smaller result is just the first 100 bytes, so what is tested is the size and the exit
  // code, not whether the file is a good GIF. The last script leaves a file called "ran" when it
  // is started, which shows whether the preference was respected.
  const Case cases[] = {
      {"smaller", "head -c 100 \"$5\" > \"$4\"\n", false, true},
      {"empty with exit 0", ": > \"$4\"\n", false, false},
      {"the same size", "cp \"$5\" \"$4\"\n", false, false},
      {"smaller but failing", "head -c 100 \"$5\" > \"$4\"; exit 1\n", false, false},
      {"no output", "exit 0\n", false, false},
      {"the system choice", "touch '" + t + "/ran'; head -c 100 \"$5\" > \"$4\"\n", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path gif = folder_ / "clip.gif";
    // The GIF is written anew each time, because the first case replaces it.
    writeBytes(gif, big);
    fakeTool(ExternalToolID::gifsicle, "gifsicle", c.body);
    // The preference is set on a copy, so it does not carry over into a later case.
    InstalledTools tools = context_.tools;
    if (c.system) tools.preferences.setChoice(ToolSlot::gifEncoder, ToolChoice::system());
    EXPECT_EQ(GIFToolEncoder::optimize(FileURL::path(gif.string()), tools), c.replaced);
    EXPECT_EQ(bytesOf(gif), c.replaced ? big.substr(0, 100) : big);
    EXPECT_EQ(namesIn(folder_), (std::set<std::string>{"clip.gif"}));
    EXPECT_FALSE(fs::exists(tools_ / "ran"));
  }
}

// An exit code of 0 is not enough: the output must also hold something. The check comes before the
// destination is replaced, so an older GIF under that name survives.
TEST_F(MediaStepsTest, AGifskiRunThatWritesAnEmptyFileFailsAndLeavesTheDestinationAlone) {
  fakeTool(ExternalToolID::gifski, "gifski", ": > \"$9\"\n");
  makeClip(folder_ / "clip.mp4", 1);
  writeBytes(folder_ / "clip.gif", "older");
  // The encoder is called directly, so the error arrives as it was thrown, without the file name
  // the executor puts around it.
  const auto error = testing::errorOf([&] {
    GIFToolEncoder::encode(FileURL::path((folder_ / "clip.mp4").string()),
                           FileURL::path((folder_ / "clip.gif").string()), context_.tools);
  });
  ASSERT_TRUE(error);
  EXPECT_EQ(*error, ExecutionError::toolFailed("gifski", "media.gif.emptyOutput"));
  EXPECT_EQ(bytesOf(folder_ / "clip.gif"), "older");
  EXPECT_EQ(namesIn(folder_), (std::set<std::string>{"clip.mp4", "clip.gif"}));
  EXPECT_TRUE(namesIn(scratch_).empty());
}

// An audio cover is the embedded picture copied as it is, so its real format decides the
// extension. The proposed name ends in .jpg, but this art is PNG, and so the conflict question has
// to be about the .png name.
TEST_F(MediaStepsTest, CoversKeepTheArtBytesAndANewExtensionIsAskedAbout) {
  const fs::path cover = tools_ / "cover.png";
  ffmpeg({"-f", "lavfi", "-i", "color=c=blue:size=16x16", "-frames:v", "1", cover.string()});
  const fs::path song = folder_ / "song.m4a";
  // Copying the picture stream without encoding it keeps the PNG's bytes, and the attached_pic
  // mark makes it cover art instead of a video track. The comparison with cover.png further down
  // depends on both.
  ffmpeg({"-f", "lavfi", "-i", "sine=frequency=300:sample_rate=44100:duration=1", "-i", cover.string(), "-map", "0:a",
          "-map", "1:v", "-c:a", "aac", "-c:v", "copy", "-disposition:v:0", "attached_pic", song.string()});
  // A name that is not UTF-8 keeps its bytes in the output's name.
  const fs::path clip = folder_ / "caf\xe9.mp4";
  // This clip has no cover art, so it fails in the audio cover request and then serves as the
  // source of the video cover.
  makeClip(clip, 1);
  const std::string songBytes = bytesOf(song);

  // The art is PNG: its name is asked about in its own right, and keeping
  // both leaves the file already there alone.
  writeBytes(folder_ / "song (media.suffix.cover).png", "older");
  // One answer is prepared, to keep both files, and the record below confirms that exactly one
  // question was asked.
  doubles_.conflicts = std::make_shared<testing::ScriptedConflictPrompt>(
      std::vector<ConflictAnswer>{{ConflictDecision::keepBoth, false}});
  const ExecutionContext asking = doubles_.context(ConflictPolicy::ask);
  const auto audio =
      executor("audio.cover", Kind::audioCover).execute(request("audio.cover", {clip, song}), asking, {});
  EXPECT_EQ(doubles_.conflicts->asked, (std::vector<std::string>{"song (media.suffix.cover).png 0"}));
  const fs::path written = folder_ / "song (media.suffix.cover) 2.png";
  // Equal bytes prove that the art was copied and not decoded and saved again.
  EXPECT_EQ(bytesOf(written), bytesOf(cover));
  EXPECT_EQ(bytesOf(folder_ / "song (media.suffix.cover).png"), "older");
  ASSERT_TRUE(audio.feedback);
  ASSERT_NE(audio.feedback->asPartial(), nullptr);
  EXPECT_EQ(audio.feedback->asPartial()->key, "feedback.coverSaved");
  EXPECT_EQ(audio.result.outputURLs, (std::vector<FileURL>{FileURL::path(written.string())}));
  ASSERT_EQ(audio.result.failures.size(), 1u);
  EXPECT_TRUE(audio.result.failures[0].reason.starts_with("error.media %@ %@(caf\xe9.mp4, "));

  const auto video = executor("video.cover", Kind::videoCover).execute(request("video.cover", {clip}), context_, {});
  ASSERT_TRUE(video.feedback);
  ASSERT_NE(video.feedback->asSuccess(), nullptr);
  EXPECT_EQ(video.feedback->asSuccess()->count, 1);
  // A video has its cover taken from a frame, saved as JPEG. These three bytes open a JPEG file,
  // so the content is checked and not only the extension.
  EXPECT_TRUE(bytesOf(folder_ / "caf\xe9.jpg").starts_with("\xff\xd8\xff"));
  EXPECT_EQ(namesIn(folder_), (std::set<std::string>{"song.m4a", "caf\xe9.mp4", "caf\xe9.jpg",
                                                     "song (media.suffix.cover).png", written.filename().string()}));
  EXPECT_EQ(bytesOf(song), songBytes);
}

// In natural order "clip 2" comes before "clip 10", although plain text order would put the 1
// first. The files are passed the other way round, so the action has to sort them itself.
TEST_F(MediaStepsTest, InformationShowsTheFirstFileInNaturalOrderWithoutANotice) {
  makeClip(folder_ / "clip 2.mp4", 1);
  makeClip(folder_ / "clip 10.mp4", 2);
  const auto info = executor("video.info", Kind::info);
  const auto outcome =
      info.execute(request("video.info", {folder_ / "clip 10.mp4", folder_ / "clip 2.mp4"}), context_, {});
  EXPECT_FALSE(outcome.feedback);
  // Two files were requested, but only the one that was shown counts as succeeded.
  EXPECT_EQ(outcome.result.succeeded, (std::vector<FileURL>{FileURL::path((folder_ / "clip 2.mp4").string())}));
  const auto results = doubles_.panels->results();
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0].title, "clip 2.mp4");
  const auto lines = MediaExecutor::describe(MediaService::info(FileURL::path((folder_ / "clip 2.mp4").string())));
  EXPECT_EQ(results[0].lines, lines);
  // The expected copy text reads the first two entries without a test, so there must be at least
  // that many. It is the shown lines joined by newlines, with none at the end.
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(results[0].copyText, lines[0] + "\n" + lines[1] + (lines.size() > 2 ? "\n" + lines[2] : std::string()) +
                                     (lines.size() > 3 ? "\n" + lines[3] : std::string()));
  EXPECT_EQ(lines.size(), 4u);  // duration, video, bit rate, size

  // The name "a junk.mov" sorts first, so this is the file the action tries to show. Its failure
  // ends the request with an error and does not move on to the readable clip.
  writeBytes(folder_ / "a junk.mov", "not media");
  const auto error = testing::errorOf([&] {
    info.execute(request("video.info", {folder_ / "clip 2.mp4", folder_ / "a junk.mov"}), context_, {});
  });
  ASSERT_TRUE(error);
  EXPECT_EQ(error->errorCase(), ExecutionError::Case::mediaFailed);
  // The one result is from the earlier run; the failed run showed nothing.
  EXPECT_EQ(doubles_.panels->results().size(), 1u);
}

TEST_F(MediaStepsTest, MergingOneFileAsksNothingAndTwoFollowTheChosenOrder) {
  makeClip(folder_ / "a.mp4", 1);
  makeClip(folder_ / "b.mp4", 2);
  const auto merge = executor("video.merge", Kind::mergeVideo);
  // A single file is refused as missing input before the order window is asked, so the record
  // stays empty.
  const auto none = testing::errorOf([&] { merge.execute(request("video.merge", {folder_ / "a.mp4"}), context_, {}); });
  ASSERT_TRUE(none);
  EXPECT_EQ(none->errorCase(), ExecutionError::Case::noInput);
  EXPECT_TRUE(doubles_.panels->asked().empty());

  const FileURL a = FileURL::path((folder_ / "a.mp4").string());
  const FileURL b = FileURL::path((folder_ / "b.mp4").string());
  // Two files do open the window. No order is prepared yet, and that counts as cancelling.
  const auto cancelled = testing::errorOf([&] {
    merge.execute(request("video.merge", {folder_ / "b.mp4", folder_ / "a.mp4"}), context_, {});
  });
  ASSERT_TRUE(cancelled);
  EXPECT_EQ(cancelled->errorCase(), ExecutionError::Case::cancelled);
  EXPECT_EQ(doubles_.panels->asked(), (std::vector<std::string>{"promptOrder action.video.merge 2"}));

  // The answer is the reverse of the request's order, so the list checked below can only follow
  // the window.
  doubles_.panels->orderAnswer = std::vector<FileURL>{b, a};
  const auto outcome = merge.execute(request("video.merge", {folder_ / "a.mp4", folder_ / "b.mp4"}), context_, {});
  const fs::path merged = folder_ / "media.mergedName.mp4";
  EXPECT_EQ(outcome.result.succeeded, (std::vector<FileURL>{b, a}));
  EXPECT_EQ(outcome.result.outputURLs, (std::vector<FileURL>{FileURL::path(merged.string())}));
  ASSERT_TRUE(outcome.feedback);
  ASSERT_NE(outcome.feedback->asSuccess(), nullptr);
  EXPECT_EQ(outcome.feedback->asSuccess()->key, "feedback.merged");
  // The count is the number of files merged, not the number of outputs.
  EXPECT_EQ(outcome.feedback->asSuccess()->count, 2);
  // The clips last 1 and 2 seconds. The tolerance allows for a merged length that is a few frames
  // off.
  EXPECT_NEAR(MediaService::info(FileURL::path(merged.string())).duration, 3, 0.3);
  EXPECT_EQ(namesIn(folder_), (std::set<std::string>{"a.mp4", "b.mp4", "media.mergedName.mp4"}));
}

// The damaged file is the second of three in one order and the last in the other. The error has to
// name it both times, so it cannot simply blame the first or the last input.
TEST_F(MediaStepsTest, AFailedMergeNamesTheFileItFailedOn) {
  makeClip(folder_ / "a.mp4", 1);
  writeBytes(folder_ / "b.mp4", std::string(4096, '\x5a'));
  makeClip(folder_ / "c.mp4", 1);
  const FileURL a = FileURL::path((folder_ / "a.mp4").string());
  const FileURL b = FileURL::path((folder_ / "b.mp4").string());
  const FileURL c = FileURL::path((folder_ / "c.mp4").string());
  for (const auto& order : {std::vector<FileURL>{a, b, c}, std::vector<FileURL>{c, a, b}}) {
    doubles_.panels->orderAnswer = order;
    const auto error = testing::errorOf([&] {
      executor("video.merge", Kind::mergeVideo)
          .execute(request("video.merge", {folder_ / "a.mp4", folder_ / "b.mp4", folder_ / "c.mp4"}), context_, {});
    });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->errorCase(), ExecutionError::Case::mediaFailed);
    EXPECT_EQ(error->errorDescription(), "error.media %@ %@(b.mp4, media.error.unreadable %@(b.mp4))");
  }
  // A failed merge leaves no output behind, neither under the final name nor under a temporary
  // one.
  EXPECT_EQ(namesIn(folder_), (std::set<std::string>{"a.mp4", "b.mp4", "c.mp4"}));
}

// A GIF holds at most 15 seconds. A 17-second clip is cut and the notice says so in front of the
// encoder's name, while a 2-second clip shows the encoder alone.
TEST_F(MediaStepsTest, AGIFOfAVideoLongerThanAGIFHoldsSaysSo) {
  context_.tools.preferences.setChoice(ToolSlot::gifEncoder, ToolChoice::system());
  struct Case {
    int seconds;
    std::string detail;
  };
  for (const Case& c : {Case{17, "media.gif.shortened %lld(15) \u00B7 feedback.detail.system"},
                        Case{2, "feedback.detail.system"}}) {
    SCOPED_TRACE(c.seconds);
    const fs::path clip = folder_ / ("clip" + std::to_string(c.seconds) + ".mp4");
    makeClip(clip, c.seconds);
    const auto outcome = executor("video.toGIF", Kind::gif).execute(request("video.toGIF", {clip}), context_, {});
    ASSERT_TRUE(outcome.feedback);
    ASSERT_NE(outcome.feedback->asSuccess(), nullptr);
    EXPECT_EQ(outcome.feedback->asSuccess()->detail, c.detail);
    // 15 seconds at ten frames a second are 150 frames, and the frame at the very end may add one.
    EXPECT_LE(outcome.feedback->asSuccess()->count, 151);
  }
}

// The merged file's name may be one of the inputs (an earlier merge being
// merged again): a replace answer keeps both, as the PDF merge does, since
// the merge reads every input while it writes.
TEST_F(MediaStepsTest, ReplacingOntoAnInputKeepsBoth) {
  const fs::path earlier = folder_ / "media.mergedName.mp4";
  // The clip has exactly the name the merge will propose, and it is the first input too.
  makeClip(earlier, 1);
  makeClip(folder_ / "b.mp4", 2);
  const std::string before = bytesOf(earlier);
  const FileURL a = FileURL::path(earlier.string());
  const FileURL b = FileURL::path((folder_ / "b.mp4").string());
  doubles_.panels->orderAnswer = std::vector<FileURL>{a, b};
  const ExecutionContext replacing = doubles_.context(ConflictPolicy::replace);
  const auto outcome = executor("video.merge", Kind::mergeVideo)
                           .execute(request("video.merge", {earlier, folder_ / "b.mp4"}), replacing, {});
  // Despite the replace policy the output takes the next free name, so the input is still whole
  // while it is being read.
  const fs::path merged = folder_ / "media.mergedName 2.mp4";
  EXPECT_EQ(outcome.result.outputURLs, (std::vector<FileURL>{FileURL::path(merged.string())}));
  EXPECT_EQ(bytesOf(earlier), before);
  // 1 and 2 seconds add up to 3, so the earlier merge was really read as an input.
  EXPECT_NEAR(MediaService::info(FileURL::path(merged.string())).duration, 3, 0.3);
  EXPECT_EQ(namesIn(folder_), (std::set<std::string>{"b.mp4", "media.mergedName.mp4", "media.mergedName 2.mp4"}));
}

// The stop is requested from inside the first video's progress report, so it arrives while frames
// are being saved. The request then throws a cancellation and returns no partial outcome.
TEST_F(MediaStepsTest, AStopDuringTheFirstVideoEndsTheRequestBeforeTheNext) {
  makeClip(folder_ / "a.mp4", 12);
  makeClip(folder_ / "b.mp4", 2);
  const std::string original = bytesOf(folder_ / "a.mp4");
  std::stop_source stop;
  // The callback holds a reference to the local stop source, so it may only be called while this
  // test's body is running.
  context_.reportItemProgress = [&stop](double) { stop.request_stop(); };
  EXPECT_THROW(executor("video.batchFrames", Kind::frames)
                   .execute(request("video.batchFrames", {folder_ / "a.mp4", folder_ / "b.mp4"}, "every1"), context_,
                            stop.get_token()),
               CancellationError);
  EXPECT_FALSE(fs::exists(folder_ / "b (media.suffix.frames)"));
  // All of the 12-second clip at one frame a second would give 12 pictures, so fewer means the
  // stop took effect in the middle. The folder with the frames already saved stays; if it were
  // gone, listing it would throw.
  EXPECT_LT(namesIn(folder_ / "a (media.suffix.frames)").size(), 12u);
  EXPECT_EQ(bytesOf(folder_ / "a.mp4"), original);
}

}  // namespace
}  // namespace palvex
