/*
 * Runs conversion, compression and other exports on real clips and checks the resulting files with
 * ffprobe and MediaService::info. Most tests work in a temporary folder of their own, with sources
 * read from the shared clip cache, so a listing of that folder shows exactly what an export left
 * behind. The failure tests put known bytes at the destination or source first and compare them
 * afterwards, which shows that a refused or stopped export changed neither. Errors are expected as
 * MediaServiceError, and a stop as CancellationError.
 */
#include <gtest/gtest.h>

#include <stop_token>

#include "helpers/Clips.hpp"
#include "palvex/core/l10n/L10n.hpp"
#include "palvex/media/MediaService.hpp"
#include "palvex/support/Cancellation.hpp"
#include "palvex/testing/TestEnvironment.hpp"

namespace palvex {
namespace {

namespace fs = std::filesystem;
using avtest::Clip;
using avtest::clip;

FileURL url(const fs::path& path) { return FileURL::path(path.string()); }

TEST(MediaConvert, copiesStreamsWhenTheContainerTakesThemAndReencodesOtherwise) {
  struct Case {
    Clip source;
    VideoFormat format;
    const char* codecs;  // ffprobe's codec names of the result, video then audio
    MediaInfo::Size size;
    bool copied;  // the compressed pictures are the source's, packet for packet
  };
  const char* h264AAC = "codec_name=h264\ncodec_name=aac";
  // The first three sources already hold H.264 and AAC, so the expected result keeps their
  // pictures. The .avi has MPEG-4 part 2 video and PCM sound, so it must come out as H.264 and AAC
  // with new packets.
  for (const Case& c : {Case{Clip::landscape, VideoFormat::mov, h264AAC, {320, 180}, true},
                        Case{Clip::landscape, VideoFormat::m4v, h264AAC, {320, 180}, true},
                        Case{Clip::portrait, VideoFormat::mp4, h264AAC, {180, 320}, true},
                        Case{Clip::mpeg4Part2, VideoFormat::mp4, h264AAC, {320, 180}, false}}) {
    SCOPED_TRACE(clip(c.source).filename().string() + " to " + std::string(fileExtension(c.format)));
    testing::TempDir dir;
    const fs::path destination = dir / ("out." + std::string(fileExtension(c.format)));
    // The source is the cached clip that other test programs share, so a change to it would reach
    // far beyond this test.
    const std::string before = avtest::readBytes(clip(c.source));
    std::vector<double> fractions;
    MediaService::convert(url(clip(c.source)), url(destination), c.format,
                          [&](double fraction) { fractions.push_back(fraction); });
    EXPECT_EQ(avtest::probe(destination, "stream=codec_name"), c.codecs);
    // Lists the size of each video packet in order, 20 numbers for 2 s at 10 frames/s. Re-encoding
    // would hardly give the same list, so equality stands for a copy.
    EXPECT_EQ(avtest::probe(destination, "packet=size", "v:0") == avtest::probe(clip(c.source), "packet=size", "v:0"),
              c.copied);
    const MediaInfo info = MediaService::info(url(destination));
    // The portrait clip stores 320×180 with a quarter turn, so its size as shown is 180×320. Its
    // pictures are copied, so the turn has to survive in the new container.
    EXPECT_EQ(info.videoSize, c.size);
    // A picture lasts 0.1 s here and an AAC frame about 0.023 s, so the margin allows a small
    // difference at the end.
    EXPECT_NEAR(info.duration, 2.0, 0.15);
    EXPECT_EQ(avtest::readBytes(clip(c.source)), before);
    EXPECT_EQ(avtest::namesIn(dir.path()), std::vector<std::string>{destination.filename().string()});
    ASSERT_FALSE(fractions.empty());
    EXPECT_TRUE(std::is_sorted(fractions.begin(), fractions.end()));
    // The list is known to be sorted, so checking its first and last values bounds all of them.
    EXPECT_GE(fractions.front(), 0.0);
    EXPECT_LE(fractions.back(), 1.0);
  }
}

TEST(MediaConvert, refusalsComeBeforeAnythingIsWritten) {
  // In this mode an error's text is its message key with the arguments, so it does not depend on a
  // translation.
  L10n::ScopedTestMode keys;
  testing::TempDir dir;
  const fs::path destination = dir / "out.mp4";
  avtest::writeBytes(destination, "old");
  avtest::writeBytes(dir / "noise.mov", std::string(4096, '\x17'));
  struct Case {
    const char* name;
    fs::path source;
    VideoFormat format;
    MediaServiceError error;
  };
  for (const Case& c : {
           // The source is missing as well, yet the expected error is about the format: the output
           // format has to be checked before the source is opened.
           Case{"mkv, even without a source", dir / "missing.mov", VideoFormat::mkv,
                MediaServiceError::unsupportedOutput("mkv")},
           Case{"sound only", clip(Clip::toneMP3), VideoFormat::mp4,
                MediaServiceError::noVideoTrack(url(clip(Clip::toneMP3)))},
           Case{"not media", dir / "noise.mov", VideoFormat::mp4,
                MediaServiceError::unreadable(url(dir / "noise.mov"))},
           Case{"a playlist", clip(Clip::playlist), VideoFormat::mp4,
                MediaServiceError::unreadable(url(clip(Clip::playlist)))},
       }) {
    SCOPED_TRACE(c.name);
    try {
      MediaService::convert(url(c.source), url(destination), c.format);
      ADD_FAILURE() << "no error";
    } catch (const MediaServiceError& error) {
      EXPECT_EQ(error, c.error);
    }
    // The old content must survive each refusal, because the same destination serves all the
    // cases.
    EXPECT_EQ(avtest::readBytes(destination), "old");
    EXPECT_FALSE(avtest::hasScratch(dir.path()));
  }
}

// A destination that is the source itself (by any name) is refused before
// anything is written, so the source survives.
TEST(MediaConvert, neverWritesOverItsOwnInput) {
  testing::TempDir dir;
  const fs::path source = dir / "clip.mp4";
  fs::copy_file(clip(Clip::landscape), source);
  fs::create_hard_link(source, dir / "same.mov");
  const std::string before = avtest::readBytes(source);
  // The hard link has another name and extension but is the same file on disk, so comparing paths
  // alone would not reveal it.
  for (const fs::path& destination : {source, dir / "same.mov"}) {
    SCOPED_TRACE(destination.filename().string());
    EXPECT_THROW(MediaService::convert(url(source), url(destination), VideoFormat::mov), MediaServiceError);
    EXPECT_THROW(MediaService::compress(url(source), url(destination)), MediaServiceError);
    EXPECT_THROW(MediaService::extractAudio(url(source), url(destination), AudioFormat::wav), MediaServiceError);
    EXPECT_EQ(avtest::readBytes(source), before);
  }
  EXPECT_FALSE(avtest::hasScratch(dir.path()));
}

TEST(MediaCompress, hevcInMPEG4KeepingSmallPicturesUpright) {
  struct Case {
    Clip source;
    MediaInfo::Size size;
  };
  for (const Case& c : {Case{Clip::landscape, {320, 180}}, Case{Clip::portrait, {180, 320}}}) {
    SCOPED_TRACE(clip(c.source).filename().string());
    testing::TempDir dir;
    const fs::path destination = dir / "small.mp4";
    avtest::writeBytes(destination, "an older file");
    const std::int64_t size = MediaService::compress(url(clip(c.source)), url(destination));
    // The destination held 13 bytes before, so this also shows that the returned size belongs to
    // the new file.
    EXPECT_EQ(size, static_cast<std::int64_t>(fs::file_size(destination)));
    const MediaInfo info = MediaService::info(url(destination));
    EXPECT_EQ(info.videoCodec, "hvc1");
    EXPECT_EQ(info.audioCodec, "aac");
    // Neither clip is scaled, and the portrait one must be reported as 180×320, the way it is
    // shown.
    EXPECT_EQ(info.videoSize, c.size);
    EXPECT_EQ(avtest::namesIn(dir.path()), std::vector<std::string>{"small.mp4"});
  }
}

TEST(MediaCompress, stopsWhenAskedAndLeavesTheOldFile) {
  testing::TempDir dir;
  const fs::path destination = dir / "small.mp4";
  avtest::writeBytes(destination, "old");
  std::stop_source stop;
  int calls = 0;
  // The stop is requested from inside the first progress report, so it arrives while the export is
  // running. Without any report no stop would be requested, and the expected exception would not
  // come.
  EXPECT_THROW(MediaService::compress(
                   url(clip(Clip::landscape)), url(destination),
                   [&](double) {
                     ++calls;
                     stop.request_stop();
                   },
                   stop.get_token()),
               CancellationError);
  EXPECT_EQ(calls, 1);  // no second attempt after a stop
  EXPECT_EQ(avtest::readBytes(destination), "old");
  EXPECT_FALSE(avtest::hasScratch(dir.path()));
}

TEST(MediaConvert, aFolderThatCannotBeWrittenFailsTheExport) {
  L10n::ScopedTestMode keys;
  testing::TempDir dir;
  // A regular file stands where the destination's folder should be, so creating out.mov fails even
  // for a user whom permission bits do not hold back.
  avtest::writeBytes(dir / "file", "");
  const FileURL destination = url(dir / "file" / "out.mov");
  try {
    MediaService::convert(url(clip(Clip::landscape)), destination, VideoFormat::mov);
    FAIL() << "no error";
  } catch (const MediaServiceError& error) {
    // Only the kind and the file are compared; the reason text inside the error is left open.
    EXPECT_EQ(error.kind(), MediaServiceError::Kind::exportFailed);
    EXPECT_EQ(error.file(), destination);
  }
}

// Damaged files of every kind give a result or the service's error: never a
// crash, a hang or a file left behind.
TEST(MediaUntrusted, damagedFilesFailCleanly) {
  testing::TempDir dir;
  const fs::path source = dir / "source";
  fs::create_directory(source);
  const fs::path out = dir / "out";
  fs::create_directory(out);
  // With +faststart the index stands before the media data, so the cut below removes media data
  // that the index still describes.
  avtest::ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=160x90:rate=10:duration=2", "-f", "lavfi", "-i",
                  "sine=duration=2", "-c:v", "libx264", "-preset", "ultrafast", "-c:a", "aac", "-movflags",
                  "+faststart", (dir / "whole.mp4").string()});
  const std::string whole = avtest::readBytes(dir / "whole.mp4");
  avtest::writeBytes(source / "cut.mp4", whole.substr(0, whole.size() * 2 / 3));
  std::string scrambled = whole;
  // Leaves the first third intact and overwrites one byte in every 97 after it. For 30000 bytes
  // that means positions 10000, 10097, 10194 and so on.
  for (std::size_t at = scrambled.size() / 3; at < scrambled.size(); at += 97) scrambled[at] = '\x5a';
  avtest::writeBytes(source / "scrambled.mov", scrambled);
  for (const char* name : {"cut.mp4", "scrambled.mov"}) {
    SCOPED_TRACE(name);
    const FileURL input = url(source / name);
    const std::string before = avtest::readBytes(source / name);
    // Each call writes under its own name, so no result stands in the way of the next. The lambdas
    // hold references to the input of this round and are run before it ends.
    const std::vector<std::function<void()>> calls = {
        [&] { MediaService::convert(input, url(out / "a.mov"), VideoFormat::mov); },
        [&] { MediaService::compress(input, url(out / "b.mp4")); },
        [&] { MediaService::extractAudio(input, url(out / "c.wav"), AudioFormat::wav); },
        [&] { MediaService::exportSpeechWAV(input, url(out / "d.wav")); },
        [&] { MediaService::makeGIF(input, url(out / "e.gif"), 100, 10, 15); },
        [&] { MediaService::posterFrame(input); },
        [&] {
          MediaService::merge({input, input}, url(out / "f.mp4"), false);
        },
    };
    for (const auto& call : calls) {
      // Success and a MediaServiceError are both accepted. Any other exception leaves the loop and
      // fails the test.
      try {
        call();
      } catch (const MediaServiceError&) {
      }
    }
    EXPECT_EQ(avtest::readBytes(source / name), before);
    EXPECT_FALSE(avtest::hasScratch(out));
  }
}

}  // namespace
}  // namespace palvex
