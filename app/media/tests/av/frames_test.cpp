/*
 * Checks frame extraction, GIFs, frame sequences, posters, JPEG writing and cover art against real
 * clips. Each test that writes does so in its own temporary folder and then inspects the result
 * from outside, through a probe of the file, its raw bytes or the folder's listing. The listings
 * also prove what must not be there, such as leftovers of a replaced file or output of a refused
 * call.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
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

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

FileURL url(const fs::path& path) { return FileURL::path(path.string()); }
FileURL folderURL(const fs::path& path) { return FileURL::path(path.string(), true); }

// Gives text such as "width=160\nheight=90", which the tests compare whole.
std::string sizeOf(const fs::path& picture) { return avtest::probe(picture, "stream=width,height"); }

TEST(MediaFramePlan, timesAndProjections) {
  struct Case {
    double duration;
    double interval;
    int limit;
    std::vector<double> times;
  };
  // A time must lie strictly before the end: 12 s every 5 gives 0, 5 and 10, but 10 s gives just 0
  // and 5. The limit of 2 cuts the list short, and a duration of 0.001 still gets its frame at 0.
  for (const Case& c : {Case{12, 5, 100, {0, 5, 10}}, Case{10, 5, 100, {0, 5}}, Case{12, 5, 2, {0, 5}},
                        Case{0.001, 0.1, 100, {0}}, Case{12, 0, 100, {}}, Case{12, -1, 100, {}}, Case{12, nan, 100, {}},
                        Case{12, inf, 100, {}}, Case{nan, 5, 100, {}}}) {
    SCOPED_TRACE(::testing::Message() << c.duration << " every " << c.interval);
    EXPECT_EQ(MediaService::plannedFrameTimes(c.duration, c.interval, c.limit), c.times);
  }
  // 12 / 5 = 2.4 rounds up to 3, and 10 / 5 is exactly 2, the same counts as the planned times
  // above.
  EXPECT_EQ(MediaService::projectedFrameCount(12, 5), 3);
  EXPECT_EQ(MediaService::projectedFrameCount(10, 5), 2);
  for (double interval : {0.0, -1.0, nan, inf}) EXPECT_EQ(MediaService::projectedFrameCount(10, interval), 0);
  for (double duration : {0.0, nan, inf}) EXPECT_EQ(MediaService::projectedFrameCount(duration, 5), 0);
}

TEST(MediaFrames, numberedUprightJPEGsAtEachInterval) {
  testing::TempDir dir;
  std::vector<double> fractions;
  const std::vector<FileURL> files =
      MediaService::extractFrames(url(clip(Clip::longer)), folderURL(dir.path()), "clip", 5, 100, 1920,
                                  [&](double fraction) { fractions.push_back(fraction); });
  // An assertion rather than an expectation, because files[2] is read next.
  ASSERT_EQ(files.size(), 3u);
  EXPECT_EQ(files[0], url(dir / "clip - 0001.jpg"));
  EXPECT_EQ(files[2], url(dir / "clip - 0003.jpg"));
  EXPECT_EQ(avtest::namesIn(dir.path()),
            (std::vector<std::string>{"clip - 0001.jpg", "clip - 0002.jpg", "clip - 0003.jpg"}));
  // Progress is reported once for each picture, as the share done, and ends at exactly 1.
  EXPECT_EQ(fractions, (std::vector<double>{1.0 / 3, 2.0 / 3, 1.0}));
  // The limit of 1920 does not enlarge a 160×90 clip.
  EXPECT_EQ(sizeOf(dir / "clip - 0002.jpg"), "width=160\nheight=90");
  // A JPEG file begins with these two bytes, so the format is checked and not just the name.
  EXPECT_EQ(avtest::readBytes(dir / "clip - 0001.jpg").substr(0, 2), "\xFF\xD8");

  struct Case {
    Clip source;
    double interval;
    int limit;
    int maxPixelSize;
    std::size_t count;
    const char* size;
  };
  // The portrait clip must come out upright, taller than wide. A limit of 0 still gives one
  // picture, and a limit of 7 stops at seven. With a longest side of 40, 160×90 becomes 40×22.5,
  // rounded to 23.
  for (const Case& c : {Case{Clip::portrait, 1, 100, 1920, 2, "width=180\nheight=320"},
                        Case{Clip::landscape, 0.5, 0, 1920, 1, "width=320\nheight=180"},
                        Case{Clip::longer, 1, 7, 40, 7, "width=40\nheight=23"}}) {
    SCOPED_TRACE(clip(c.source).filename().string());
    // A fresh folder for each case, since all of them use the same base name "f".
    testing::TempDir out;
    const auto written = MediaService::extractFrames(url(clip(c.source)), folderURL(out.path()), "f", c.interval,
                                                     c.limit, c.maxPixelSize);
    EXPECT_EQ(written.size(), c.count);
    EXPECT_EQ(sizeOf(written.back().path()), c.size);
  }
  // An interval below a tenth of a second is taken as a tenth.
  testing::TempDir out;
  // The expected count comes from the clip's measured duration and the planner at 0.1, so the test
  // holds without a fixed length.
  const double duration = MediaService::info(url(clip(Clip::landscape))).duration;
  EXPECT_EQ(MediaService::extractFrames(url(clip(Clip::landscape)), folderURL(out.path()), "f", 0.01, 100, 32).size(),
            MediaService::plannedFrameTimes(duration, 0.1, 100).size());
}

// Rates and intervals that are not positive finite numbers are refused
// before anything is written.
TEST(MediaFrames, refusesRatesAndIntervalsThatAreNotPositive) {
  L10n::ScopedTestMode keys;
  testing::TempDir dir;
  const FileURL source = url(clip(Clip::landscape));
  // Covers zero, negative, not-a-number and infinite values; the last two need more than a test
  // for "greater than 0".
  for (double value : {0.0, -1.0, nan, inf}) {
    SCOPED_TRACE(value);
    try {
      MediaService::extractFrames(source, folderURL(dir.path()), "clip", value, 10, 100);
      ADD_FAILURE() << "no error";
    } catch (const MediaServiceError& error) {
      EXPECT_EQ(error.kind(), MediaServiceError::Kind::exportFailed);
      EXPECT_EQ(error.file(), source);
    }
    // Here the same value is the frame rate, where extractFrames took it as the interval.
    EXPECT_THROW(MediaService::makeGIF(source, url(dir / "a.gif"), 480, value, 15), MediaServiceError);
    EXPECT_THROW(MediaService::exportFrameSequence(source, folderURL(dir.path()), 480, value, 15), MediaServiceError);
    // Checked inside the loop, so a stray file is reported with the value that caused it.
    EXPECT_TRUE(avtest::namesIn(dir.path()).empty());
  }
}

TEST(MediaFrames, soundOnlyAndUnreadableSources) {
  testing::TempDir dir;
  struct Case {
    fs::path source;
    MediaServiceError::Kind kind;
  };
  // The sound-only file opens but has no picture to take; the playlist must be refused as a source
  // altogether. All four entry points have to agree on the kind.
  for (const Case& c : {Case{clip(Clip::toneMP3), MediaServiceError::Kind::noVideoTrack},
                        Case{clip(Clip::playlist), MediaServiceError::Kind::unreadable}}) {
    SCOPED_TRACE(c.source.filename().string());
    const FileURL source = url(c.source);
    // Runs a call and returns the kind it threw. Errors of other types are not caught here and
    // fail the test by themselves.
    auto kindOf = [](const std::function<void()>& call) {
      try {
        call();
      } catch (const MediaServiceError& error) {
        return error.kind();
      }
      ADD_FAILURE() << "no error";
      // Reached when nothing was thrown. This kind matches neither expected one, so the comparison
      // fails as well.
      return MediaServiceError::Kind::exportFailed;
    };
    EXPECT_EQ(kindOf([&] { MediaService::extractFrames(source, folderURL(dir.path()), "x", 1, 10, 100); }), c.kind);
    EXPECT_EQ(kindOf([&] { MediaService::makeGIF(source, url(dir / "a.gif"), 480, 10, 15); }), c.kind);
    EXPECT_EQ(kindOf([&] { MediaService::exportFrameSequence(source, folderURL(dir.path()), 480, 10, 15); }), c.kind);
    EXPECT_EQ(kindOf([&] { MediaService::posterFrame(source); }), c.kind);
  }
  EXPECT_TRUE(avtest::namesIn(dir.path()).empty());
}

TEST(MediaFrames, aStopKeepsTheFramesAlreadyWritten) {
  testing::TempDir dir;
  std::stop_source stop;
  // The stop is requested from the first progress report, when picture 1 is already on disk. The
  // call must then throw before writing a second one, and must leave the first in place.
  EXPECT_THROW(MediaService::extractFrames(
                   url(clip(Clip::longer)), folderURL(dir.path()), "clip", 5, 100, 100,
                   [&](double) { stop.request_stop(); }, stop.get_token()),
               CancellationError);
  EXPECT_EQ(avtest::namesIn(dir.path()), std::vector<std::string>{"clip - 0001.jpg"});
}

TEST(MediaGIF, loopingAnimationOfTheStart) {
  struct Case {
    Clip source;
    int maxWidth;
    double maxDuration;
    int frames;
    const char* size;
  };
  // The landscape clip keeps 320×180, as 480 does not enlarge it. For the portrait clip the limit
  // of 100 bounds the height, the longer side: 180 × 100 / 320 = 56.25, so 56 wide.
  for (const Case& c : {Case{Clip::landscape, 480, 15, 20, "width=320\nheight=180"},
                        // 0.1 added ten times stays just below 1: an eleventh frame.
                        Case{Clip::portrait, 100, 1, 11, "width=56\nheight=100"}}) {
    SCOPED_TRACE(clip(c.source).filename().string());
    testing::TempDir dir;
    const fs::path destination = dir / "clip.gif";
    // An existing file at the destination has to be replaced, not refused.
    avtest::writeBytes(destination, "old");
    EXPECT_EQ(MediaService::makeGIF(url(clip(c.source)), url(destination), c.maxWidth, 10, c.maxDuration), c.frames);
    EXPECT_EQ(avtest::probe(destination, "stream=codec_name,width,height,nb_read_frames", "v:0")
                  .find("codec_name=gif\nwidth="),
              0u);
    EXPECT_EQ(sizeOf(destination), c.size);
    const std::string bytes = avtest::readBytes(destination);
    // The length is spelled out because the text contains zero bytes, where a plain string would
    // end. 16 also takes in the literal's own terminator, which stands for the zero that closes
    // the block.
    EXPECT_NE(bytes.find(std::string("NETSCAPE2.0\x03\x01\x00\x00", 16)), std::string::npos);  // loops for ever
    EXPECT_NE(bytes.find(std::string("\x21\xF9\x04", 3)), std::string::npos);
    // Every frame waits a tenth of a second: 10 hundredths in each control block.
    std::size_t blocks = 0;
    // These three bytes open the graphic control block that comes before a frame, so counting them
    // counts the frames.
    for (std::size_t at = bytes.find("\x21\xF9\x04"); at != std::string::npos;
         at = bytes.find("\x21\xF9\x04", at + 1)) {
      // After the three opening bytes comes one byte of flags, then the delay, low byte first;
      // offset 4 is that low byte.
      EXPECT_EQ(static_cast<unsigned char>(bytes[at + 4]), 10u);
      ++blocks;
    }
    EXPECT_EQ(blocks, static_cast<std::size_t>(c.frames));
    // No temporary file may stay behind next to the finished GIF.
    EXPECT_EQ(avtest::namesIn(dir.path()), std::vector<std::string>{"clip.gif"});
  }
}

// A stream whose picture size changes half-way (two transport streams one
// after the other) gives frames of both sizes, and a GIF of the first size.
TEST(MediaGIF, aStreamThatChangesItsPictureSize) {
  testing::TempDir dir;
  for (const char* size : {"160x90", "96x54"}) {
    const bool second = size[0] == '9';
    // The second clip's timestamps start at 1 s, where the first one ends, so the joined stream
    // runs on for about two seconds instead of starting over.
    avtest::ffmpeg({"-f", "lavfi", "-i", std::string("testsrc2=rate=10:duration=1:size=") + size, "-c:v", "libx264",
                    "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-output_ts_offset", second ? "1" : "0",
                    (dir / (std::string(size) + ".ts")).string()});
  }
  // Transport streams can be joined byte by byte, with no new container to write.
  avtest::writeBytes(dir / "both.ts", avtest::readBytes(dir / "160x90.ts") + avtest::readBytes(dir / "96x54.ts"));
  // Kept apart from the source clips, which lie in the temporary folder itself.
  const fs::path frames = dir / "frames";
  fs::create_directory(frames);
  const auto files = MediaService::extractFrames(url(dir / "both.ts"), folderURL(frames), "f", 0.5, 100, 1920);
  // Lower bounds here and for the GIF leave room for frames lost around the join; the sizes of the
  // first and last picture are what matters.
  ASSERT_GE(files.size(), 3u);
  EXPECT_EQ(sizeOf(files.front().path()), "width=160\nheight=90");
  EXPECT_EQ(sizeOf(files.back().path()), "width=96\nheight=54");
  const int count = MediaService::makeGIF(url(dir / "both.ts"), url(dir / "both.gif"), 480, 10, 15);
  EXPECT_GE(count, 8);
  // A GIF has one canvas size, so the later, smaller pictures must not change it.
  EXPECT_EQ(sizeOf(dir / "both.gif"), "width=160\nheight=90");
}

TEST(MediaGIF, frameSequenceIsNumberedWithoutGaps) {
  testing::TempDir dir;
  const auto files = MediaService::exportFrameSequence(url(clip(Clip::landscape)), folderURL(dir.path()), 480, 10, 15);
  // 10 frames a second give 20 files for this clip, the same number as its GIF above. Numbering
  // starts at 1 with four digits.
  ASSERT_EQ(files.size(), 20u);
  EXPECT_EQ(files.front(), url(dir / "frame-0001.png"));
  EXPECT_EQ(files.back(), url(dir / "frame-0020.png"));
  EXPECT_EQ(avtest::namesIn(dir.path()).size(), 20u);
  EXPECT_EQ(avtest::probe(dir / "frame-0007.png", "stream=codec_name,width,height"),
            "codec_name=png\nwidth=320\nheight=180");
}

TEST(MediaPoster, uprightPictureFittingTheSize) {
  struct Case {
    Clip source;
    std::optional<int> maxPixelSize;
    int width;
    int height;
  };
  // Without a size the picture keeps the clip's own, turned upright. With 40 the longer side is
  // bounded, and 22.5 rounds to 23.
  for (const Case& c : {Case{Clip::longer, std::nullopt, 160, 90}, Case{Clip::longer, 40, 40, 23},
                        Case{Clip::portrait, std::nullopt, 180, 320}}) {
    SCOPED_TRACE(clip(c.source).filename().string());
    const MediaService::Picture picture = MediaService::posterFrame(url(clip(c.source)), c.maxPixelSize);
    EXPECT_EQ(picture.width, c.width);
    EXPECT_EQ(picture.height, c.height);
    // Three bytes for each pixel with no padding between rows: 160×90 needs 43200.
    EXPECT_EQ(picture.rgb.size(), static_cast<std::size_t>(c.width * c.height * 3));
  }
}

TEST(MediaJPEG, replacesTheDestinationInOneStep) {
  testing::TempDir dir;
  const fs::path destination = dir / "cover.jpg";
  avtest::writeBytes(destination, "old");
  // Eight pixels of one even grey, with every red, green and blue byte set to 200.
  MediaService::Picture picture{4, 2, std::vector<std::uint8_t>(4 * 2 * 3, 200)};
  MediaService::writeJPEG(picture, url(destination), 0.9);
  EXPECT_EQ(sizeOf(destination), "width=4\nheight=2");
  // The old content is gone and no temporary file remains.
  EXPECT_EQ(avtest::namesIn(dir.path()), std::vector<std::string>{"cover.jpg"});
  avtest::writeBytes(dir / "file", "");
  // "file" is a regular file, so no folder of that name can hold the picture and the write has to
  // fail with an exception.
  EXPECT_ANY_THROW(MediaService::writeJPEG(picture, url(dir / "file" / "cover.jpg"), 0.9));
}

TEST(MediaArtwork, coverBytesAsStored) {
  L10n::ScopedTestMode keys;
  struct Case {
    Clip source;
    const char* extension;
    std::string start;
  };
  // The expected starts are the signatures of PNG and JPEG; they show that each cover keeps its
  // own format instead of being converted to a common one.
  for (const Case& c : {Case{Clip::coverPNG, "png", "\x89PNG"}, Case{Clip::coverJPEG, "jpg", "\xFF\xD8"}}) {
    SCOPED_TRACE(c.extension);
    const MediaService::Artwork art = MediaService::artwork(url(clip(c.source)));
    EXPECT_EQ(art.fileExtension, c.extension);
    EXPECT_EQ(std::string(art.data.begin(), art.data.begin() + c.start.size()), c.start);
  }
  try {
    // This clip carries no cover, which must raise an error and not return empty artwork.
    MediaService::artwork(url(clip(Clip::landscape)));
    FAIL() << "no error";
  } catch (const MediaServiceError& error) {
    // Compares whole errors, so the error must equal the one noArtwork() makes for the same file.
    EXPECT_EQ(error, MediaServiceError::noArtwork(url(clip(Clip::landscape))));
  }
}

}  // namespace
}  // namespace palvex
