// The media actions' option words, output names, notice keys, ffmpeg's
// progress lines and the identifiers the family files.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>

#include "palvex/core/l10n/L10n.hpp"
#include "palvex/executors/media/MediaExecutor.hpp"
#include "palvex/executors/media/MediaExecutors.hpp"
#include "palvex/media/DurationText.hpp"
#include "palvex/pipeline/ToolNote.hpp"
#include "palvex/pipeline/ToolProgress.hpp"
#include "palvex/testing/ExecutorDoubles.hpp"
#include "palvex/testing/TestEnvironment.hpp"

namespace palvex {
namespace {

using Kind = MediaExecutor::Kind;

// A null text becomes no parameter at all, while an empty text still becomes an option word. The
// tables below rely on that difference to test "nothing chosen" and "an empty word chosen" as
// separate cases.
std::optional<InvocationParameter> word(const char* text) {
  if (!text) return std::nullopt;
  return InvocationParameter::option(text);
}

// Both functions read the same word, and each falls back to its own default when the word is not
// one of its formats. So "mov" gives m4a on the audio side and mov on the video side, and "mp3"
// gives mp3 and mp4. The match is case-sensitive: "MP3" counts as unknown and gives m4a.
TEST(MediaOptionsTest, OptionWordsChooseTheFormatExactly) {
  struct Case {
    const char* word;
    AudioFormat audio;
    VideoFormat video;
  };
  const Case cases[] = {
      {nullptr, AudioFormat::m4a, VideoFormat::mp4},     {"mp3", AudioFormat::mp3, VideoFormat::mp4},
      {"flac", AudioFormat::flac, VideoFormat::mp4},     {"wav", AudioFormat::wav, VideoFormat::mp4},
      {"aiff", AudioFormat::aiff, VideoFormat::mp4},     {"MP3", AudioFormat::m4a, VideoFormat::mp4},
      {"ogg", AudioFormat::m4a, VideoFormat::mp4},       {"mov", AudioFormat::m4a, VideoFormat::mov},
      {"webm", AudioFormat::m4a, VideoFormat::webm},     {"MOV", AudioFormat::m4a, VideoFormat::mp4},
      {"gif", AudioFormat::m4a, VideoFormat::mp4},       {"", AudioFormat::m4a, VideoFormat::mp4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word ? c.word : "(none)");
    EXPECT_EQ(MediaExecutor::audioFormat(word(c.word)), c.audio);
    EXPECT_EQ(MediaExecutor::videoFormat(word(c.word)), c.video);
  }
  // A parameter that is not an option word counts as none.
  const auto location = InvocationParameter::location(UUID::random());
  EXPECT_EQ(MediaExecutor::audioFormat(location), AudioFormat::m4a);
  EXPECT_EQ(MediaExecutor::videoFormat(location), VideoFormat::mp4);
}

// The name is the source's stem plus the extension that the kind and the word choose. A suffix is
// added when that extension is the one the source already has, since the plain name would then be
// the source itself. Compressing adds its suffix in both of its cases, even where the extension
// changes.
TEST(MediaOptionsTest, TheOutputLiesBesideItsSourceAndNeverNamesIt) {
  // In test mode a text appears as its key, which is why the expected names hold
  // "media.suffix.converted" and do not depend on a language.
  const L10n::ScopedTestMode keys;
  struct Case {
    Kind kind;
    const char* source;
    const char* word;
    const char* expected;
  };
  // Only the last extension is replaced, so take.one.flac becomes take.one.aiff. The comparison
  // with the source's extension ignores case: Song.MP3 with "mp3" gets the suffix, because
  // Song.mp3 would be the same file on a disk that ignores case. Compressing ignores the word:
  // talk.MOV with "webm" still ends in .mp4.
  const Case cases[] = {
      {Kind::audioConvert, "/m/interview.mov", "mp3", "/m/interview.mp3"},
      {Kind::audioConvert, "/m/interview.mov", nullptr, "/m/interview.m4a"},
      {Kind::audioConvert, "/m/interview.mov", "MP3", "/m/interview.m4a"},
      {Kind::audioConvert, "/m/voice.m4a", "wav", "/m/voice.wav"},
      {Kind::audioConvert, "/m/voice.m4a", "m4a", "/m/voice (media.suffix.converted).m4a"},
      {Kind::audioConvert, "/m/song.mp3", "mp3", "/m/song (media.suffix.converted).mp3"},
      {Kind::audioConvert, "/m/Song.MP3", "mp3", "/m/Song (media.suffix.converted).mp3"},
      {Kind::audioConvert, "/m/song.m4a", nullptr, "/m/song (media.suffix.converted).m4a"},
      {Kind::extractAudio, "/m/take.one.flac", "aiff", "/m/take.one.aiff"},
      {Kind::videoConvert, "/m/holiday.mov", "mp4", "/m/holiday.mp4"},
      {Kind::videoConvert, "/m/holiday.mov", nullptr, "/m/holiday.mp4"},
      {Kind::videoConvert, "/m/holiday.mov", "MOV", "/m/holiday.mp4"},
      {Kind::videoConvert, "/m/holiday.mp4", "webm", "/m/holiday.webm"},
      {Kind::videoConvert, "/m/clip.mp4", nullptr, "/m/clip (media.suffix.converted).mp4"},
      {Kind::videoConvert, "/m/CLIP.MP4", "mp4", "/m/CLIP (media.suffix.converted).mp4"},
      {Kind::videoConvert, "/m/clip.mkv", "mkv", "/m/clip (media.suffix.converted).mkv"},
      {Kind::videoCompress, "/m/talk.mp4", nullptr, "/m/talk (media.suffix.compressed).mp4"},
      {Kind::videoCompress, "/m/talk.MOV", "webm", "/m/talk (media.suffix.compressed).mp4"},
      // Bytes that are not UTF-8 pass through unchanged.
      {Kind::audioConvert, "/m/caf\xe9.wav", "flac", "/m/caf\xe9.flac"},
      {Kind::videoConvert, "/m/caf\xe9.mov", "mkv", "/m/caf\xe9.mkv"},
  };
  for (const Case& c : cases) {
    // The word may be null, and appending a null pointer to a std::string is undefined, so a
    // placeholder takes its place.
    SCOPED_TRACE(c.source + std::string(" ") + (c.word ? c.word : "(none)"));
    // The action's identifier is the same for each row, so the differences between the names come
    // from the kind, the source and the word.
    const MediaExecutor executor(ActionID("video.any"), c.kind);
    EXPECT_EQ(executor.proposedOutput(FileURL::path(c.source), word(c.word)).path(), c.expected);
  }
}

// The key follows from the kind the executor was built with. The second half checks that these
// keys, and others the media actions use, have a text behind them.
TEST(MediaOptionsTest, EachKindHasItsNoticeKey) {
  EXPECT_EQ(MediaExecutor(ActionID("video.extractAudio"), Kind::extractAudio).feedbackKey(),
            "feedback.audioExtracted");
  EXPECT_EQ(MediaExecutor(ActionID("audio.convert"), Kind::audioConvert).feedbackKey(), "feedback.audioConverted");
  EXPECT_EQ(MediaExecutor(ActionID("video.convert"), Kind::videoConvert).feedbackKey(), "feedback.videosConverted");
  EXPECT_EQ(MediaExecutor(ActionID("video.compress"), Kind::videoCompress).feedbackKey(),
            "feedback.videosCompressed");
  // No test mode is active here, so the real texts are looked up. A result equal to the key counts
  // as a missing text.
  for (const char* key : {"feedback.audioExtracted", "feedback.audioConverted", "media.suffix.converted",
                          "feedback.videosConverted", "feedback.videosCompressed", "media.suffix.compressed",
                          "media.alreadyCompact %lld"}) {
    SCOPED_TRACE(key);
    EXPECT_NE(L10n::string(key), key);
  }
}

// The value is rounded to the nearest second before it is split, so 59.6 carries over into 1:00
// instead of showing 0:60. 3725.4 becomes 3725, which is one hour, two minutes and five seconds.
// Hours appear once there is at least one, and minutes are padded to two digits only behind hours.
// Negative, NaN and infinite values show a dash.
TEST(MediaOptionsTest, DurationsShowAsAClockToWholeSeconds) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::pair<double, const char*> cases[] = {
      {0, "0:00"},         {7.4, "0:07"},          {59.6, "1:00"},     {754, "12:34"},
      {3725.4, "1:02:05"}, {36000, "10:00:00"},    {-1, "\u2014"},     {nan, "\u2014"},
      {std::numeric_limits<double>::infinity(), "\u2014"},
  };
  for (const auto& [seconds, expected] : cases) {
    SCOPED_TRACE(seconds);
    EXPECT_EQ(durationText(seconds), expected);
  }
}

// Three files cover the choices: one with nearly everything set, one with sound only, and one
// whose numbers are not finite. A missing value either drops its line or leaves a dash in it,
// depending on which value it is.
TEST(MediaOptionsTest, InformationLinesShowWhatTheFileHas) {
  const L10n::ScopedTestMode keys;
  const std::string dash = "\u2014";
  // The expected size comes from the same formatter, so this test fixes where the size appears and
  // not how it is written.
  const std::string size = ToolNote::formatByteCount(1500000);
  const double nan = std::numeric_limits<double>::quiet_NaN();

  MediaInfo clip;
  clip.duration = 3725.4;
  clip.fileSize = 1500000;
  clip.hasVideo = true;
  // The numbers are uneven on purpose, to show how each is made whole: the width 1920.7 is cut to
  // 1920 and the sample rate 48000.9 to 48000, but the frame rate 29.97 is rounded to 30. The bit
  // rate is divided by 1000, so 128000 reads 128 kbps.
  clip.videoSize = MediaInfo::Size{1920.7, 1080};
  clip.frameRate = 29.97f;
  clip.videoCodec = "avc1";
  clip.hasAudio = true;
  clip.audioCodec = "aac";
  clip.audioChannels = 2;
  clip.sampleRate = 48000.9;
  clip.bitRate = 128000;
  // A title that is set but empty still gets a line, with nothing between the brackets. The song
  // below has no title set and gets no title line.
  clip.title = "";
  clip.hasArtwork = true;

  // The song has sound but no codec, channel count or sample rate, so its audio line stays and
  // shows three dashes. Its bit rate, title and artwork are unset and leave no line at all.
  MediaInfo song;
  song.duration = 59.6;
  song.fileSize = 1500000;
  song.hasAudio = true;
  song.artist = "Ana";
  song.album = "Live";

  MediaInfo bare;
  bare.duration = nan;
  bare.fileSize = 1500000;
  bare.hasVideo = true;
  bare.hasAudio = true;
  // One dimension that is not finite spoils the whole size: NaN by 720 shows a single dash, not a
  // dash beside 720.
  bare.videoSize = MediaInfo::Size{nan, 720};
  bare.frameRate = std::numeric_limits<float>::infinity();
  bare.sampleRate = nan;

  struct Case {
    const char* name;
    MediaInfo info;
    std::vector<std::string> expected;
  };
  // Whole lists are compared, so the order counts too: duration, video, audio, bit rate, file
  // size, then title, artist, album and artwork.
  const Case cases[] = {
      {"clip",
       clip,
       {"media.info.duration %@(1:02:05)", "media.info.video %@ %@ %@(1920\u00d71080, avc1, 30)",
        "media.info.audio %@ %@ %@(aac, 2, 48000)", "media.info.bitRate %@(128 kbps)",
        "media.info.fileSize %@(" + size + ")", "media.info.title %@()", "media.info.artwork"}},
      {"song",
       song,
       {"media.info.duration %@(1:00)", "media.info.audio %@ %@ %@(" + dash + ", " + dash + ", " + dash + ")",
        "media.info.fileSize %@(" + size + ")", "media.info.artist %@(Ana)", "media.info.album %@(Live)"}},
      {"values that are absent or not finite",
       bare,
       {"media.info.duration %@(" + dash + ")",
        "media.info.video %@ %@ %@(" + dash + ", " + dash + ", " + dash + ")",
        "media.info.audio %@ %@ %@(" + dash + ", " + dash + ", " + dash + ")",
        "media.info.fileSize %@(" + size + ")"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(MediaExecutor::describe(c.info), c.expected);
  }
}

// The value is in microseconds: 5000000 is 5 seconds, and of a duration of 10 that is 0.5. The
// result is held between 0 and 1, so 25 seconds of 10 gives 1 and a slightly negative time gives
// 0.
TEST(MediaOptionsTest, FFmpegProgressLinesGiveAFractionOfTheDuration) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double infinity = std::numeric_limits<double>::infinity();
  struct Case {
    const char* line;
    double duration;
    std::optional<double> expected;
  };
  // A trailing carriage return is tolerated. A value that is not a number, another key such as
  // out_time_ms, or a duration that is zero, negative or not finite gives no fraction, which is
  // different from a fraction of 0.
  const Case cases[] = {
      {"out_time_us=5000000", 10, 0.5},
      {"out_time_us=0", 10, 0.0},
      {"out_time_us=25000000", 10, 1.0},
      {"out_time_us=-40000", 10, 0.0},
      {"out_time_us=5000000\r", 10, 0.5},
      {"out_time_us=N/A", 10, std::nullopt},
      {"out_time_us=", 10, std::nullopt},
      {"out_time_ms=5000000", 10, std::nullopt},
      {"progress=continue", 10, std::nullopt},
      {"out_time_us=5000000", 0, std::nullopt},
      {"out_time_us=5000000", -3, std::nullopt},
      {"out_time_us=5000000", nan, std::nullopt},
      {"out_time_us=5000000", infinity, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.line) + " / " + std::to_string(c.duration));
    const auto fraction = ToolProgress::ffmpegFraction(c.line, c.duration);
    // This must stop the test on a mismatch, because the comparison below reads both optionals
    // once one of them is known to hold a value.
    ASSERT_EQ(fraction.has_value(), c.expected.has_value());
    if (fraction) {
      EXPECT_DOUBLE_EQ(*fraction, *c.expected);
    }
  }
}

// The whole list is fixed here, its order included, so adding, removing or moving a media action
// means changing this table too.
TEST(MediaOptionsTest, TheFamilyFilesEveryMediaActionOneAtATime) {
  struct Row {
    const char* id;
    std::optional<Kind> kind;
    const char* feedbackKey;
  };
  // A batch action has the same kind and notice key as its single counterpart. Both information
  // actions have an empty key, as they show their result in a window and give no notice.
  const Row expected[] = {
      {"video.convert", Kind::videoConvert, "feedback.videosConverted"},
      {"video.batchConvert", Kind::videoConvert, "feedback.videosConverted"},
      {"video.compress", Kind::videoCompress, "feedback.videosCompressed"},
      {"video.batchCompress", Kind::videoCompress, "feedback.videosCompressed"},
      {"video.extractAudio", Kind::extractAudio, "feedback.audioExtracted"},
      {"video.toGIF", Kind::gif, "feedback.gifCreated %lld"},
      {"video.cover", Kind::videoCover, "feedback.coverSaved"},
      {"video.info", Kind::info, ""},
      {"video.frames", Kind::frames, "feedback.framesSaved %lld"},
      {"video.batchFrames", Kind::frames, "feedback.framesSaved %lld"},
      {"video.batchExtractAudio", Kind::extractAudio, "feedback.audioExtracted"},
      {"video.merge", Kind::mergeVideo, "feedback.merged"},
      {"audio.batchConvert", Kind::audioConvert, "feedback.audioConverted"},
      {"audio.merge", Kind::mergeAudio, "feedback.merged"},
      {"audio.convert", Kind::audioConvert, "feedback.audioConverted"},
      {"audio.cover", Kind::audioCover, "feedback.coverSaved"},
      {"audio.info", Kind::info, ""},
  };
  const auto executors = mediaExecutors();
  std::vector<std::string> ids;
  for (const auto& executor : executors) ids.push_back(executor->actionID().rawValue());
  std::vector<std::string> expectedIDs;
  for (const Row& row : expected) expectedIDs.push_back(row.id);
  // The identifiers are compared first, so a missing or extra action shows up by name. The size
  // check after it must stop the test, since the loop uses one index for both lists.
  EXPECT_EQ(ids, expectedIDs);
  ASSERT_EQ(executors.size(), std::size(expected));
  for (std::size_t i = 0; i < executors.size(); ++i) {
    SCOPED_TRACE(expected[i].id);
    // The kind is read from the concrete class, so an executor of another class fails here before
    // its pointer is used.
    const auto* media = dynamic_cast<const MediaExecutor*>(executors[i].get());
    ASSERT_NE(media, nullptr);
    if (expected[i].kind) {
      EXPECT_EQ(media->kind(), *expected[i].kind);
    }
    EXPECT_EQ(media->feedbackKey(), expected[i].feedbackKey);
    // A concurrency of 1 is required of each action in the list, the information and merging ones
    // included.
    EXPECT_EQ(media->maxConcurrency(), 1);
  }
}

// The sources are not created, but the folder is real, because the name of a frames folder depends
// on what already exists beside the source.
TEST(MediaOptionsTest, PictureFrameAndCoverOutputsAreNamedBesideTheSource) {
  const L10n::ScopedTestMode keys;
  const testing::TempDir temp;
  const std::filesystem::path folder = temp.path();
  // A frames folder of the first name exists already, so frames go to " 2".
  std::filesystem::create_directories(folder / "taken (media.suffix.frames)");
  struct Case {
    Kind kind;
    const char* source;
    std::string expected;
  };
  const std::string f = folder.string();
  // A GIF or a video cover gets the converted suffix only when the source already has that
  // extension, in either case. An audio cover carries its own suffix, and frames go into a folder,
  // so that name has no extension. The folder for "taken" exists already and the answer moves on
  // to " 2".
  const Case cases[] = {
      {Kind::gif, "clip.mov", f + "/clip.gif"},
      {Kind::gif, "CLIP.GIF", f + "/CLIP (media.suffix.converted).gif"},
      {Kind::videoCover, "clip.mp4", f + "/clip.jpg"},
      {Kind::videoCover, "Still.JPG", f + "/Still (media.suffix.converted).jpg"},
      {Kind::audioCover, "song.m4a", f + "/song (media.suffix.cover).jpg"},
      {Kind::frames, "clip.mp4", f + "/clip (media.suffix.frames)"},
      {Kind::frames, "taken.mov", f + "/taken (media.suffix.frames) 2"},
      {Kind::frames, "caf\xe9.mov", f + "/caf\xe9 (media.suffix.frames)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    const MediaExecutor executor(ActionID("test"), c.kind);
    EXPECT_EQ(executor.proposedOutput(FileURL::path(f + "/" + c.source), std::nullopt).path(), c.expected);
  }
  // Proposing a name must not create the folder: clip.mp4 was given this one above, and it still
  // does not exist.
  EXPECT_FALSE(std::filesystem::exists(folder / "clip (media.suffix.frames)"));
  // The whole-request kinds name no output.
  for (const auto& [id, kind] : {std::pair{"video.info", Kind::info}, std::pair{"video.merge", Kind::mergeVideo},
                                 std::pair{"audio.merge", Kind::mergeAudio}}) {
    SCOPED_TRACE(id);
    // The refusal carries the action's identifier, so these executors are built with real ones,
    // unlike the "test" used above.
    const MediaExecutor executor{ActionID(id), kind};
    const auto error = testing::errorOf([&] { executor.proposedOutput(FileURL::path(f + "/a.mov"), std::nullopt); });
    ASSERT_TRUE(error);
    EXPECT_EQ(*error, ExecutionError::unsupportedAction(ActionID(id)));
  }
}

// A word made of "every" and a finite decimal number settles the options without a window, with a
// limit of 100. For other words, or none, the window is asked. Both ways the interval is raised to
// at least 0.1, and the window's limit is held between 1 and 500.
TEST(MediaOptionsTest, FrameWordsAskNothingAndTheWindowAnswerIsBounded) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* word;
    std::optional<FrameOptions> answer;  // the window's, when it opens
    bool opensWindow;
    std::optional<FrameOptions> expected;  // none: cancelled
  };
  // A number that is out of range is still a number: "every-3" becomes 0.1 and opens nothing. One
  // leading plus sign and an exponent are accepted, so "every+10" and "every1e1" both give 10, but
  // "every+-5" goes to the window. A NaN interval from the window also becomes 0.1, and its limits
  // 0 and 900 become 1 and 500.
  const Case cases[] = {
      {"every5", std::nullopt, false, FrameOptions{5, 100}},
      {"every2.5", std::nullopt, false, FrameOptions{2.5, 100}},
      {"every0.5", std::nullopt, false, FrameOptions{0.5, 100}},
      {"every+10", std::nullopt, false, FrameOptions{10, 100}},
      {"every1e1", std::nullopt, false, FrameOptions{10, 100}},
      {"every0", std::nullopt, false, FrameOptions{0.1, 100}},
      {"every0.01", std::nullopt, false, FrameOptions{0.1, 100}},
      {"every-3", std::nullopt, false, FrameOptions{0.1, 100}},
      // Not a finite decimal number: the window decides.
      {"everynan", FrameOptions{2, 10}, true, FrameOptions{2, 10}},
      {"everyinf", FrameOptions{2, 10}, true, FrameOptions{2, 10}},
      {"every0x10", FrameOptions{2, 10}, true, FrameOptions{2, 10}},
      {"every 5", FrameOptions{2, 10}, true, FrameOptions{2, 10}},
      {"every5s", FrameOptions{2, 10}, true, FrameOptions{2, 10}},
      {"every+-5", FrameOptions{2, 10}, true, FrameOptions{2, 10}},
      {"every", FrameOptions{2, 10}, true, FrameOptions{2, 10}},
      {"Every5", FrameOptions{2, 10}, true, FrameOptions{2, 10}},
      {"custom", FrameOptions{0.01, 0}, true, FrameOptions{0.1, 1}},
      {"custom", FrameOptions{nan, 900}, true, FrameOptions{0.1, 500}},
      {nullptr, FrameOptions{30, 500}, true, FrameOptions{30, 500}},
      {"custom", std::nullopt, true, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word ? c.word : "(none)");
    // Each case gets fresh doubles, so the record of questions starts empty and holds only this
    // case's.
    testing::TestContext doubles;
    doubles.panels->frameOptionsAnswer = c.answer;
    const ExecutionContext context = doubles.context();
    // The sample cannot be read, so the window shows a length of 0.
    const FileURL sample = FileURL::path("/nonexistent/clip.mov");
    if (c.expected) {
      const FrameOptions options = MediaExecutor::resolveFrameOptions(word(c.word), sample, context);
      EXPECT_DOUBLE_EQ(options.interval, c.expected->interval);
      EXPECT_EQ(options.limit, c.expected->limit);
    } else {
      // With no answer from the window the call throws a cancellation, so a caller never receives
      // made-up options.
      const auto error =
          testing::errorOf([&] { MediaExecutor::resolveFrameOptions(word(c.word), sample, context); });
      ASSERT_TRUE(error);
      EXPECT_EQ(error->errorCase(), ExecutionError::Case::cancelled);
    }
    // The record shows the sample's length, 0 here, followed by the 5 and 100 handed to the
    // window. An empty record proves that the word alone was enough.
    EXPECT_EQ(doubles.panels->asked(), c.opensWindow ? std::vector<std::string>{"promptFrameOptions 0 5 100"}
                                                     : std::vector<std::string>{});
  }
}

// The same check as for the other notice keys, again without test mode: a key that comes back
// unchanged has no text.
TEST(MediaOptionsTest, EveryNoticeKeyAndOutputWordHasAText) {
  for (const char* key :
       {"feedback.gifCreated %lld", "feedback.framesSaved %lld", "feedback.coverSaved", "feedback.merged",
        "media.suffix.frames", "media.suffix.cover", "media.mergedName", "media.gif.emptyOutput"}) {
    SCOPED_TRACE(key);
    EXPECT_NE(L10n::string(key), key);
  }
}

}  // namespace
}  // namespace palvex
