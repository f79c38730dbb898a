// The media actions' option words, output names, notice keys, ffmpeg's
// progress lines and the identifiers the family files.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "palvex/core/l10n/L10n.hpp"
#include "palvex/executors/media/MediaExecutor.hpp"
#include "palvex/executors/media/MediaExecutors.hpp"
#include "palvex/media/DurationText.hpp"
#include "palvex/pipeline/ToolNote.hpp"
#include "palvex/pipeline/ToolProgress.hpp"

namespace palvex {
namespace {

using Kind = MediaExecutor::Kind;

std::optional<InvocationParameter> word(const char* text) {
  if (!text) return std::nullopt;
  return InvocationParameter::option(text);
}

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

TEST(MediaOptionsTest, TheOutputLiesBesideItsSourceAndNeverNamesIt) {
  const L10n::ScopedTestMode keys;
  struct Case {
    Kind kind;
    const char* source;
    const char* word;
    const char* expected;
  };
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
    SCOPED_TRACE(c.source + std::string(" ") + (c.word ? c.word : "(none)"));
    const MediaExecutor executor(ActionID("video.any"), c.kind);
    EXPECT_EQ(executor.proposedOutput(FileURL::path(c.source), word(c.word)).path(), c.expected);
  }
}

TEST(MediaOptionsTest, EachKindHasItsNoticeKey) {
  EXPECT_EQ(MediaExecutor(ActionID("video.extractAudio"), Kind::extractAudio).feedbackKey(),
            "feedback.audioExtracted");
  EXPECT_EQ(MediaExecutor(ActionID("audio.convert"), Kind::audioConvert).feedbackKey(), "feedback.audioConverted");
  EXPECT_EQ(MediaExecutor(ActionID("video.convert"), Kind::videoConvert).feedbackKey(), "feedback.videosConverted");
  EXPECT_EQ(MediaExecutor(ActionID("video.compress"), Kind::videoCompress).feedbackKey(),
            "feedback.videosCompressed");
  for (const char* key : {"feedback.audioExtracted", "feedback.audioConverted", "media.suffix.converted",
                          "feedback.videosConverted", "feedback.videosCompressed", "media.suffix.compressed",
                          "media.alreadyCompact %lld"}) {
    SCOPED_TRACE(key);
    EXPECT_NE(L10n::string(key), key);
  }
}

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

TEST(MediaOptionsTest, InformationLinesShowWhatTheFileHas) {
  const L10n::ScopedTestMode keys;
  const std::string dash = "\u2014";
  const std::string size = ToolNote::formatByteCount(1500000);
  const double nan = std::numeric_limits<double>::quiet_NaN();

  MediaInfo clip;
  clip.duration = 3725.4;
  clip.fileSize = 1500000;
  clip.hasVideo = true;
  clip.videoSize = MediaInfo::Size{1920.7, 1080};
  clip.frameRate = 29.97f;
  clip.videoCodec = "avc1";
  clip.hasAudio = true;
  clip.audioCodec = "aac";
  clip.audioChannels = 2;
  clip.sampleRate = 48000.9;
  clip.bitRate = 128000;
  clip.title = "";
  clip.hasArtwork = true;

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
  bare.videoSize = MediaInfo::Size{nan, 720};
  bare.frameRate = std::numeric_limits<float>::infinity();
  bare.sampleRate = nan;

  struct Case {
    const char* name;
    MediaInfo info;
    std::vector<std::string> expected;
  };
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

TEST(MediaOptionsTest, FFmpegProgressLinesGiveAFractionOfTheDuration) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double infinity = std::numeric_limits<double>::infinity();
  struct Case {
    const char* line;
    double duration;
    std::optional<double> expected;
  };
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
    ASSERT_EQ(fraction.has_value(), c.expected.has_value());
    if (fraction) {
      EXPECT_DOUBLE_EQ(*fraction, *c.expected);
    }
  }
}

TEST(MediaOptionsTest, TheFamilyFilesItsActionsOneAtATime) {
  const std::pair<const char*, Kind> expected[] = {
      {"video.convert", Kind::videoConvert},
      {"video.batchConvert", Kind::videoConvert},
      {"video.compress", Kind::videoCompress},
      {"video.batchCompress", Kind::videoCompress},
      {"video.extractAudio", Kind::extractAudio},
      {"video.batchExtractAudio", Kind::extractAudio},
      {"audio.batchConvert", Kind::audioConvert},
      {"audio.convert", Kind::audioConvert},
  };
  const auto executors = mediaExecutors();
  ASSERT_EQ(executors.size(), std::size(expected));
  for (std::size_t i = 0; i < executors.size(); ++i) {
    SCOPED_TRACE(expected[i].first);
    const auto* media = dynamic_cast<const MediaExecutor*>(executors[i].get());
    ASSERT_NE(media, nullptr);
    EXPECT_EQ(media->actionID(), ActionID(expected[i].first));
    EXPECT_EQ(media->kind(), expected[i].second);
    EXPECT_EQ(media->maxConcurrency(), 1);
  }
}

}  // namespace
}  // namespace palvex
