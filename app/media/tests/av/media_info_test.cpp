/*
 * Checks what MediaService reports about files: format tables, writer settings, the properties of
 * healthy clips, and the error for input that is not media. The healthy cases compare MediaInfo
 * with the recipes in the clip helper, so a changed recipe needs changed numbers here. The refusal
 * cases build broken or misleading files in a temporary folder and expect the same unreadable
 * error for each. The last tests send a pipe and a device through the service's calls and pin the
 * English error texts.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <functional>
#include <random>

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

TEST(MediaFormats, rawValuesAndWhatNeedsFFmpeg) {
  for (VideoFormat format : allVideoFormats) {
    SCOPED_TRACE(std::string(fileExtension(format)));
    // The file extension doubles as the raw value, so turning a format into its extension and back
    // must give the same format.
    EXPECT_EQ(videoFormatFromRawValue(fileExtension(format)), format);
  }
  for (AudioFormat format : allAudioFormats) {
    SCOPED_TRACE(std::string(fileExtension(format)));
    EXPECT_EQ(audioFormatFromRawValue(fileExtension(format)), format);
  }
  // The lookup is case-sensitive and gives an empty optional for an unknown name, not an error.
  EXPECT_EQ(videoFormatFromRawValue("MP4"), std::nullopt);
  EXPECT_EQ(audioFormatFromRawValue("ogg"), std::nullopt);
  EXPECT_FALSE(needsFFmpeg(VideoFormat::m4v));
  EXPECT_TRUE(needsFFmpeg(VideoFormat::webm));
  EXPECT_FALSE(needsFFmpeg(AudioFormat::aiff));
  EXPECT_TRUE(needsFFmpeg(AudioFormat::flac));
}

TEST(MediaFormats, writerSettings) {
  const AudioWriterSettings m4a = writerSettings(AudioFormat::m4a, 48000, 2);
  EXPECT_EQ(m4a.encoding, AudioWriterSettings::Encoding::aac);
  EXPECT_EQ(m4a.bitRate, 160000);
  EXPECT_EQ(m4a.sampleRate, 48000);
  EXPECT_EQ(m4a.channels, 2);
  struct Case {
    AudioFormat format;
    bool bigEndian;
  };
  // Anything but m4a in this table is expected as 16-bit interleaved integer PCM, mp3 included.
  // Only aiff stores the high byte first.
  for (const Case& c : {Case{AudioFormat::wav, false}, Case{AudioFormat::aiff, true}, Case{AudioFormat::mp3, false}}) {
    SCOPED_TRACE(std::string(fileExtension(c.format)));
    const AudioWriterSettings pcm = writerSettings(c.format, 16000, 1);
    EXPECT_EQ(pcm.encoding, AudioWriterSettings::Encoding::linearPCM);
    EXPECT_EQ(pcm.bitDepth, 16);
    EXPECT_FALSE(pcm.isFloat);
    EXPECT_FALSE(pcm.isNonInterleaved);
    EXPECT_EQ(pcm.isBigEndian, c.bigEndian);
  }
}

TEST(MediaInfo, describesAClipWithSoundAndTags) {
  const fs::path file = clip(Clip::landscape);
  const MediaInfo info = MediaService::info(url(file));
  EXPECT_NEAR(info.duration, 2.0, 0.1);
  EXPECT_EQ(info.fileSize, static_cast<std::int64_t>(fs::file_size(file)));
  EXPECT_TRUE(info.hasVideo);
  EXPECT_TRUE(info.hasAudio);
  // The extra parentheses keep the macro from splitting the braces at their comma.
  EXPECT_EQ(info.videoSize, (MediaInfo::Size{320, 180}));
  // An assertion and not an expectation, because the next line reads the optional's value.
  ASSERT_TRUE(info.frameRate);
  EXPECT_NEAR(*info.frameRate, 10.0f, 0.01f);
  // This is the four-character code of the sample description, where ffprobe would say "h264".
  EXPECT_EQ(info.videoCodec, "avc1");
  EXPECT_EQ(info.audioCodec, "aac");
  EXPECT_EQ(info.audioChannels, 2);
  EXPECT_EQ(info.sampleRate, 44100.0);
  EXPECT_GT(info.bitRate, 0);
  EXPECT_EQ(info.title, "Tone");
  EXPECT_EQ(info.artist, "Palvex");
  EXPECT_EQ(info.album, std::nullopt);  // stored empty
  EXPECT_FALSE(info.hasArtwork);
}

TEST(MediaInfo, tracksAndOrientationOfEachKindOfFile) {
  struct Case {
    Clip clip;
    bool hasVideo;
    bool hasAudio;
    std::optional<MediaInfo::Size> size;
    bool hasArtwork;
  };
  // A cover is stored as a picture stream, yet it must count as artwork only: coverPNG expects no
  // video, no size and no frame rate.
  for (const Case& c :
       {Case{Clip::portrait, true, true, MediaInfo::Size{180, 320}, false},
        Case{Clip::silent, true, false, MediaInfo::Size{320, 180}, false},
        Case{Clip::coverPNG, false, true, std::nullopt, true}, Case{Clip::toneMP3, false, true, std::nullopt, false}}) {
    SCOPED_TRACE(clip(c.clip).filename().string());
    const MediaInfo info = MediaService::info(url(clip(c.clip)));
    EXPECT_EQ(info.hasVideo, c.hasVideo);
    EXPECT_EQ(info.hasAudio, c.hasAudio);
    EXPECT_EQ(info.videoSize, c.size);
    EXPECT_EQ(info.hasArtwork, c.hasArtwork);
    EXPECT_EQ(info.frameRate.has_value(), c.hasVideo);
    EXPECT_EQ(info.audioChannels.has_value(), c.hasAudio);
    // Only a lower bound, since the clips last 1 s or 2 s and encoders may pad the sound a little.
    EXPECT_GT(info.duration, 0.9);
  }
}

// A copy cut from the middle of a clip without re-encoding starts at the key
// frame before the cut and hides what precedes the cut with an edit list; its
// duration is the part shown, as the header gives it.
TEST(MediaInfo, anEditedCopyLastsWhatItShows) {
  testing::TempDir dir;
  const fs::path file = dir / "cut.mov";
  // Placed before the input, -ss seeks in the source, and -c copy can begin only at a key frame.
  avtest::ffmpeg({"-ss", "3.3", "-i", clip(Clip::longer).string(), "-c", "copy", file.string()});
  const std::string shown = avtest::probe(file, "format=duration");
  // Searching backwards from position 0 can match only at the start, so this tests the prefix. The
  // prefix has 9 characters, which is why substr(9) below yields the number alone.
  ASSERT_EQ(shown.rfind("duration=", 0), 0u) << shown;
  // The track keeps all twelve seconds of frames.
  ASSERT_EQ(avtest::probe(file, "stream=nb_frames"), "nb_frames=60");
  const MediaInfo info = MediaService::info(url(file));
  EXPECT_NEAR(info.duration, std::stod(shown.substr(9)), 0.001);
  // A frame lasts 0.2 s at 5 frames/s, so the shown part may differ from 8.7 s by about one frame.
  EXPECT_NEAR(info.duration, 12 - 3.3, 0.25);
  ASSERT_TRUE(info.frameRate);
  // The rate must come from the frames' own spacing: 60 frames over 12 s give 5, whereas dividing
  // them by the 8.7 s shown would give about 6.9.
  EXPECT_NEAR(*info.frameRate, 5.0f, 0.01f);
  EXPECT_EQ(info.videoSize, (MediaInfo::Size{160, 90}));
}

TEST(MediaInfo, requireVideoTellsSoundOnlyFromUnreadable) {
  L10n::ScopedTestMode keys;
  EXPECT_NO_THROW(MediaService::requireVideo(url(clip(Clip::portrait))));
  try {
    // The cover is a picture, but it does not satisfy a call that needs video.
    MediaService::requireVideo(url(clip(Clip::coverPNG)));
    FAIL() << "no error";
  } catch (const MediaServiceError& error) {
    EXPECT_EQ(error, MediaServiceError::noVideoTrack(url(clip(Clip::coverPNG))));
    // The message names the file without its folder.
    EXPECT_STREQ(error.what(), "media.error.noVideoTrack %@(cover-png.m4a)");
  }
}

// Files that are not media, or that would make FFmpeg open other files, are
// unreadable; none of them crashes or hangs the reader.
TEST(MediaInfo, refusesWhatIsNotMedia) {
  L10n::ScopedTestMode keys;
  testing::TempDir dir;
  // The fixed seed gives the same noise on every run, so a failure can be repeated.
  std::mt19937 random(7);
  std::string noise(64 * 1024, '\0');
  for (char& byte : noise) byte = static_cast<char>(random());
  const std::string whole = avtest::readBytes(clip(Clip::landscape));
  avtest::writeBytes(dir / "notes.txt", "just some words\n");
  avtest::writeBytes(dir / "noise.mp4", noise);
  avtest::writeBytes(dir / "noise.mp3", noise);
  // The landscape recipe leaves the index at the end of the file, where ffmpeg writes it by
  // default. The first half therefore has media data but nothing that describes it.
  avtest::writeBytes(dir / "half.mp4", whole.substr(0, whole.size() / 2));
  // Opens like a QuickTime file, then is noise.
  const std::string fileTypeBox = std::string(3, '\0') + "\x14" + "ftypqt  " + std::string(4, '\0') + "qt  ";
  // The box says it is 0x14 = 20 bytes long: 4 of size, 4 of type, 4 of brand, 4 of version and 4
  // of compatible brand. Its length byte is a separate literal because the "f" of "ftyp" is a hex
  // digit and would be read as part of the escape.
  avtest::writeBytes(dir / "boxes.mov", fileTypeBox + noise);
  // The listed clip is readable by itself, so opening the list as media would succeed if FFmpeg
  // were allowed to follow it.
  avtest::writeBytes(dir / "concat.mov", "ffconcat version 1.0\nfile " + clip(Clip::landscape).string() + "\n");
  avtest::writeBytes(dir / "empty.wav", "");
  for (const fs::path& file :
       {dir / "notes.txt", dir / "noise.mp4", dir / "noise.mp3", dir / "half.mp4", dir / "boxes.mov",
        dir / "concat.mov", dir / "empty.wav", dir / "missing.mov", clip(Clip::playlist)}) {
    SCOPED_TRACE(file.filename().string());
    // The missing file has no bytes to compare, so it gets a placeholder here and is skipped in
    // the check below.
    const std::string before = fs::exists(file) ? avtest::readBytes(file) : "";
    try {
      MediaService::info(url(file));
      ADD_FAILURE() << "no error";
    } catch (const MediaServiceError& error) {
      EXPECT_EQ(error, MediaServiceError::unreadable(url(file)));
      EXPECT_EQ(std::string(error.what()), "media.error.unreadable %@(" + file.filename().string() + ")");
    }
    EXPECT_THROW(MediaService::requireVideo(url(file)), MediaServiceError);
    if (fs::exists(file)) {
      EXPECT_EQ(avtest::readBytes(file), before);
    }
  }
}

// A named pipe or a device is refused before FFmpeg opens it: FFmpeg's open
// of a pipe with no writer would wait for ever, past any stop request.
TEST(MediaInfo, everyCallRefusesWhatIsNotARegularFile) {
  testing::TempDir dir;
  ASSERT_EQ(::mkfifo((dir / "pipe.mp4").c_str(), 0600), 0);
  // The link looks like an ordinary .wav by name, so the check has to look at what it points to.
  // Reading the device would give zeros without end.
  fs::create_symlink("/dev/zero", dir / "zero.wav");
  const fs::path out = dir / "out";
  fs::create_directories(out);
  using Call = std::function<void(const FileURL&)>;
  // Calls that write get a destination inside the out folder, so the final check for emptiness
  // covers them all. The name in each pair only labels a failure.
  const std::vector<std::pair<const char*, Call>> calls = {
      {"info", [](const FileURL& f) { MediaService::info(f); }},
      {"requireVideo", [](const FileURL& f) { MediaService::requireVideo(f); }},
      {"convert", [&](const FileURL& f) { MediaService::convert(f, url(out / "a.mp4"), VideoFormat::mp4); }},
      {"compress", [&](const FileURL& f) { MediaService::compress(f, url(out / "b.mp4")); }},
      {"extractAudio", [&](const FileURL& f) { MediaService::extractAudio(f, url(out / "c.m4a"), AudioFormat::m4a); }},
      {"exportSpeechWAV", [&](const FileURL& f) { MediaService::exportSpeechWAV(f, url(out / "d.wav")); }},
      {"extractFrames",
       [&](const FileURL& f) { MediaService::extractFrames(f, FileURL::path(out.string(), true), "e", 1, 2, 64); }},
      {"makeGIF", [&](const FileURL& f) { MediaService::makeGIF(f, url(out / "f.gif"), 64, 5, 2); }},
      {"exportFrameSequence",
       [&](const FileURL& f) { MediaService::exportFrameSequence(f, FileURL::path(out.string(), true), 64, 5, 2); }},
      {"posterFrame", [](const FileURL& f) { MediaService::posterFrame(f); }},
      {"frameAt", [](const FileURL& f) { MediaService::frameAt(f, 0); }},
      {"artwork", [](const FileURL& f) { MediaService::artwork(f); }},
      {"merge",
       [&](const FileURL& f) {
         MediaService::merge({f, f}, url(out / "g.mp4"), false);
       }},
  };
  for (const fs::path& file : {dir / "pipe.mp4", dir / "zero.wav"}) {
    for (const auto& [name, call] : calls) {
      SCOPED_TRACE(file.filename().string() + " " + name);
      try {
        // The two files go through all 13 calls, and each of the 26 must end in the same error as
        // a file that is not media.
        call(url(file));
        ADD_FAILURE() << "no error";
      } catch (const MediaServiceError& error) {
        EXPECT_EQ(error, MediaServiceError::unreadable(url(file)));
      }
    }
  }
  // Nothing may appear at all, not even a scratch file, since the refusal has to come before any
  // output is created.
  EXPECT_TRUE(fs::is_empty(out));
}

TEST(MediaServiceError, englishTexts) {
  // The file need not exist: the errors are built directly, and their texts use only its last path
  // component.
  const FileURL file = FileURL::path("/tmp/clip.mov");
  struct Case {
    MediaServiceError error;
    const char* text;
  };
  // The key mode used by other tests is left off here, so these are the sentences a user reads.
  for (const Case& c : {
           Case{MediaServiceError::unreadable(file), "Cannot read clip.mov as media."},
           Case{MediaServiceError::noVideoTrack(file), "clip.mov has no video track."},
           Case{MediaServiceError::noAudioTrack(file), "clip.mov has no audio track."},
           Case{MediaServiceError::unsupportedOutput("mkv"), "This computer cannot export mkv."},
           Case{MediaServiceError::exportFailed(file, "no output"), "Exporting clip.mov failed: no output"},
           Case{MediaServiceError::noArtwork(file), "clip.mov has no embedded cover art."},
           Case{MediaServiceError::writeFailed(file), "Writing clip.mov failed."},
       }) {
    SCOPED_TRACE(c.text);
    EXPECT_STREQ(c.error.what(), c.text);
  }
}

}  // namespace
}  // namespace palvex
