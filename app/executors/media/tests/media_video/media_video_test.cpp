// The video convert and compress actions on small clips made by the real
// ffmpeg at the start: the real ffmpeg behind a wrapper that records every
// run's arguments, fake ffmpegs that fail, write nothing, write too much or
// hang, and the in-process path. Every source is checked byte-identical
// afterwards (unless the user had it replaced), and no hidden scratch file
// may stay behind.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <vector>

#include "palvex/core/l10n/L10n.hpp"
#include "palvex/executors/media/FFmpegBridge.hpp"
#include "palvex/executors/media/MediaExecutor.hpp"
#include "palvex/media/MediaService.hpp"
#include "palvex/pipeline/ExecutionError.hpp"
#include "palvex/support/Cancellation.hpp"
#include "palvex/support/Log.hpp"
#include "palvex/support/ProcessRunner.hpp"
#include "palvex/support/ByteCountFormat.hpp"
#include "palvex/support/FileSystem.hpp"
#include "palvex/testing/ExecutorDoubles.hpp"
#include "palvex/testing/ScratchDrive.hpp"
#include "palvex/testing/TestEnvironment.hpp"

namespace palvex {
namespace {

namespace fs = std::filesystem;
using Kind = MediaExecutor::Kind;

// Fixtures come straight from this binary, not from the wrapper, so making a clip inside a test
// adds nothing to the recorded runs.
constexpr const char* kFFmpeg = "/usr/bin/ffmpeg";

// A missing file reads as an empty string, with no error. Comparing against a source's known bytes
// therefore also catches a source that was deleted or moved.
std::string bytesOf(const fs::path& path) {
  std::ifstream stream(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
}

// Replaces whatever the file held. The stream closes on return, so the bytes can be read back at
// once; a failed write is not reported here.
void writeBytes(const fs::path& path, const std::string& bytes) {
  std::ofstream stream(path, std::ios::binary);
  stream << bytes;
}

// The names in the folder, hidden ones included.
std::set<std::string> namesIn(const fs::path& folder) {
  // Directory order is unspecified, so the names go into a set and can be compared with an
  // expected set directly. The listing does not descend into subfolders.
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
  return names;
}

FileURL url(const fs::path& path) { return FileURL::path(path.string()); }

// Runs the real ffmpeg once to make a fixture; fails the test when it cannot.
void makeClip(const fs::path& output, const std::vector<std::string>& options) {
  // The ASSERT at the end returns from this helper alone. The test is marked as failed, but its
  // caller goes on with the next statement.
  ProcessRunner::Options run;
  run.executable = FileURL::path(kFFmpeg);
  run.arguments = {"-nostdin", "-v", "error", "-y"};
  // ffmpeg applies options to the next file named after them, so the caller's inputs and codec
  // choices must come before the output path, which is appended last.
  run.arguments.insert(run.arguments.end(), options.begin(), options.end());
  run.arguments.push_back(output.string());
  run.workingDirectory = FileURL::path("/");
  const ProcessRunner::Output result = ProcessRunner::run(run);
  ASSERT_TRUE(result.isSuccess()) << result.standardError;
}

// The clips every test copies: one second of a test picture with a tone,
// H.264 and AAC in a QuickTime file, and the same without sound.
class Clips {
 public:
  // The picture is the first input and the tone the second. Neither clip asks for faststart, so
  // the movie index stays behind the media data, which the test with the halved clip depends on.
  Clips() {
    const std::vector<std::string> picture = {"-f", "lavfi", "-i", "testsrc2=size=160x120:rate=10:duration=1"};
    std::vector<std::string> withSound = picture;
    // Stored at a high quality, so that a compressed copy comes out smaller.
    withSound.insert(withSound.end(), {"-f", "lavfi", "-i", "sine=frequency=440:duration=1", "-c:v", "libx264", "-crf",
                                       "6", "-pix_fmt", "yuv420p", "-c:a", "aac", "-b:a", "256k", "-shortest"});
    makeClip(folder_.path() / "clip.mov", withSound);
    std::vector<std::string> silent = picture;
    silent.insert(silent.end(), {"-c:v", "libx264", "-crf", "6", "-pix_fmt", "yuv420p"});
    makeClip(folder_.path() / "silent.mov", silent);
  }
  fs::path clip() const { return folder_.path() / "clip.mov"; }
  fs::path silent() const { return folder_.path() / "silent.mov"; }

 private:
  testing::TempDir folder_;
};

// The clips are made on the first call and shared by later tests in the process, hence the const
// reference. In this fixture the first call comes from a test body, after SetUp has had its chance
// to skip, so a machine without ffmpeg does not try to make them.
const Clips& clips() {
  static const Clips made;
  return made;
}

// Each test gets its own temporary folder with three parts: `media` for sources and results,
// `tools` for the fake ffmpeg and its record, and `trash` for replaced files. Keeping the tools
// and the Trash outside `media` lets a test compare the exact set of names there.
class MediaVideoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip in SetUp also keeps the test body from running, so the folders below are not needed
    // in that case.
    if (!fs::exists(kFFmpeg)) GTEST_SKIP() << "ffmpeg is not installed";
    fs::create_directories(folder_);
    fs::create_directories(tools_);
    fs::create_directories(trash_);
    // Stands in for the system Trash. The file lands under the name of `recordedAs`, not of
    // `item`, and the same name goes into `trashed_`, so tests can check both the former bytes and
    // the order of the moves. The rename works because both folders lie in one temporary
    // directory.
    context_.trash = [this](const FileURL& item, const FileURL& recordedAs) -> std::optional<FileURL> {
      const fs::path landed = trash_ / recordedAs.lastPathComponent();
      fs::rename(item.path(), landed);
      trashed_.push_back(recordedAs.lastPathComponent());
      return url(landed);
    };
  }

  // The files keep the order given, and they are declared as videos whatever they hold, which is
  // how an audio file or noise gets as far as the executor. A null `word` leaves the parameter
  // out, as the compress tests do.
  ActionRequest request(const std::string& actionID, const std::vector<fs::path>& files, const char* word) const {
    std::vector<FileURL> urls;
    for (const auto& file : files) urls.push_back(url(file));
    ActionRequest result;
    result.id = UUID::random();
    result.actionID = ActionID(actionID);
    result.context = PalvexContext::files(std::move(urls), FileKind::video,
                                          files.size() == 1 ? SelectionMode::single : SelectionMode::multiple);
    if (word) result.parameter = InvocationParameter::option(word);
    return result;
  }

  // An empty `from` means the clip with sound. The copy's bytes are remembered under its name for
  // expectSourcesUntouched, so a source made in another way has to be added to `originals_` by
  // hand.
  fs::path copyClip(const std::string& name, const fs::path& from = {}) {
    const fs::path target = folder_ / name;
    fs::copy_file(from.empty() ? clips().clip() : from, target, fs::copy_options::overwrite_existing);
    originals_[name] = bytesOf(target);
    return target;
  }

  // A script installed as the ffmpeg record. Every run first appends its
  // arguments (one a line) and a line "--" to the "runs" file; `body` then
  // does the work, with $last the output and $src the input.
  void installFFmpeg(const std::string& body) {
    // A second call replaces the script but leaves the `runs` file, so tests that count runs per
    // case remove that file themselves. In the script, the empty loop leaves `last` at the final
    // argument, and `src` takes the argument that follows `-i`.
    const fs::path script = tools_ / "ffmpeg";
    std::ofstream stream(script);
    stream << "#!/bin/sh\n"
           << "for a in \"$@\"; do printf '%s\\n' \"$a\"; done >> '" << (tools_ / "runs").string() << "'\n"
           << "echo -- >> '" << (tools_ / "runs").string() << "'\n"
           << "for last in \"$@\"; do :; done\n"
           << "src=; prev=; for a in \"$@\"; do [ \"$prev\" = -i ] && src=$a; prev=$a; done\n"
           << body << "\n";
    // The script must be closed before it is started: Linux refuses to execute a file that is
    // still open for writing.
    stream.close();
    fs::permissions(script, fs::perms::owner_all);
    // The tool is registered in `context_` alone. A test that works with a copy of the context
    // must install first and copy afterwards, or carry the tools over.
    context_.tools.tools[ExternalToolID::ffmpeg] =
        InstalledTool{script.string(), std::nullopt, ExternalToolSource::custom, {}};
  }

  // The real ffmpeg behind the recording wrapper.
  void installRealFFmpeg() { installFFmpeg(std::string("exec ") + kFFmpeg + " \"$@\""); }

  // The recorded runs, each its argument list.
  std::vector<std::vector<std::string>> runs() const {
    // No `runs` file gives an empty list, the same as no runs. Arguments are told apart by line,
    // so one that held a line break would be read as two.
    std::vector<std::vector<std::string>> all;
    std::ifstream lines(tools_ / "runs");
    std::vector<std::string> current;
    for (std::string line; std::getline(lines, line);) {
      if (line == "--") {
        all.push_back(current);
        current.clear();
      } else {
        current.push_back(line);
      }
    }
    return all;
  }

  // Every copied source still holds its bytes, unless it was replaced.
  void expectSourcesUntouched(const std::set<std::string>& replaced = {}) const {
    // Covers what is in `originals_` and nothing else. The trace adds the file's name to a
    // failure, which would otherwise show just two strings of video bytes.
    for (const auto& [name, bytes] : originals_) {
      if (replaced.contains(name)) continue;
      SCOPED_TRACE(name);
      EXPECT_EQ(bytesOf(folder_ / name), bytes);
    }
  }

  void expectNoScratch() const {
    for (const std::string& name : namesIn(folder_)) EXPECT_FALSE(name.starts_with(".palvex-tmp-")) << name;
  }

  // Members are initialised in the order of declaration, so `temp_` must stay ahead of the three
  // paths built from it, and `doubles_` ahead of the context it supplies.
  testing::TempDir temp_;
  fs::path folder_ = temp_.path() / "media";
  fs::path tools_ = temp_.path() / "tools";
  fs::path trash_ = temp_.path() / "trash";
  std::vector<std::string> trashed_;
  std::map<std::string, std::string> originals_;
  testing::TestContext doubles_;
  ExecutionContext context_ = doubles_.context(ConflictPolicy::keepBoth, OutputPolicy::keepBoth);
  // Texts are expected as their key with the arguments in brackets, for example
  // `media.alreadyCompact %lld(1)`, so the checks do not depend on a translation.
  L10n::ScopedTestMode keys_;
};

// Compares argument lists without starting a process. The paths need not exist, and the test does
// not use the fixture, so it also runs where ffmpeg is not installed.
TEST(MediaVideoArgumentsTest, EveryRunHasItsExactArguments) {
  const FileURL source = FileURL::path("/V/clip.mov");
  const FileURL temporary = FileURL::path("/V/.palvex-tmp-X.mp4");
  // The part before the container's own options. `-progress pipe:1` sends the progress blocks to
  // standard output, and `-nostdin` keeps ffmpeg from waiting for keys. `-map_metadata 0` stands
  // after the input because it is an output option: it takes the metadata of the first input.
  const std::vector<std::string> head = {"-y",          "-hide_banner",  "-loglevel", "error",
                                         "-nostdin",    "-progress",     "pipe:1",    "-i",
                                         "/V/clip.mov", "-map_metadata", "0"};
  const std::vector<std::string> h264 = {"-c:v", "libx264", "-preset", "medium", "-crf", "20", "-pix_fmt", "yuv420p"};
  // Takes the first list by value and so leaves the shared lists unchanged; the calls can be
  // nested to chain several parts.
  const auto join = [](std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  const std::vector<std::string> aac = {"-c:a", "aac", "-b:a", "160k"};
  // Moves the movie index to the front of the file. It belongs to the MP4 family, so mp4, mov and
  // m4v expect it and mkv, webm and avi do not.
  const std::vector<std::string> fast = {"-movflags", "+faststart"};
  struct Case {
    VideoFormat format;
    std::vector<std::string> copy;
    std::vector<std::string> encode;
  };
  // An empty `copy` list, as for webm and avi, means the container has no stream copy attempt. The
  // other four try a copy that keeps the streams as they are and have an encode list for when that
  // fails.
  const Case cases[] = {
      {VideoFormat::mp4, join({"-c", "copy"}, fast), join(join(h264, aac), fast)},
      {VideoFormat::mov, join({"-c", "copy"}, fast), join(join(h264, aac), fast)},
      {VideoFormat::m4v, join({"-c", "copy"}, fast), join(join(h264, aac), fast)},
      {VideoFormat::mkv, {"-c", "copy"}, join(h264, aac)},
      {VideoFormat::webm,
       {},
       {"-c:v", "libvpx-vp9", "-crf", "32", "-b:v", "0", "-row-mt", "1", "-c:a", "libopus", "-b:a", "128k"}},
      {VideoFormat::avi, {}, join(h264, {"-c:a", "libmp3lame", "-q:a", "2"})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(fileExtension(c.format)));
    EXPECT_EQ(FFmpegBridge::convertCopyOptions(c.format), c.copy);
    EXPECT_EQ(FFmpegBridge::convertEncodeOptions(c.format), c.encode);
  }
  EXPECT_EQ(
      FFmpegBridge::compressOptions(),
      (std::vector<std::string>{"-c:v", "libx265", "-tag:v", "hvc1", "-preset", "medium", "-crf", "28", "-pix_fmt",
                                "yuv420p", "-c:a", "aac", "-b:a", "128k", "-movflags", "+faststart"}));
  // The full command is the head, then the options, then the output. The output has to be last,
  // and the tests below read it back from the last recorded argument.
  EXPECT_EQ(FFmpegBridge::videoArguments(source, temporary, {"-c", "copy"}),
            join(join(head, {"-c", "copy"}), {"/V/.palvex-tmp-X.mp4"}));
}

TEST_F(MediaVideoTest, RealFFmpegCopiesIntoMP4AndReencodesWebMInOneRun) {
  installRealFFmpeg();
  const fs::path source = copyClip("clip.mov");
  struct Case {
    const char* word;
    const char* output;
    std::size_t runs;
    const char* videoCodec;
    const char* audioCodec;
  };
  // The codecs show which way was taken. A stream copy keeps the source's H.264 and AAC, so mp4
  // and mkv report avc1 and aac, while webm reports vp09 and opus after its encode.
  const Case cases[] = {
      {"mp4", "clip.mp4", 1, "avc1", "aac"},
      {"mkv", "clip.mkv", 1, "avc1", "aac"},
      {"webm", "clip.webm", 1, "vp09", "opus"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    // The wrapper appends to this file, so without the removal the second case would count two
    // runs instead of one. The progress list is emptied for the same reason.
    fs::remove(tools_ / "runs");
    doubles_.itemProgress.clear();
    const MediaExecutor executor(ActionID("video.convert"), Kind::videoConvert);
    const ActionOutcome outcome = executor.execute(request("video.convert", {source}, c.word), context_, {});
    ASSERT_TRUE(outcome.feedback);
    ASSERT_NE(outcome.feedback->asSuccess(), nullptr);
    EXPECT_EQ(outcome.feedback->asSuccess()->key, "feedback.videosConverted");
    EXPECT_EQ(outcome.feedback->asSuccess()->detail, std::nullopt);
    const auto recorded = runs();
    ASSERT_EQ(recorded.size(), c.runs);
    const auto& arguments = recorded.front();
    // The result is first written under a hidden name in the destination's own folder, hence on
    // the same file system. That name differs from run to run, so it is taken from the record and
    // put into the expected argument list.
    const std::string temporary = arguments.back();
    EXPECT_EQ(fs::path(temporary).parent_path(), folder_);
    EXPECT_TRUE(fs::path(temporary).filename().string().starts_with(".palvex-tmp-"));
    const VideoFormat format = *videoFormatFromRawValue(c.word);
    const auto options = format == VideoFormat::webm ? FFmpegBridge::convertEncodeOptions(format)
                                                     : FFmpegBridge::convertCopyOptions(format);
    EXPECT_EQ(arguments, FFmpegBridge::videoArguments(url(source), FileURL::path(temporary), options));
    // Reads the finished file back, since an exit code alone would not show that the container and
    // its codecs are right. The length has some tolerance because audio and video frames do not
    // end exactly at one second.
    const MediaInfo info = MediaService::info(url(folder_ / c.output));
    EXPECT_EQ(info.videoCodec, c.videoCodec);
    EXPECT_EQ(info.audioCodec, c.audioCodec);
    EXPECT_NEAR(info.duration, 1.0, 0.15);
    EXPECT_FALSE(doubles_.itemProgress.empty());
  }
  expectSourcesUntouched();
  expectNoScratch();
  EXPECT_EQ(namesIn(folder_), (std::set<std::string>{"clip.mov", "clip.mp4", "clip.mkv", "clip.webm"}));
}

// Two ways to fail are covered: an error exit, whose reason is the text on standard error, and an
// exit of 0 that leaves an empty output. The second shows that the exit code alone does not count
// as success.
TEST_F(MediaVideoTest, AFailingFFmpegIsDeclinedOnceAndTheFileIsWrittenInProcess) {
  struct Case {
    const char* name;
    const char* body;
    const char* detail;
  };
  const Case cases[] = {
      {"non-zero exit", "echo 'Encoder exploded' >&2; exit 1", "Encoder exploded"},
      {"exit 0 with an empty file", ": > \"$last\"; exit 0", "media.ffmpeg.emptyOutput"},
  };
  const fs::path source = copyClip("clip.mov");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both files must go between cases. Old records would raise the run count above two, and an
    // `clip.mp4` from the case before could satisfy the media check below.
    fs::remove(tools_ / "runs");
    fs::remove(folder_ / "clip.mp4");
    installFFmpeg(c.body);
    // A new capture for each case, so the exact list below holds this case's messages alone.
    const LogCapture log;
    const MediaExecutor executor(ActionID("video.convert"), Kind::videoConvert);
    const ActionOutcome outcome = executor.execute(request("video.convert", {source}, "mp4"), context_, {});
    ASSERT_TRUE(outcome.feedback);
    ASSERT_NE(outcome.feedback->asSuccess(), nullptr);
    // The stream copy, then one re-encode, then the in-process converter.
    EXPECT_EQ(runs().size(), 2u);
    // One line is logged although two runs failed, the copy and the re-encode. The user sees a
    // plain success, so this line is where the failure shows.
    EXPECT_EQ(log.messages(), (std::vector<std::string>{"ffmpeg convert declined: error.toolFailed %@ %@(FFmpeg, " +
                                                        std::string(c.detail) + ")"}));
    const MediaInfo info = MediaService::info(url(folder_ / "clip.mp4"));
    EXPECT_TRUE(info.hasVideo);
    EXPECT_NEAR(info.duration, 1.0, 0.15);
  }
  expectSourcesUntouched();
  expectNoScratch();
}

// Nothing but ffmpeg writes mkv, webm and avi: when it fails, its own reason
// is the file's, not "this computer cannot export".
TEST_F(MediaVideoTest, AFailingFFmpegGivesItsOwnReasonForContainersOnlyItWrites) {
  const fs::path source = copyClip("clip.mov");
  installFFmpeg("echo 'Encoder exploded' >&2; exit 1");
  for (const char* word : {"mkv", "webm", "avi"}) {
    SCOPED_TRACE(word);
    const MediaExecutor executor(ActionID("video.convert"), Kind::videoConvert);
    const ActionOutcome outcome = executor.execute(request("video.convert", {source}, word), context_, {});
    ASSERT_EQ(outcome.result.failures.size(), 1u);
    // The reason is nested: the outer part names the file, the inner one names the tool and gives
    // its message from standard error.
    EXPECT_EQ(outcome.result.failures[0].reason,
              "error.media %@ %@(clip.mov, error.toolFailed %@ %@(FFmpeg, Encoder exploded))");
    ASSERT_NE(outcome.feedback->asError(), nullptr);
  }
  expectSourcesUntouched();
  expectNoScratch();
}

TEST_F(MediaVideoTest, SlotSystemStartsNoProcessAndMkvNeedsFFmpeg) {
  // The body does not matter as long as nothing starts it. The wrapper writes its record before
  // the body runs, so a missing `runs` file at the end proves that no process was started, even
  // one that failed at once.
  installFFmpeg("exit 1");
  // ffmpeg stays installed and registered; it is the choice for this slot that keeps it from being
  // used.
  context_.tools.preferences.setChoice(ToolSlot::videoEncoder, ToolChoice::system());
  const fs::path a = copyClip("a.mov");
  // A name that is not UTF-8 keeps its bytes in the output's name.
  const fs::path b = copyClip("b\xe9.mov");
  // An audio file without a picture, to be refused for its missing video track. It does not come
  // from copyClip, so its bytes are recorded by hand on the next line.
  makeClip(folder_ / "c tone.m4a", {"-f", "lavfi", "-i", "sine=frequency=440:duration=1", "-c:a", "aac"});
  originals_["c tone.m4a"] = bytesOf(folder_ / "c tone.m4a");
  {
    // One bad file among three gives a partial result: both videos are converted, and the failure
    // belongs to the audio file alone.
    const MediaExecutor executor(ActionID("video.batchConvert"), Kind::videoConvert);
    const ActionOutcome outcome =
        executor.execute(request("video.batchConvert", {folder_ / "c tone.m4a", b, a}, "mp4"), context_, {});
    ASSERT_NE(outcome.feedback->asPartial(), nullptr);
    EXPECT_EQ(outcome.feedback->asPartial()->succeeded, 2);
    ASSERT_EQ(outcome.result.failures.size(), 1u);
    EXPECT_EQ(outcome.result.failures[0].reason,
              "error.media %@ %@(c tone.m4a, media.error.noVideoTrack %@(c tone.m4a))");
  }
  {
    // The same two videos that just converted to mp4 now both fail, because the in-process path
    // has no writer for mkv. With no file done, the feedback is an error and not a partial result.
    const MediaExecutor executor(ActionID("video.batchConvert"), Kind::videoConvert);
    const ActionOutcome outcome = executor.execute(request("video.batchConvert", {a, b}, "mkv"), context_, {});
    ASSERT_EQ(outcome.result.failures.size(), 2u);
    EXPECT_EQ(outcome.result.failures[0].reason, "error.media %@ %@(a.mov, media.error.unsupportedOutput %@(mkv))");
    ASSERT_NE(outcome.feedback->asError(), nullptr);
  }
  {
    const MediaExecutor executor(ActionID("video.compress"), Kind::videoCompress);
    const ActionOutcome outcome = executor.execute(request("video.compress", {a}, nullptr), context_, {});
    ASSERT_NE(outcome.feedback->asSuccess(), nullptr);
    ASSERT_TRUE(outcome.feedback->asSuccess()->detail);
    // The detail begins with the system's name where an ffmpeg run would say FFmpeg. The saved
    // percentage depends on the encoder, so the check stops before the number.
    EXPECT_TRUE(outcome.feedback->asSuccess()->detail->starts_with("feedback.detail.system · feedback.detail.saved"));
    EXPECT_EQ(MediaService::info(url(folder_ / "a (media.suffix.compressed).mp4")).videoCodec, "hvc1");
  }
  EXPECT_FALSE(fs::exists(tools_ / "runs"));
  expectSourcesUntouched();
  expectNoScratch();
  // The set is exact, so it also shows that the refused audio file and the two mkv attempts left
  // nothing behind.
  EXPECT_EQ(namesIn(folder_), (std::set<std::string>{"a.mov", "b\xe9.mov", "c tone.m4a", "a.mp4", "b\xe9.mp4",
                                                     "a (media.suffix.compressed).mp4"}));
}

TEST_F(MediaVideoTest, BadInputFailsOnlyItsOwnFile) {
  struct Case {
    const char* name;
    Kind kind;
    bool withFFmpeg;
    const char* goodOutput;
  };
  const Case cases[] = {
      {"convert through ffmpeg", Kind::videoConvert, true, "c good.mp4"},
      {"convert in-process", Kind::videoConvert, false, "c good.mp4"},
      {"compress through ffmpeg", Kind::videoCompress, true, "c good (media.suffix.compressed).mp4"},
      {"compress in-process", Kind::videoCompress, false, "c good (media.suffix.compressed).mp4"},
  };
  const fs::path good = copyClip("c good.mov");
  // Random bytes under a video's name, a clip cut in half (its index was at
  // the end) and a clip without sound.
  std::string noise(20000, '\0');
  // A fixed start value gives the same noise on every run. The unsigned arithmetic wraps at 32
  // bits by definition, and the top byte is used because the low bits of such a generator repeat
  // quickly. The first step gives 7 * 1664525 + 1013904223 = 1025555898, whose top byte is 61.
  std::uint32_t state = 7;
  for (char& c : noise) {
    state = state * 1664525u + 1013904223u;
    c = static_cast<char>(state >> 24);
  }
  writeBytes(folder_ / "a noise.mov", noise);
  originals_["a noise.mov"] = noise;
  const std::string whole = bytesOf(clips().clip());
  writeBytes(folder_ / "b half.mov", whole.substr(0, whole.size() / 2));
  originals_["b half.mov"] = whole.substr(0, whole.size() / 2);
  // This source is expected to succeed: a missing sound track is no error, unlike a missing
  // picture.
  const fs::path silent = copyClip("d silent.mov", clips().silent());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // With no tool registered the work is done in-process, so the table runs both ways over the
    // same four files.
    context_.tools.tools.clear();
    if (c.withFFmpeg) installRealFFmpeg();
    doubles_.progress.clear();
    // The kind passed here decides between converting and compressing; the action ID is the same
    // in all four cases.
    const MediaExecutor executor(ActionID("video.batchConvert"), c.kind);
    // Good and bad files alternate, so each broken file but the last is followed by one that must
    // still be processed.
    const ActionOutcome outcome = executor.execute(
        request("video.batchConvert", {good, folder_ / "a noise.mov", silent, folder_ / "b half.mov"}, "mp4"), context_,
        {});
    ASSERT_TRUE(outcome.feedback);
    ASSERT_NE(outcome.feedback->asPartial(), nullptr);
    EXPECT_EQ(outcome.feedback->asPartial()->succeeded, 2);
    EXPECT_EQ(outcome.feedback->asPartial()->failed, 2);
    ASSERT_EQ(outcome.result.failures.size(), 2u);
    EXPECT_EQ(outcome.result.failures[0].url->lastPathComponent(), "a noise.mov");
    EXPECT_EQ(outcome.result.failures[1].url->lastPathComponent(), "b half.mov");
    EXPECT_TRUE(outcome.result.failures[0].reason.starts_with("error.media %@ %@(a noise.mov, "));
    // The count moves on for failed files too. Otherwise a batch with two failures out of four
    // would stop at 2 of 4.
    EXPECT_EQ(doubles_.progress, (std::vector<std::pair<std::int64_t, std::int64_t>>{{1, 4}, {2, 4}, {3, 4}, {4, 4}}));
    EXPECT_TRUE(MediaService::info(url(folder_ / c.goodOutput)).hasVideo);
    EXPECT_FALSE(fs::exists(folder_ / "a noise.mp4"));
    EXPECT_FALSE(fs::exists(folder_ / "b half.mp4"));
    expectNoScratch();
    // Removes the results and keeps the recorded sources, so every case starts from the same four
    // files and cannot pass on the output of the case before.
    for (const auto& entry : fs::directory_iterator(folder_)) {
      const std::string name = entry.path().filename().string();
      if (!originals_.contains(name)) fs::remove(entry.path());
    }
  }
  expectSourcesUntouched();
}

TEST_F(MediaVideoTest, ProgressComesFromFFmpegsProgressBlocks) {
  struct Case {
    const char* name;
    const char* lines;
    std::vector<double> reports;
  };
  // Reports are fractions of the clip's length, and `out_time_us` counts microseconds. With a clip
  // of one second, 250000 gives 0.25. Values are held between 0 and 1, so -5 gives 0.0 and 9000000
  // gives 1.0, while a time that is not a number gives no report.
  const Case cases[] = {
      {"a block every half second",
       "out_time_us=250000\\nprogress=continue\\nout_time_us=750000\\nprogress=continue",
       {0.25, 0.75}},
      {"the last block after a first",
       "out_time_us=500000\\nprogress=continue\\nout_time_us=1000000\\nprogress=end",
       {0.5, 1.0}},
      // A run done within half a second reads no duration and reports nothing.
      {"only the last block", "out_time_us=1000000\\nprogress=end", {}},
      {"past the end, before the start",
       "out_time_us=-5\\nprogress=continue\\nout_time_us=9000000\\nprogress=continue",
       {0.0, 1.0}},
      {"no time in the block", "out_time_us=N/A\\nprogress=continue", {}},
  };
  const fs::path source = copyClip("clip.mov");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The same kind of block also goes to standard error with a time of 0.5 s; it must not show up
    // among the reports, since progress is read from standard output. The small output makes the
    // first run count as a success, so no second run repeats the blocks.
    installFFmpeg(std::string("printf '") + c.lines + "\\n'; printf 'out_time_us=500000\\nprogress=continue\\n' >&2; " +
                  "printf small > \"$last\"");
    fs::remove(folder_ / "clip.mp4");
    doubles_.itemProgress.clear();
    const MediaExecutor executor(ActionID("video.convert"), Kind::videoConvert);
    executor.execute(request("video.convert", {source}, "mp4"), context_, {});
    // The sizes are asserted first because the loop below indexes both lists. The values get a
    // tolerance, as the clip's stated length need not be exactly one second.
    ASSERT_EQ(doubles_.itemProgress.size(), c.reports.size());
    for (std::size_t i = 0; i < c.reports.size(); ++i) EXPECT_NEAR(doubles_.itemProgress[i], c.reports[i], 0.02);
  }
}

// `value` in `bytes` bytes, most significant first.
std::string number(std::uint64_t value, int bytes) {
  // For example, `number(1000, 4)` shifts by 24, 16, 8 and 0 and gives the bytes 00 00 03 E8.
  // Higher bytes that do not fit the width are dropped.
  std::string text;
  for (int shift = (bytes - 1) * 8; shift >= 0; shift -= 8) text.push_back(static_cast<char>(value >> shift & 0xFF));
  return text;
}

// A box: its 32-bit size, its type and `body`; with `wide`, size 1 and a 64-bit size after the type.
std::string box(const std::string& type, const std::string& body, bool wide = false) {
  // The size counts the header as well as the body: 8 bytes in the short form, 16 in the wide one.
  // An empty `free` box therefore has size 8.
  if (wide) return number(1, 4) + type + number(16 + body.size(), 8) + body;
  return number(8 + body.size(), 4) + type + body;
}

// A movie header of `version` with the time scale and the duration.
std::string movieHeader(int version, std::uint32_t scale, std::uint64_t duration) {
  // Version 1 widens the two dates and the duration to 64 bits; the time scale stays at 32. Any
  // other version gets the narrow layout, so the unknown version 2 differs from a valid header in
  // its version byte alone. A version 0 body is 4 + 4 + 4 + 4 + 4 + 80 = 100 bytes.
  const int wide = version == 1 ? 8 : 4;
  return box("mvhd", std::string(1, static_cast<char>(version)) + std::string(3, '\0') + number(0, wide) +
                         number(0, wide) + number(scale, 4) + number(duration, wide) + std::string(80, '\0'));
}

// Progress needs the source's duration: the movie header of a QuickTime or
// MP4 file gives it at once, as the media engines read it; anything else,
// or a header that does not hold together, gives none.
TEST_F(MediaVideoTest, TheMovieHeaderGivesTheDurationOfQuickTimeAndMP4Files) {
  installRealFFmpeg();
  const fs::path mov = copyClip("clip.mov");
  // `clip.mov` has its index after the media and this copy has it in front, so the reader must
  // find the header in either place. The mkv holds the same streams but is not built from boxes.
  makeClip(folder_ / "fast.mp4", {"-i", mov.string(), "-c", "copy", "-movflags", "+faststart"});
  makeClip(folder_ / "clip.mkv", {"-i", mov.string(), "-c", "copy"});
  for (const char* name : {"clip.mov", "fast.mp4"}) {
    SCOPED_TRACE(name);
    const std::optional<double> stated = FFmpegBridge::movieHeaderDuration(url(folder_ / name));
    ASSERT_TRUE(stated);
    EXPECT_NEAR(*stated, MediaService::info(url(folder_ / name)).duration, 0.05);
  }
  EXPECT_EQ(FFmpegBridge::movieHeaderDuration(url(folder_ / "clip.mkv")), std::nullopt);

  const std::string type = box("ftyp", "isom\0\0\0\1isom");
  const std::string media = box("mdat", std::string(64, 'x'));
  struct Case {
    const char* name;
    std::string bytes;
    std::optional<double> duration;
  };
  // The duration is divided by the time scale: 2500 / 1000 = 2.5 s, 1800 / 600 = 3 s. A size of 0
  // lets a box run to the end of the file. All ones in a 32-bit duration mean not known. The
  // 12-byte header ends just where the time scale would begin, and the truncated box claims 116
  // bytes but has 40.
  const Case cases[] = {
      {"version 0, after the media", type + media + box("moov", movieHeader(0, 1000, 2500)), 2.5},
      {"version 1 in 64-bit boxes", type + box("moov", box("free", "") + movieHeader(1, 600, 1800), true), 3.0},
      {"a last box that runs to the end", type + std::string("\0\0\0\0moov", 8) + movieHeader(0, 10, 15), 1.5},
      {"no time scale", type + box("moov", movieHeader(0, 0, 2500)), std::nullopt},
      {"no duration (fragments)", type + box("moov", movieHeader(0, 1000, 0)), std::nullopt},
      {"duration not known", type + box("moov", movieHeader(0, 1000, 0xFFFFFFFF)), std::nullopt},
      {"an unknown version", type + box("moov", movieHeader(2, 1000, 2500)), std::nullopt},
      {"a header cut short", type + box("moov", box("mvhd", std::string(12, '\0'))), std::nullopt},
      {"a box larger than the file", type + box("moov", movieHeader(0, 1000, 2500)).substr(0, 40), std::nullopt},
      {"a box smaller than its header", type + std::string("\0\0\0\4moov", 8) + movieHeader(0, 1, 1), std::nullopt},
      {"no movie box", type + media, std::nullopt},
      {"not such a file", "hello, this is text and not a movie at all", std::nullopt},
      {"empty", "", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    writeBytes(folder_ / "made.mov", c.bytes);
    EXPECT_EQ(FFmpegBridge::movieHeaderDuration(url(folder_ / "made.mov")), c.duration);
  }
  // A folder and a missing file give no duration either, rather than an exception, so a caller can
  // ask without checking the path first.
  EXPECT_EQ(FFmpegBridge::movieHeaderDuration(url(folder_)), std::nullopt);
  EXPECT_EQ(FFmpegBridge::movieHeaderDuration(url(folder_ / "missing.mov")), std::nullopt);
}

TEST_F(MediaVideoTest, AResultBelowARegularFileIsDeclinedAndNothingIsLeft) {
  installRealFFmpeg();
  const fs::path source = copyClip("clip.mov");
  // With a regular file where the folder should be, nothing can be created below it, so every
  // attempt to write the result has to fail whatever the converter does.
  writeBytes(folder_ / "plain", "not a folder");
  const FileURL destination = url(folder_ / "plain" / "clip.mp4");
  const LogCapture log;
  // Calls the bridge directly, without the executor and its fallback. A false result means that
  // ffmpeg's way was declined and the caller may try another; it is not an exception.
  EXPECT_FALSE(FFmpegBridge::convert(url(source), destination, VideoFormat::mp4, context_.tools, {}, {}));
  EXPECT_FALSE(FFmpegBridge::compress(url(source), destination, context_.tools, {}, {}));
  ASSERT_EQ(log.messages().size(), 2u);
  EXPECT_TRUE(log.messages()[0].starts_with("ffmpeg convert declined: "));
  EXPECT_TRUE(log.messages()[1].starts_with("ffmpeg compress declined: "));
  // The in-process writer fails there as well, as a failure of the file.
  EXPECT_THROW(MediaService::convert(url(source), destination, VideoFormat::mp4), MediaServiceError);
  EXPECT_EQ(bytesOf(folder_ / "plain"), "not a folder");
  expectSourcesUntouched();
  expectNoScratch();
}

// The fake picks its output by the source path: 400000 zero bytes if `big` occurs in it, otherwise
// the five bytes `small`. The first must be larger than the copied clip and the second smaller.
// The pattern looks at the whole path, not just the file name.
TEST_F(MediaVideoTest, CompressionKeepsOnlySmallerResults) {
  // The fake writes a result of the size the source's name asks for.
  installFFmpeg("case \"$src\" in *big*) head -c 400000 /dev/zero > \"$last\";; *) printf small > \"$last\";; esac");
  const fs::path big = copyClip("a big.mov");
  const fs::path small = copyClip("b small.mov");
  const MediaExecutor executor(ActionID("video.batchCompress"), Kind::videoCompress);

  const ActionOutcome both = executor.execute(request("video.batchCompress", {small, big}, nullptr), context_, {});
  ASSERT_NE(both.feedback->asSuccess(), nullptr);
  EXPECT_EQ(both.feedback->asSuccess()->key, "feedback.videosCompressed");
  EXPECT_EQ(both.feedback->asSuccess()->count, 1);
  const std::int64_t before = static_cast<std::int64_t>(fs::file_size(small));
  // The fake's result has 5 bytes, so the saving is 100 - 5 / before * 100, rounded. A source of
  // 100000 bytes gives 99.995, which is shown as 100. The larger file's discarded result does not
  // enter into the figure.
  const long long saved = std::llround(100.0 - 5.0 / static_cast<double>(before) * 100.0);
  EXPECT_EQ(both.feedback->asSuccess()->detail, "FFmpeg · feedback.detail.saved %lld(" + std::to_string(saved) + ")");
  // A file whose result was not smaller is listed as a warning, and not among the succeeded or
  // failed files.
  EXPECT_EQ(both.result.warnings, (std::vector<std::string>{"a big.mov"}));
  EXPECT_EQ(both.result.succeeded, (std::vector<FileURL>{url(small)}));
  EXPECT_EQ(bytesOf(folder_ / "b small (media.suffix.compressed).mp4"), "small");

  // With the larger file alone there is nothing to keep, so the run ends with a notice that counts
  // the files already compact.
  const ActionOutcome none = executor.execute(request("video.batchCompress", {big}, nullptr), context_, {});
  // Not a failure: the notice reads as a finished run, not as an error.
  EXPECT_EQ(none.feedback, ActionFeedback::success("media.alreadyCompact %lld", 1));
  EXPECT_FALSE(none.feedback->isError());
  EXPECT_EQ(none.feedback->mainLine(), "media.alreadyCompact %lld(1)");
  EXPECT_TRUE(none.result.outputURLs.empty());
  expectSourcesUntouched();
  expectNoScratch();
  EXPECT_EQ(namesIn(folder_),
            (std::set<std::string>{"a big.mov", "b small.mov", "b small (media.suffix.compressed).mp4"}));
}

TEST_F(MediaVideoTest, OverwriteReplacesOnlyMP4SourcesAndOnlyWithSmallerResults) {
  installFFmpeg("case \"$src\" in *big*) head -c 400000 /dev/zero > \"$last\";; *) printf small > \"$last\";; esac");
  // The three names cover the three outcomes: an MP4 with its extension in capitals is replaced in
  // place, a MOV gets a new MP4 beside it because the result is in another container, and an MP4
  // whose result is larger stays as it is.
  const fs::path mp4 = copyClip("a.MP4");
  const fs::path mov = copyClip("b.MOV");
  const fs::path large = copyClip("c big.mp4");
  // The copy is taken after the fake was installed, so it holds the tool as well as the Trash
  // handler from SetUp.
  ExecutionContext overwriting = context_;
  overwriting.outputPolicy = OutputPolicy::overwrite;
  const MediaExecutor executor(ActionID("video.batchCompress"), Kind::videoCompress);
  const ActionOutcome outcome =
      executor.execute(request("video.batchCompress", {large, mov, mp4}, nullptr), overwriting, {});
  ASSERT_NE(outcome.feedback->asSuccess(), nullptr);
  EXPECT_EQ(outcome.feedback->asSuccess()->count, 2);
  EXPECT_TRUE(outcome.feedback->asSuccess()->detail->ends_with(" · feedback.detail.overwritten"));
  // The request listed the files as c, b, a, but the outputs come as a, b, so they do not follow
  // the order of the request.
  EXPECT_EQ(outcome.result.outputURLs,
            (std::vector<FileURL>{url(mp4), url(folder_ / "b (media.suffix.compressed).mp4")}));
  EXPECT_EQ(outcome.result.warnings, (std::vector<std::string>{"c big.mp4"}));
  // a.MP4 holds the result and its former bytes are in the Trash; the rest
  // are as they were.
  EXPECT_EQ(bytesOf(mp4), "small");
  // The larger file must not appear here: a source goes to the Trash only once a smaller result is
  // there to take its place.
  EXPECT_EQ(trashed_, (std::vector<std::string>{"a.MP4"}));
  EXPECT_EQ(bytesOf(trash_ / "a.MP4"), originals_["a.MP4"]);
  expectSourcesUntouched({"a.MP4"});
  expectNoScratch();
  EXPECT_EQ(namesIn(folder_),
            (std::set<std::string>{"a.MP4", "b.MOV", "c big.mp4", "b (media.suffix.compressed).mp4"}));
  // Overwriting was set as the policy beforehand, so no panel may ask about it again.
  EXPECT_TRUE(doubles_.panels->asked().empty());
}

TEST_F(MediaVideoTest, ReplacingAnExistingResultWaitsForTheSizeRule) {
  installFFmpeg("case \"$src\" in *big*) head -c 400000 /dev/zero > \"$last\";; *) printf small > \"$last\";; esac");
  struct Case {
    const char* source;
    const char* existingAfter;
    bool kept;
  };
  // A result from an earlier run, holding `older`, is already in place. It must survive when the
  // new one is too large, so the size has to be compared before the old file is given up.
  const Case cases[] = {
      {"big.mov", "older", false},
      {"small.mov", "small", true},
  };
  // A context made for another conflict policy knows nothing of the fake ffmpeg, so the tools are
  // carried over from `context_`. The Trash handler from SetUp is not.
  const ExecutionContext replacing = [&] {
    ExecutionContext context = doubles_.context(ConflictPolicy::replace, OutputPolicy::keepBoth);
    context.tools = context_.tools;
    return context;
  }();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    const fs::path source = copyClip(c.source);
    // This is the exact name the compressed copy will want, for example `big
    // (media.suffix.compressed).mp4`, which is what brings about the conflict.
    const fs::path existing = folder_ / (fs::path(c.source).stem().string() + " (media.suffix.compressed).mp4");
    writeBytes(existing, "older");
    const MediaExecutor executor(ActionID("video.compress"), Kind::videoCompress);
    const ActionOutcome outcome = executor.execute(request("video.compress", {source}, nullptr), replacing, {});
    EXPECT_EQ(bytesOf(existing), c.existingAfter);
    // A copy that did not get smaller is no failure either: only the notice differs.
    ASSERT_NE(outcome.feedback->asSuccess(), nullptr);
    EXPECT_EQ(outcome.feedback->asSuccess()->key, c.kept ? "feedback.videosCompressed" : "media.alreadyCompact %lld");
    EXPECT_EQ(outcome.result.succeeded.size(), c.kept ? 1u : 0u);
  }
  expectSourcesUntouched();
  expectNoScratch();
}

TEST_F(MediaVideoTest, TheOutputModeIsAskedOnceAndADismissedPromptTouchesNothing) {
  installFFmpeg("printf small > \"$last\"");
  const fs::path a = copyClip("a.mp4");
  const fs::path b = copyClip("b.mp4");
  ExecutionContext asking = context_;
  asking.outputPolicy = OutputPolicy::ask;
  const MediaExecutor executor(ActionID("video.batchCompress"), Kind::videoCompress);
  // No answer has been set for the output mode panel, which counts as a dismissed prompt. It ends
  // the whole action as cancelled, before a process is started.
  const auto dismissed = testing::errorOf([&] {
    executor.execute(request("video.batchCompress", {a, b}, nullptr), asking, {});
  });
  ASSERT_TRUE(dismissed);
  EXPECT_EQ(dismissed->errorCase(), ExecutionError::Case::cancelled);
  EXPECT_FALSE(fs::exists(tools_ / "runs"));

  // The second field asks for the choice to be remembered, which the check of
  // `rememberedOutputModes` below confirms.
  doubles_.panels->outputModeAnswer = OutputModeChoice{OutputMode::overwrite, true};
  const ActionOutcome outcome = executor.execute(request("video.batchCompress", {a, b}, nullptr), asking, {});
  ASSERT_NE(outcome.feedback->asSuccess(), nullptr);
  // Two in total: one prompt from the dismissed run and one from this run, although this run
  // handles two files.
  EXPECT_EQ(doubles_.panels->asked().size(), 2u);
  EXPECT_EQ(doubles_.rememberedOutputModes, (std::vector<OutputMode>{OutputMode::overwrite}));
  EXPECT_EQ(bytesOf(a), "small");
  EXPECT_EQ(bytesOf(b), "small");
  EXPECT_EQ(trashed_, (std::vector<std::string>{"a.mp4", "b.mp4"}));
  expectNoScratch();
}

TEST_F(MediaVideoTest, AStopEndsAHungFFmpegAtOnceWithoutAFallback) {
  // One progress block gives the test its moment to cancel, then the process hangs. With `exec`
  // the sleep takes the shell's place, so ending the started process ends the sleep too and leaves
  // no child that holds the pipes open.
  installFFmpeg("echo out_time_us=250000; echo progress=continue; exec sleep 600");
  const fs::path a = copyClip("a.mov");
  const fs::path b = copyClip("b.mov");
  struct Case {
    const char* name;
    Kind kind;
  };
  const Case cases[] = {{"convert", Kind::videoConvert}, {"compress", Kind::videoCompress}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(tools_ / "runs");
    // A stop request cannot be withdrawn, so each case needs its own source.
    std::stop_source stop;
    ExecutionContext context = context_;
    // The user cancels once ffmpeg has reported its first progress.
    context.reportItemProgress = [&stop](double) { stop.request_stop(); };
    const LogCapture log;
    const MediaExecutor executor(ActionID("video.batchConvert"), c.kind);
    EXPECT_THROW(executor.execute(request("video.batchConvert", {a, b}, "mp4"), context, stop.get_token()),
                 CancellationError);
    // One run, no re-encode, no declined line, nothing written.
    EXPECT_EQ(runs().size(), 1u);
    EXPECT_TRUE(log.messages().empty());
    EXPECT_EQ(namesIn(folder_), (std::set<std::string>{"a.mov", "b.mov"}));
  }
  // A stop before the run starts no process.
  fs::remove(tools_ / "runs");
  // Here the token is stopped before the call, so cancellation has to be noticed before ffmpeg is
  // launched and not just while waiting for it.
  std::stop_source stopped;
  stopped.request_stop();
  EXPECT_THROW(
      FFmpegBridge::convert(url(a), url(folder_ / "a.mp4"), VideoFormat::mp4, context_.tools, {}, stopped.get_token()),
      CancellationError);
  EXPECT_FALSE(fs::exists(tools_ / "runs"));
  expectSourcesUntouched();
}


// A drive with no room left for a compressed copy fails its video in words
// that name the drive and the copy, through ffmpeg and in-process alike,
// never the hidden name the copy was made under; nothing of it is left.
TEST_F(MediaVideoTest, ADriveWithNoRoomLeftIsNamedWithTheCopy) {
  struct Case {
    const char* name;
    bool withFFmpeg;
  };
  for (const Case& c : {Case{"through ffmpeg", true}, Case{"in-process", false}}) {
    SCOPED_TRACE(c.name);
    // Each case gets a fresh drive, so nothing left by one way can change the free space the other
    // one finds.
    testing::ScratchDrive drive("2m");
    if (!drive.mounted()) GTEST_SKIP() << drive.reason();
    context_.tools.tools.clear();
    if (c.withFFmpeg) installRealFFmpeg();
    // The source has to be copied before the drive is filled, as there would be no room for it
    // afterwards. It lies outside the fixture's folder and is not in `originals_`.
    fs::copy_file(clips().clip(), drive / "clip.mov");
    drive.fill("ballast");
    const MediaExecutor executor(ActionID("video.compress"), Kind::videoCompress);
    const ActionOutcome outcome = executor.execute(request("video.compress", {drive / "clip.mov"}, nullptr), context_, {});

    // The expected text is put together from the drive's name, the final name of the copy and the
    // space free after the run. Anything left behind on the drive would reduce that space.
    const std::string reason = "file.problem.noRoomLeft %@ %@ %@(" + drive.path().filename().string() +
                               ", clip (media.suffix.compressed).mp4, " +
                               formatByteCount(static_cast<std::int64_t>(*availableSpace(drive.path()))) + ")";
    ASSERT_EQ(outcome.result.failures.size(), 1u);
    EXPECT_EQ(outcome.result.failures[0].url, url(drive / "clip.mov"));
    EXPECT_EQ(outcome.result.failures[0].reason, reason);
    EXPECT_EQ(outcome.feedback, ActionFeedback::error(reason));
    // expectNoScratch looks at the fixture's folder, so the drive needs its own exact list of
    // names. It shows that no partial copy stayed, hidden or not.
    EXPECT_EQ(namesIn(drive.path()), (std::set<std::string>{"clip.mov", "ballast"}));
  }
}

}  // namespace
}  // namespace palvex
