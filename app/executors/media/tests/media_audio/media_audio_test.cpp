// The audio actions run on real files in a temporary folder: in-process
// formats, ffmpeg-only formats through a fake ffmpeg that records its
// arguments (and the real one where installed), files that fail alone,
// errors that end the request, conflicts and cancellation. Every source is
// checked byte-identical afterwards.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <stop_token>
#include <string>
#include <vector>

#include "palvex/core/l10n/L10n.hpp"
#include "palvex/executors/media/MediaExecutor.hpp"
#include "palvex/media/MediaService.hpp"
#include "palvex/pipeline/ExecutionError.hpp"
#include "palvex/support/Cancellation.hpp"
#include "palvex/testing/ExecutorDoubles.hpp"
#include "palvex/testing/TestEnvironment.hpp"

namespace palvex {
namespace {

namespace fs = std::filesystem;
using Kind = MediaExecutor::Kind;

// A file that cannot be opened reads as an empty string, so a comparison with known bytes also
// fails when the file is missing.
std::string bytesOf(const fs::path& path) {
  std::ifstream stream(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
}

// Replaces whatever the file held. The stream closes on return, so the bytes are written out
// before the executor reads them.
void writeBytes(const fs::path& path, const std::string& bytes) {
  std::ofstream stream(path, std::ios::binary);
  stream << bytes;
}

// Low byte first, as WAV files need: 0x1234 is appended as 0x34, 0x12.
void put16(std::string& out, std::uint16_t value) {
  out.push_back(static_cast<char>(value & 0xff));
  out.push_back(static_cast<char>(value >> 8));
}

// The low half goes first and put16 orders the bytes within each half, so 0x12345678 becomes 78 56
// 34 12.
void put32(std::string& out, std::uint32_t value) {
  put16(out, static_cast<std::uint16_t>(value & 0xffff));
  put16(out, static_cast<std::uint16_t>(value >> 16));
}

// Half a second of a 440 Hz tone, 16-bit mono at 8000 samples a second.
void writeTone(const fs::path& path) {
  constexpr std::uint32_t rate = 8000;
  // Half of 8000 gives 4000 samples, the 0.5 s that the duration and progress checks rely on.
  constexpr std::uint32_t samples = rate / 2;
  std::string data;
  for (std::uint32_t i = 0; i < samples; ++i) {
    // The value goes through int16_t first because converting a negative double straight to an
    // unsigned type is undefined. A sample of -8000 becomes 0xE0C0 and is stored as C0 E0.
    put16(data, static_cast<std::uint16_t>(static_cast<std::int16_t>(8000 * std::sin(2 * M_PI * 440 * i / rate))));
  }
  std::string file = "RIFF";
  // The RIFF size leaves out its own 8-byte header: 4 bytes for WAVE, 24 for the format chunk and
  // 8 for the data header make 36. With 4000 samples of 2 bytes the field holds 8036.
  put32(file, 36 + static_cast<std::uint32_t>(data.size()));
  file += "WAVEfmt ";
  // The format chunk has 16 bytes: format 1 (PCM), one channel, the sample rate, 16000 bytes a
  // second, 2 bytes a frame and 16 bits a sample. The order and width of these writes are the file
  // layout.
  put32(file, 16);
  put16(file, 1);
  put16(file, 1);
  put32(file, rate);
  put32(file, rate * 2);
  put16(file, 2);
  put16(file, 16);
  file += "data";
  put32(file, static_cast<std::uint32_t>(data.size()));
  writeBytes(path, file + data);
}

// The names in the folder, hidden ones included.
std::set<std::string> namesIn(const fs::path& folder) {
  // A set makes the comparison independent of the order in which the directory lists its entries,
  // and a leftover temporary file shows up as an extra name.
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
  return names;
}

class MediaAudioTest : public ::testing::Test {
 protected:
  // Builds the request as a user's selection would. A null `word` leaves the parameter unset,
  // which tests the default format. The file kind is audio even when a test passes a .mov, and an
  // empty list counts as a multiple selection.
  ActionRequest request(const std::string& actionID, const std::vector<fs::path>& files, const char* word) const {
    std::vector<FileURL> urls;
    for (const auto& file : files) urls.push_back(FileURL::path(file.string()));
    ActionRequest result;
    result.id = UUID::random();
    result.actionID = ActionID(actionID);
    result.context = PalvexContext::files(std::move(urls), FileKind::audio,
                                          files.size() == 1 ? SelectionMode::single : SelectionMode::multiple);
    if (word) result.parameter = InvocationParameter::option(word);
    return result;
  }

  // A fake ffmpeg: records its arguments one a line, reports half of the
  // half-second tone done, and writes `body` into its last argument unless
  // told to fail.
  fs::path fakeFFmpeg(const std::string& body, int exitCode = 0) {
    const fs::path script = tools_ / "ffmpeg";
    std::ofstream stream(script);
    // The argument file is written anew on each run, so it holds only the latest call. It is also
    // the first thing the script does, so a missing file proves that the script never ran.
    stream << "#!/bin/sh\n"
           << "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" << (tools_ / "args").string() << "'\n"
           << "echo out_time_us=250000\necho progress=continue\n"
           << "for last in \"$@\"; do :; done\n";
    // The body stands between single quotes in the script, so it must not contain one itself.
    if (exitCode == 0) stream << "printf '%s' '" << body << "' > \"$last\"\n";
    else stream << "echo 'Encoder exploded' >&2\n";
    stream << "exit " << exitCode << "\n";
    // Closed before anyone runs it: the text has to be flushed, and Linux refuses to execute a
    // file that is still open for writing.
    stream.close();
    fs::permissions(script, fs::perms::owner_all);
    // Registers the script as the installed ffmpeg. The empty last field means that no payload is
    // missing, so the tool counts as usable.
    context_.tools.tools[ExternalToolID::ffmpeg] =
        InstalledTool{script.string(), std::nullopt, ExternalToolSource::custom, {}};
    return script;
  }

  // The order of these members matters: the two folders are initialized from temp_, and context_
  // is made from doubles_, so each source has to be declared first.
  testing::TempDir temp_;
  fs::path folder_ = temp_.path() / "media";
  // Kept apart from the media folder so that the script and its argument record never appear in
  // namesIn(folder_).
  fs::path tools_ = temp_.path() / "tools";
  testing::TestContext doubles_;
  ExecutionContext context_ = doubles_.context(ConflictPolicy::keepBoth);
  // Makes texts come back as their keys, which is why expected names and reasons contain parts
  // such as media.suffix.converted.
  L10n::ScopedTestMode keys_;

  void SetUp() override {
    fs::create_directories(folder_);
    fs::create_directories(tools_);
  }
};

TEST_F(MediaAudioTest, InProcessFormatsAreWrittenBesideTheSourceWithoutFFmpeg) {
  struct Case {
    const char* word;
    const char* output;
  };
  // Converting to wav would land on the source's own name, so that output gets the suffix. No word
  // at all gives m4a.
  const Case cases[] = {
      {"m4a", "tone.m4a"},
      {"aiff", "tone.aiff"},
      {"wav", "tone (media.suffix.converted).wav"},
      {nullptr, "tone.m4a"},
  };
  // An installed ffmpeg is not used for these formats.
  fakeFFmpeg("never");
  const fs::path source = folder_ / "tone.wav";
  writeTone(source);
  const std::string original = bytesOf(source);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word ? c.word : "(none)");
    // The last case writes tone.m4a again. Under keepBoth the file left by the first case would
    // push it to another name.
    fs::remove(folder_ / c.output);
    const MediaExecutor executor(ActionID("audio.convert"), Kind::audioConvert);
    const ActionOutcome outcome = executor.execute(request("audio.convert", {source}, c.word), context_, {});
    ASSERT_TRUE(outcome.feedback);
    ASSERT_NE(outcome.feedback->asSuccess(), nullptr);
    EXPECT_EQ(outcome.feedback->asSuccess()->key, "feedback.audioConverted");
    EXPECT_EQ(outcome.feedback->asSuccess()->count, 1);
    ASSERT_EQ(outcome.result.outputURLs.size(), 1u);
    EXPECT_EQ(outcome.result.outputURLs[0].path(), (folder_ / c.output).string());
    // Reading the output back shows that it is real audio of the right length and not just a file
    // with the right name.
    const MediaInfo info = MediaService::info(outcome.result.outputURLs[0]);
    EXPECT_TRUE(info.hasAudio);
    EXPECT_NEAR(info.duration, 0.5, 0.1);
    EXPECT_EQ(bytesOf(source), original);
  }
  // The fake records its arguments as soon as it starts, so no record means it was not called in
  // any of the four cases.
  EXPECT_FALSE(fs::exists(tools_ / "args"));
  EXPECT_EQ(namesIn(folder_), (std::set<std::string>{"tone.wav", "tone.m4a", "tone.aiff",
                                                     "tone (media.suffix.converted).wav"}));
}

TEST_F(MediaAudioTest, AFileThatFailsCostsOnlyItselfAndTheRunReportsEveryFile) {
  writeTone(folder_ / "b good.wav");
  // 4096 equal bytes under a media extension: the file exists and can be read, but holds nothing
  // to extract.
  writeBytes(folder_ / "a broken.mov", std::string(4096, '\x5a'));
  writeTone(folder_ / "c good.wav");
  const std::string broken = bytesOf(folder_ / "a broken.mov");
  const MediaExecutor executor(ActionID("video.batchExtractAudio"), Kind::extractAudio);
  // The request lists c, a, b, so the order of the results below cannot come from the request by
  // chance.
  const ActionOutcome outcome = executor.execute(
      request("video.batchExtractAudio", {folder_ / "c good.wav", folder_ / "a broken.mov", folder_ / "b good.wav"},
              "wav"),
      context_, {});
  ASSERT_TRUE(outcome.feedback);
  ASSERT_NE(outcome.feedback->asPartial(), nullptr);
  EXPECT_EQ(outcome.feedback->asPartial()->key, "feedback.audioExtracted");
  EXPECT_EQ(outcome.feedback->asPartial()->succeeded, 2);
  EXPECT_EQ(outcome.feedback->asPartial()->failed, 1);
  ASSERT_EQ(outcome.result.failures.size(), 1u);
  EXPECT_EQ(outcome.result.failures[0].url->path(), (folder_ / "a broken.mov").string());
  // Only the start is compared: the key and the file name are fixed, while the decoder's own
  // wording after them is left open.
  EXPECT_TRUE(outcome.result.failures[0].reason.starts_with("error.media %@ %@(a broken.mov, "));
  // Natural order, whatever order the request had.
  ASSERT_EQ(outcome.result.succeeded.size(), 2u);
  EXPECT_EQ(outcome.result.succeeded[0].lastPathComponent(), "b good.wav");
  // The failed file advances the count like the others, so the run still reaches 3 of 3.
  EXPECT_EQ(doubles_.progress, (std::vector<std::pair<std::int64_t, std::int64_t>>{{1, 3}, {2, 3}, {3, 3}}));
  EXPECT_EQ(bytesOf(folder_ / "a broken.mov"), broken);
  EXPECT_EQ(namesIn(folder_),
            (std::set<std::string>{"a broken.mov", "b good.wav", "c good.wav", "b good (media.suffix.converted).wav",
                                   "c good (media.suffix.converted).wav"}));
  // Two files were written but the workspace is called once for the run, not once for each output.
  EXPECT_EQ(doubles_.workspace->calls().size(), 1u);
}

TEST_F(MediaAudioTest, MP3AndFLACWithoutFFmpegFailEveryFileAndWriteNothing) {
  writeTone(folder_ / "one.wav");
  writeTone(folder_ / "two.wav");
  // A record that still misses a payload counts as not installed.
  context_.tools.tools[ExternalToolID::ffmpeg] =
      InstalledTool{(tools_ / "ffmpeg").string(), std::nullopt, ExternalToolSource::palvex, {"ffprobe"}};
  for (const char* word : {"mp3", "flac"}) {
    SCOPED_TRACE(word);
    const MediaExecutor executor(ActionID("audio.batchConvert"), Kind::audioConvert);
    const ActionOutcome outcome =
        executor.execute(request("audio.batchConvert", {folder_ / "one.wav", folder_ / "two.wav"}, word), context_, {});
    ASSERT_EQ(outcome.result.failures.size(), 2u);
    const std::string format = std::string(word) == "mp3" ? "MP3" : "FLAC";
    // In test mode a formatted text is its key followed by the arguments in brackets. The ffmpeg
    // message is itself an argument of the media error, hence the nesting.
    EXPECT_EQ(outcome.result.failures[0].reason, "error.media %@ %@(one.wav, media.needsFFmpeg %@(" + format + "))");
    ASSERT_TRUE(outcome.feedback);
    ASSERT_NE(outcome.feedback->asError(), nullptr);
    // When every file fails, the notice is an error that shows the first file's reason, not a
    // partial result.
    EXPECT_EQ(outcome.feedback->asError()->message, outcome.result.failures[0].reason);
  }
  EXPECT_EQ(namesIn(folder_), (std::set<std::string>{"one.wav", "two.wav"}));
  // With no output there is nothing to show, so the workspace is left alone.
  EXPECT_TRUE(doubles_.workspace->calls().empty());
}

TEST_F(MediaAudioTest, FFmpegWritesMP3AndFLACWithItsExactArguments) {
  fakeFFmpeg("ID3 fake");
  const fs::path source = folder_ / "talk.mov";
  writeTone(source);  // a WAV under another name: only the bytes count
  const MediaExecutor executor(ActionID("video.extractAudio"), Kind::extractAudio);
  struct Case {
    const char* word;
    std::vector<std::string> codec;
  };
  const Case cases[] = {
      {"mp3", {"-c:a", "libmp3lame", "-q:a", "2"}},
      {"flac", {"-c:a", "flac"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    // The double collects values across runs, so without this the second case could pass on the
    // progress of the first.
    doubles_.itemProgress.clear();
    const ActionOutcome outcome = executor.execute(request("video.extractAudio", {source}, c.word), context_, {});
    ASSERT_TRUE(outcome.feedback);
    ASSERT_NE(outcome.feedback->asSuccess(), nullptr);
    const fs::path output = folder_ / ("talk." + std::string(c.word));
    EXPECT_EQ(bytesOf(output), "ID3 fake");
    std::vector<std::string> arguments;
    std::ifstream lines(tools_ / "args");
    for (std::string line; std::getline(lines, line);) arguments.push_back(line);
    ASSERT_FALSE(arguments.empty());
    // The output path comes last and its name varies from run to run. Its folder and prefix are
    // checked here, then the recorded value goes into the expected list.
    const std::string temporary = arguments.back();
    EXPECT_EQ(fs::path(temporary).parent_path(), folder_);
    EXPECT_TRUE(fs::path(temporary).filename().string().starts_with(".palvex-tmp-"));
    // The whole list is compared in order, so an added, dropped or moved option fails the test.
    // Only the codec part differs between mp3 and flac.
    std::vector<std::string> expected = {"-y",          "-hide_banner", "-loglevel", "error", "-nostdin",
                                         "-progress",   "pipe:1",       "-i",        source.string(), "-vn",
                                         "-map_metadata", "0"};
    expected.insert(expected.end(), c.codec.begin(), c.codec.end());
    expected.push_back(temporary);
    EXPECT_EQ(arguments, expected);
    ASSERT_FALSE(doubles_.itemProgress.empty());
    // The fake reports 250000 microseconds done; against a source of 0.5 s that is a progress of
    // 0.5.
    EXPECT_NEAR(doubles_.itemProgress.back(), 0.5, 0.05);
  }
  // The hidden temporary name checked above must be gone once the output has its final name.
  EXPECT_EQ(namesIn(folder_), (std::set<std::string>{"talk.mov", "talk.mp3", "talk.flac"}));
}

// One file ffmpeg fails on (a silent video, a broken file) fails alone: the
// batch goes on, the next file is written, and the failed file's older
// result stays as it was.
TEST_F(MediaAudioTest, AFailedOrEmptyFFmpegRunFailsItsFileAndTheBatchGoesOn) {
  writeTone(folder_ / "a.wav");
  writeTone(folder_ / "b.wav");
  // The first output's name is taken; the user chose to replace it.
  writeBytes(folder_ / "a.mp3", "older");
  // Both cases must end the same way for a.wav and differ only in the detail: one run reports an
  // error, the other claims success but leaves an empty file.
  struct Case {
    const char* name;
    const char* onA;  // what the fake does for a.wav
    const char* detail;
  };
  const Case cases[] = {
      {"non-zero exit", "echo 'Encoder exploded' >&2; exit 1", "Encoder exploded"},
      {"exit 0 with an empty file", ": > \"$last\"; exit 0", "media.ffmpeg.emptyOutput"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    doubles_.progress.clear();
    // Removed so that the b.mp3 found after this round was written by this round.
    std::filesystem::remove(folder_ / "b.mp3");
    // Called for the registration and the execute permission. The next statement replaces the
    // script's text, which leaves the permissions of the existing file as they are.
    const fs::path script = fakeFFmpeg("ID3 fake");
    std::ofstream(script) << "#!/bin/sh\nfor last in \"$@\"; do :; done\n"
                          << "case \"$*\" in *a.wav*) " << c.onA << ";; esac\n"
                          << "printf 'ID3 fake' > \"$last\"\n";
    ExecutionContext context = doubles_.context(ConflictPolicy::replace);
    // The new context is built for the replace policy and does not carry the fake registered in
    // context_, so the tools are copied over.
    context.tools = context_.tools;
    const MediaExecutor executor(ActionID("audio.convert"), Kind::audioConvert);
    const ActionOutcome outcome =
        executor.execute(request("audio.convert", {folder_ / "a.wav", folder_ / "b.wav"}, "mp3"), context, {});
    // Built through the same error type the executor reports, so the test pins the detail and the
    // nesting without repeating the tool message's layout.
    const std::string reason =
        L10n::format("error.media %@ %@", "a.wav", ExecutionError::toolFailed("FFmpeg", c.detail).errorDescription());
    EXPECT_EQ(outcome.result.failures, (std::vector<ActionFailure>{{FileURL::path((folder_ / "a.wav").string()), reason}}));
    EXPECT_EQ(outcome.result.succeeded, std::vector<FileURL>{FileURL::path((folder_ / "b.wav").string())});
    EXPECT_EQ(outcome.result.outputURLs, std::vector<FileURL>{FileURL::path((folder_ / "b.mp3").string())});
    EXPECT_EQ(outcome.feedback, ActionFeedback::partial("feedback.audioConverted", 1, 1));
    // The replace answer alone must not cost the old file: it stays until there is a complete
    // result to put in its place.
    EXPECT_EQ(bytesOf(folder_ / "a.mp3"), "older");
    EXPECT_EQ(bytesOf(folder_ / "b.mp3"), "ID3 fake");
    EXPECT_EQ(namesIn(folder_), (std::set<std::string>{"a.wav", "b.wav", "a.mp3", "b.mp3"}));
    EXPECT_EQ(doubles_.progress, (std::vector<std::pair<std::int64_t, std::int64_t>>{{1, 2}, {2, 2}}));
  }
}

TEST_F(MediaAudioTest, AStopEndsAHungFFmpegAtOnceAndLeavesNothingBehind) {
  const fs::path script = tools_ / "ffmpeg";
  {
    // The inner block closes the stream before the script is run.
    std::ofstream stream(script);
    // With exec the sleep takes over the shell's process, so ending that one process ends the
    // hang. A child of the shell could live on and hold the output pipe open.
    stream << "#!/bin/sh\necho out_time_us=250000\necho progress=continue\nexec sleep 600\n";
  }
  fs::permissions(script, fs::perms::owner_all);
  context_.tools.tools[ExternalToolID::ffmpeg] =
      InstalledTool{script.string(), std::nullopt, ExternalToolSource::custom, {}};
  writeTone(folder_ / "a.wav");
  writeTone(folder_ / "b.wav");
  // The user cancels once ffmpeg has reported its first progress.
  std::stop_source stop;
  // The stop comes from inside the run, at a moment when ffmpeg is known to be working. The
  // callback refers to the local stop source, which outlives the call below.
  context_.reportItemProgress = [&stop](double) { stop.request_stop(); };
  const MediaExecutor executor(ActionID("audio.batchConvert"), Kind::audioConvert);
  // A stop leaves as an exception, not as an outcome with failed files, so the batch does not go
  // on to report the second file.
  EXPECT_THROW(executor.execute(request("audio.batchConvert", {folder_ / "a.wav", folder_ / "b.wav"}, "mp3"),
                                context_, stop.get_token()),
               CancellationError);
  // Neither an output nor a hidden temporary file remains from the run that was cut off.
  EXPECT_EQ(namesIn(folder_), (std::set<std::string>{"a.wav", "b.wav"}));
}

TEST_F(MediaAudioTest, RealFFmpegWritesPlayableMP3AndFLAC) {
  if (!fs::exists("/usr/bin/ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
  // Points the executor at the real program, so this test covers what the fakes cannot: that the
  // arguments are accepted and give a readable file.
  context_.tools.tools[ExternalToolID::ffmpeg] =
      InstalledTool{"/usr/bin/ffmpeg", std::nullopt, ExternalToolSource::custom, {}};
  const fs::path source = folder_ / "tone.wav";
  writeTone(source);
  const std::string original = bytesOf(source);
  for (const char* word : {"mp3", "flac"}) {
    SCOPED_TRACE(word);
    const MediaExecutor executor(ActionID("audio.convert"), Kind::audioConvert);
    const ActionOutcome outcome = executor.execute(request("audio.convert", {source}, word), context_, {});
    ASSERT_TRUE(outcome.feedback);
    ASSERT_NE(outcome.feedback->asSuccess(), nullptr);
    const FileURL output = FileURL::path((folder_ / ("tone." + std::string(word))).string());
    // Decoding information is read by our own service, so the check does not depend on ffmpeg
    // judging its own output.
    const MediaInfo info = MediaService::info(output);
    EXPECT_TRUE(info.hasAudio);
    // MP3 pads to whole frames of 1152 samples.
    EXPECT_NEAR(info.duration, 0.5, 0.2);
  }
  EXPECT_EQ(bytesOf(source), original);
  EXPECT_EQ(namesIn(folder_), (std::set<std::string>{"tone.wav", "tone.mp3", "tone.flac"}));
}

// The tag `key` of the file's container as ffprobe reads it.
std::string probedTag(const fs::path& file, const std::string& key) {
  // The two output options leave only the bare value, without section lines or the key. The path
  // stands in single quotes for the shell and so must not contain one.
  const std::string command = "/usr/bin/ffprobe -v error -show_entries format_tags=" + key +
                              " -of default=noprint_wrappers=1:nokey=1 '" + file.string() + "'";
  FILE* pipe = ::popen(command.c_str(), "r");
  // An empty string here makes the caller's comparison fail, as it also does when the tag is
  // absent.
  if (!pipe) return {};
  std::string text;
  char buffer[256];
  while (std::fgets(buffer, sizeof buffer, pipe)) text += buffer;
  ::pclose(pipe);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  // The trailing line break is gone by now, so the value can be compared directly.
  return text;
}

TEST_F(MediaAudioTest, ConvertingToM4AKeepsTitleAndArtist) {
  if (!fs::exists("/usr/bin/ffmpeg") || !fs::exists("/usr/bin/ffprobe")) GTEST_SKIP() << "ffmpeg is not installed";
  for (const char* extension : {"flac", "mp3", "wav"}) {
    SCOPED_TRACE(extension);
    const fs::path source = folder_ / ("song." + std::string(extension));
    // Makes a half-second tone with both tags in the format that the extension names. ffmpeg only
    // prepares and probes files in this test, which registers no tool for the executor.
    const std::string make = "/usr/bin/ffmpeg -v error -y -f lavfi -i sine=frequency=440:duration=0.5 "
                             "-metadata title='Night Drive' -metadata artist='The Palvex Band' '" +
                             source.string() + "'";
    ASSERT_EQ(std::system(make.c_str()), 0);
    // Checked on the source first, so a title missing later was lost in the conversion and not
    // when the file was made.
    ASSERT_EQ(probedTag(source, "title"), "Night Drive");
    const MediaExecutor executor(ActionID("audio.convert"), Kind::audioConvert);
    const ActionOutcome outcome = executor.execute(request("audio.convert", {source}, "m4a"), context_, {});
    ASSERT_EQ(outcome.result.outputURLs.size(), 1u);
    const fs::path output = outcome.result.outputURLs[0].path();
    EXPECT_EQ(probedTag(output, "title"), "Night Drive");
    EXPECT_EQ(probedTag(output, "artist"), "The Palvex Band");
    // All three sources lead to song.m4a, so it is removed to let the next round start with a free
    // name.
    fs::remove(output);
  }
}

TEST_F(MediaAudioTest, NoInputSkippedFilesAndAStopEndTheRequest) {
  const MediaExecutor executor(ActionID("audio.convert"), Kind::audioConvert);
  // An empty selection throws noInput instead of returning an outcome with nothing in it.
  const auto none = testing::errorOf([&] { executor.execute(request("audio.convert", {}, nullptr), context_, {}); });
  ASSERT_TRUE(none);
  EXPECT_EQ(none->errorCase(), ExecutionError::Case::noInput);

  writeTone(folder_ / "a.wav");
  writeBytes(folder_ / "a.m4a", "taken");
  // The name a.m4a is taken, so the ask policy leads to one question, which the script answers
  // with skip.
  doubles_.conflicts = std::make_shared<testing::ScriptedConflictPrompt>(
      std::vector<ConflictAnswer>{{ConflictDecision::skip, false}});
  const ExecutionContext asking = doubles_.context(ConflictPolicy::ask);
  const auto skipped = testing::errorOf([&] { executor.execute(request("audio.convert", {folder_ / "a.wav"}, nullptr), asking, {}); });
  ASSERT_TRUE(skipped);
  // Skipping the only file leaves no work, and the request ends as cancelled rather than as a
  // success with no output.
  EXPECT_EQ(skipped->errorCase(), ExecutionError::Case::cancelled);
  EXPECT_EQ(doubles_.conflicts->asked, (std::vector<std::string>{"a.m4a 0"}));
  EXPECT_EQ(bytesOf(folder_ / "a.m4a"), "taken");

  std::stop_source stop;
  // Requested before the call, so the executor has to notice a stop that is already set and not
  // only one that arrives during the work.
  stop.request_stop();
  EXPECT_THROW(executor.execute(request("audio.convert", {folder_ / "a.wav"}, "wav"), context_, stop.get_token()),
               CancellationError);
  // Covers the skipped and the stopped request together: neither added a file.
  EXPECT_EQ(namesIn(folder_), (std::set<std::string>{"a.wav", "a.m4a"}));
}

}  // namespace
}  // namespace palvex
