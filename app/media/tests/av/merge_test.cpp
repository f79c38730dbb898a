/*
 * Runs MediaService::merge on clips and judges the joined file by reading it back, through
 * MediaService::info and through avtest::probe. Each test works in a temporary folder of its own,
 * so a listing of that folder shows what a merge left behind. Successful merges are compared with
 * their inputs in length, tracks and picture size. Failed ones must end with the expected error
 * and leave the bytes at the destination as they were, and a stopped one must leave the folder
 * empty.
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

// Parses what follows the first '=', so "duration=4.02" gives 4.02. Without an '=' the npos + 1
// wraps to 0 and the whole line is parsed; std::stod throws when no number starts there, which
// fails the test.
double streamDuration(const fs::path& file, const char* stream) {
  const std::string line = avtest::probe(file, "stream=duration", stream);
  return std::stod(line.substr(line.find('=') + 1));
}

TEST(MediaMerge, joinsFilesEndToEnd) {
  struct Case {
    const char* name;
    std::vector<Clip> inputs;
    bool audioOnly;
    bool hasVideo;
    // The first clip with a picture sets the size: landscape followed by portrait still gives 320
    // x 180. With audioOnly no size may be reported at all.
    std::optional<MediaInfo::Size> size;
  };
  for (const Case& c : {
           Case{"same clip twice, streams copied",
                {Clip::landscape, Clip::landscape},
                false,
                true,
                MediaInfo::Size{320, 180}},
           Case{"silent clip first: silence until the second",
                {Clip::silent, Clip::landscape},
                false,
                true,
                MediaInfo::Size{320, 180}},
           Case{"landscape then portrait, re-encoded",
                {Clip::landscape, Clip::portrait},
                false,
                true,
                MediaInfo::Size{320, 180}},
           Case{"sound of two files", {Clip::portrait, Clip::coverPNG}, true, false, std::nullopt},
       }) {
    SCOPED_TRACE(c.name);
    testing::TempDir dir;
    const fs::path destination = dir / (c.audioOnly ? "joined.m4a" : "joined.mp4");
    std::vector<FileURL> inputs;
    double total = 0;
    for (Clip input : c.inputs) {
      inputs.push_back(url(clip(input)));
      // The expected length is the sum of what info reports for the inputs, so the table needs no
      // lengths of its own.
      total += MediaService::info(inputs.back()).duration;
    }
    MediaService::merge(inputs, url(destination), c.audioOnly);
    const MediaInfo info = MediaService::info(url(destination));
    EXPECT_NEAR(info.duration, total, 0.15);
    EXPECT_EQ(info.hasVideo, c.hasVideo);
    EXPECT_TRUE(info.hasAudio);
    EXPECT_EQ(info.videoSize, c.size);
    // The sound is measured apart from the container. With the silent clip first, a sound track
    // that held just the second clip's sound would fall short of the total, while the picture
    // could still give the container its full length.
    EXPECT_NEAR(streamDuration(destination, "a:0"), total, 0.15);
    EXPECT_EQ(avtest::namesIn(dir.path()), std::vector<std::string>{destination.filename().string()});
  }
}

// Clips with the same settings are joined packet for packet, also when their
// pictures are reordered (decode times before the presentation start).
TEST(MediaMerge, clipsThatFitTogetherAreCopied) {
  testing::TempDir dir;
  const fs::path destination = dir / "joined.mp4";
  MediaService::merge({url(clip(Clip::longer)), url(clip(Clip::longer))}, url(destination), false);
  const std::string sizes = avtest::probe(clip(Clip::longer), "packet=size", "v:0");
  // The probe lists one size per video packet. The joined file must show the clip's list twice
  // with a line break between, for example "a b" becoming "a b a b"; encoding again would give
  // other sizes.
  EXPECT_EQ(avtest::probe(destination, "packet=size", "v:0"), sizes + "\n" + sizes);
  EXPECT_NEAR(MediaService::info(url(destination)).duration, 2 * MediaService::info(url(clip(Clip::longer))).duration,
              0.3);
}

TEST(MediaMerge, theFirstUnfitInputEndsTheMerge) {
  L10n::ScopedTestMode keys;
  testing::TempDir dir;
  const fs::path destination = dir / "joined.mp4";
  // Written once for all the cases, so a case that touched the destination would make the later
  // ones fail too.
  avtest::writeBytes(destination, "old");
  avtest::writeBytes(dir / "noise.mp4", std::string(3000, '\x42'));
  const FileURL landscape = url(clip(Clip::landscape));
  struct Case {
    std::vector<FileURL> inputs;
    bool audioOnly;
    MediaServiceError error;
  };
  // In the last case the destination is also an input and holds "old", which is no media. The
  // expected error is still writeFailed and not unreadable, so the clash with the destination has
  // to be noticed before that input is judged by its content.
  for (const Case& c : {
           Case{{landscape}, false, MediaServiceError::exportFailed(url(destination), "need at least two files")},
           Case{
               {landscape, url(clip(Clip::toneMP3))}, false, MediaServiceError::noVideoTrack(url(clip(Clip::toneMP3)))},
           Case{{landscape, url(clip(Clip::silent))}, true, MediaServiceError::noAudioTrack(url(clip(Clip::silent)))},
           Case{{url(dir / "noise.mp4"), landscape}, false, MediaServiceError::unreadable(url(dir / "noise.mp4"))},
           Case{
               {landscape, url(clip(Clip::playlist))}, false, MediaServiceError::unreadable(url(clip(Clip::playlist)))},
           Case{{landscape, url(destination)}, false, MediaServiceError::writeFailed(url(destination))},
       }) {
    SCOPED_TRACE(std::string(c.error.what()));
    try {
      MediaService::merge(c.inputs, url(destination), c.audioOnly);
      // This does not leave the test, so the checks on the folder below still run for the case.
      ADD_FAILURE() << "no error";
    } catch (const MediaServiceError& error) {
      EXPECT_EQ(error, c.error);
    }
    EXPECT_EQ(avtest::readBytes(destination), "old");
    EXPECT_FALSE(avtest::hasScratch(dir.path()));
  }
}

TEST(MediaMerge, aStopDuringTheCopyEndsTheMerge) {
  testing::TempDir dir;
  const fs::path destination = dir / "joined.mp4";
  // The progress callback itself asks for the stop, so the request arrives while the merge is
  // running, without a second thread or a delay. A merge that never reported progress would finish
  // and fail the expectation.
  std::stop_source stop;
  EXPECT_THROW(MediaService::merge(
                   {url(clip(Clip::landscape)), url(clip(Clip::landscape))}, url(destination), false,
                   [&](double) { stop.request_stop(); }, stop.get_token()),
               CancellationError);
  // The folder was empty at the start, so neither a partial destination nor a scratch file may be
  // left.
  EXPECT_TRUE(avtest::namesIn(dir.path()).empty());
}

}  // namespace
}  // namespace palvex
