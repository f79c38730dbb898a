/*
 * Checks the two ways MediaService writes sound alone: extractAudio in a chosen format and
 * exportSpeechWAV in one fixed layout. Results are probed for codec, rate and channels and
 * compared with the source in length. The destination holds "old" before each call, so a success
 * shows that an existing file is replaced and a failure that it survives. Failures of extractAudio
 * are compared as whole errors, those of exportSpeechWAV by type alone.
 */
#include <gtest/gtest.h>

#include "helpers/Clips.hpp"
#include "palvex/core/l10n/L10n.hpp"
#include "palvex/media/MediaService.hpp"
#include "palvex/testing/TestEnvironment.hpp"

namespace palvex {
namespace {

namespace fs = std::filesystem;
using avtest::Clip;
using avtest::clip;

FileURL url(const fs::path& path) { return FileURL::path(path.string()); }

TEST(MediaExtractAudio, writesEachFormatFromTheFirstAudioTrack) {
  struct Case {
    Clip source;
    AudioFormat format;
    const char* stream;  // ffprobe: codec, rate and channels of the result
  };
  // The channel count follows the source and not the format: landscape gives two channels as WAV
  // and as AIFF, portrait one as M4A. The two uncompressed formats differ in byte order,
  // little-endian (s16le) for WAV and big-endian (s16be) for AIFF.
  for (const Case& c : {
           Case{Clip::landscape, AudioFormat::wav, "codec_name=pcm_s16le\nsample_rate=44100\nchannels=2"},
           Case{Clip::landscape, AudioFormat::aiff, "codec_name=pcm_s16be\nsample_rate=44100\nchannels=2"},
           Case{Clip::portrait, AudioFormat::m4a, "codec_name=aac\nsample_rate=44100\nchannels=1"},
           Case{Clip::coverPNG, AudioFormat::wav, "codec_name=pcm_s16le\nsample_rate=44100\nchannels=1"},
       }) {
    SCOPED_TRACE(clip(c.source).filename().string() + " to " + std::string(fileExtension(c.format)));
    testing::TempDir dir;
    const fs::path destination = dir / ("sound." + std::string(fileExtension(c.format)));
    avtest::writeBytes(destination, "old");
    MediaService::extractAudio(url(clip(c.source)), url(destination), c.format);
    EXPECT_EQ(avtest::probe(destination, "stream=codec_name,sample_rate,channels"), c.stream);
    // Encoded sound comes in whole frames. An AAC frame has 1024 samples, about 23 ms at 44100 Hz,
    // so the lengths can differ slightly and 0.1 s is allowed.
    EXPECT_NEAR(MediaService::info(url(destination)).duration, MediaService::info(url(clip(c.source))).duration, 0.1);
    EXPECT_FALSE(MediaService::info(url(destination)).hasVideo);
    // The old file's name must be the single entry, which also rules out a scratch file left
    // beside it.
    EXPECT_EQ(avtest::namesIn(dir.path()), std::vector<std::string>{destination.filename().string()});
  }
}

TEST(MediaExtractAudio, refusals) {
  L10n::ScopedTestMode keys;
  testing::TempDir dir;
  const fs::path destination = dir / "sound.wav";
  avtest::writeBytes(destination, "old");
  struct Case {
    Clip source;
    AudioFormat format;
    MediaServiceError error;
  };
  // The first case is wrong in two ways, a source without sound and a format that cannot be
  // written. It expects noAudioTrack, so the source has to be examined before the format is
  // refused. With a source that has sound, the same mp3 gives unsupportedOutput.
  for (const Case& c : {
           Case{Clip::silent, AudioFormat::mp3, MediaServiceError::noAudioTrack(url(clip(Clip::silent)))},
           Case{Clip::silent, AudioFormat::wav, MediaServiceError::noAudioTrack(url(clip(Clip::silent)))},
           Case{Clip::landscape, AudioFormat::mp3, MediaServiceError::unsupportedOutput("mp3")},
           Case{Clip::landscape, AudioFormat::flac, MediaServiceError::unsupportedOutput("flac")},
           Case{Clip::playlist, AudioFormat::wav, MediaServiceError::unreadable(url(clip(Clip::playlist)))},
       }) {
    SCOPED_TRACE(std::string(c.error.what()));
    try {
      MediaService::extractAudio(url(clip(c.source)), url(destination), c.format);
      ADD_FAILURE() << "no error";
    } catch (const MediaServiceError& error) {
      EXPECT_EQ(error, c.error);
    }
    // One destination serves all the cases and is not written again between them, so it must
    // outlast every refusal.
    EXPECT_EQ(avtest::readBytes(destination), "old");
    EXPECT_FALSE(avtest::hasScratch(dir.path()));
  }
}

TEST(MediaSpeechWAV, monoSixteenKilohertzLittleEndianOfTheSound) {
  for (Clip source : {Clip::toneMP3, Clip::portrait}) {
    SCOPED_TRACE(clip(source).filename().string());
    testing::TempDir dir;
    // Another extension and an existing file: the result is still a WAV, put
    // in place in one step.
    const fs::path destination = dir / "speech.input";
    avtest::writeBytes(destination, "old");
    MediaService::exportSpeechWAV(url(clip(source)), url(destination));
    // The probe is asked for the container as well, because the codec and rate alone would not
    // tell a WAV from another container with the same samples.
    EXPECT_EQ(avtest::probe(destination, "stream=codec_name,sample_rate,channels:format=format_name"),
              "codec_name=pcm_s16le\nsample_rate=16000\nchannels=1\nformat_name=wav");
    EXPECT_NEAR(MediaService::info(url(destination)).duration, MediaService::info(url(clip(source))).duration, 0.1);
    EXPECT_EQ(avtest::namesIn(dir.path()), std::vector<std::string>{"speech.input"});
  }
}

TEST(MediaSpeechWAV, failuresLeaveTheDestination) {
  L10n::ScopedTestMode keys;
  testing::TempDir dir;
  const fs::path destination = dir / "speech.wav";
  avtest::writeBytes(destination, "old");
  const std::string whole = avtest::readBytes(clip(Clip::toneMP3));
  // Unlike arbitrary bytes, this is the real start of an MP3, so the refusal cannot rest on a
  // foreign beginning.
  avtest::writeBytes(dir / "cut.mp3", whole.substr(0, 200));
  // The braces make a temporary list that lives until the loop ends, so the reference stays valid.
  // All its elements must be fs::path, or the list's type cannot be deduced.
  for (const fs::path& source : {clip(Clip::silent), dir / "cut.mp3", clip(Clip::playlist)}) {
    SCOPED_TRACE(source.filename().string());
    // The three sources fail for different reasons, so the type of the error is checked and not
    // its content.
    EXPECT_THROW(MediaService::exportSpeechWAV(url(source), url(destination)), MediaServiceError);
    EXPECT_EQ(avtest::readBytes(destination), "old");
    EXPECT_FALSE(avtest::hasScratch(dir.path()));
  }
}

}  // namespace
}  // namespace palvex
