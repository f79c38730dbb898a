/*
 * Makes the small media files that tests read by running ffmpeg, and gives helpers to inspect
 * results through ffprobe, folder listings and raw bytes. A request to clip() looks first in a map
 * in memory, then in the cache folder on disk, and only then goes to make(), whose output is
 * renamed from a scratch folder into the cache. The playlist recipe calls clip() again, because it
 * has to name the landscape clip's lasting path. Both tools go through run(), which marks the
 * current test as failed and throws, so callers continue only after a successful run.
 */
#include "Clips.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <system_error>

#include "palvex/support/FileURL.hpp"
#include "palvex/support/ProcessRunner.hpp"
#include "palvex/testing/TestEnvironment.hpp"

namespace palvex::avtest {

namespace fs = std::filesystem;

namespace {

std::string run(const char* program, const std::vector<std::string>& arguments) {
  ProcessRunner::Options options;
  options.executable = FileURL::path(program);
  options.arguments = arguments;
  options.timeout = 120;
  const ProcessRunner::Output output = ProcessRunner::run(options);
  if (!output.isSuccess()) {
    // The failure carries the tool's own error text into the test report; the throw then keeps the
    // caller from using a file or output that was never completed.
    ADD_FAILURE() << program << " failed: " << output.standardError;
    throw std::runtime_error("fixture tool failed");
  }
  return output.standardOutput;
}

// The extension matters as well as the name: most recipes give ffmpeg no output format, so it
// picks the container from the extension. Names must be unique, since all clips share one cache
// folder.
std::string fileName(Clip which) {
  switch (which) {
    case Clip::landscape:
      return "landscape.mp4";
    case Clip::portrait:
      return "portrait.mov";
    case Clip::silent:
      return "silent.mp4";
    case Clip::longer:
      return "longer.mp4";
    case Clip::coverPNG:
      return "cover-png.m4a";
    case Clip::coverJPEG:
      return "cover-jpeg.m4a";
    case Clip::toneMP3:
      return "tone.mp3";
    case Clip::mpeg4Part2:
      return "part2.avi";
    case Clip::playlist:
      return "playlist.mp4";
  }
  throw std::logic_error("unknown clip");
}

// Writes one clip into the given folder and returns its path there, which is valid only until
// clip() renames the file.
fs::path make(Clip which, const fs::path& folder) {
  const fs::path file = folder / fileName(which);
  const std::string video = "testsrc2=size=320x180:rate=10:duration=2";
  const std::string sound = "sine=frequency=440:sample_rate=44100:duration=2";
  const std::vector<std::string> h264 = {"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p"};
  // Takes the first list by value, so the shared h264 list is not changed by a recipe. Order
  // counts when joining: ffmpeg applies options to the next file named, so inputs come first, then
  // codec options, and the output path last.
  auto with = [](std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  switch (which) {
    case Clip::landscape: {
      ffmpeg(with(with({"-f", "lavfi", "-i", video, "-f", "lavfi", "-i", sound, "-ac", "2"}, h264),
                  {"-c:a", "aac", "-metadata", "title=Tone", "-metadata", "artist=Palvex", "-metadata",
                   "album=", file.string()}));
      return file;
    }
    case Clip::portrait: {
      ffmpeg(
          with(with({"-f", "lavfi", "-i", video, "-f", "lavfi", "-i", sound}, h264), {"-c:a", "aac", file.string()}));
      // This ffmpeg cannot be told a display rotation, so the video track's
      // header gets the matrix of a quarter turn clockwise by hand: a = 0,
      // b = 1, c = -1, d = 0 in 16.16 fixed point, w = 1 in 2.30.
      std::string bytes = readBytes(file);
      // The video is the first output stream, so the first "tkhd" is its header.
      const std::size_t header = bytes.find("tkhd");
      if (header == std::string::npos) throw std::runtime_error("no track header");
      const unsigned char matrix[36] = {0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 0,    0, 0, 0,
                                        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,    0,    0x40, 0, 0, 0};
      // The position counts from the box type: 4 bytes of type, 4 of version and flags, 20 of
      // times, track ID, reserved space and duration, 8 reserved, then 8 of layer, group, volume
      // and padding, which makes 44. This holds for a version 0 header with 32-bit times. Exactly
      // 36 bytes are swapped for 36, so no box size or sample offset in the file shifts.
      bytes.replace(header + 44, 36, reinterpret_cast<const char*>(matrix), 36);
      writeBytes(file, bytes);
      return file;
    }
    case Clip::silent: {
      ffmpeg(with({"-f", "lavfi", "-i", video}, with(h264, {file.string()})));
      return file;
    }
    case Clip::longer: {
      // Reordered pictures (B-frames), as cameras write them.
      ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=160x90:rate=5:duration=12", "-c:v", "libx264", "-preset", "veryfast",
              "-bf", "2", "-pix_fmt", "yuv420p", file.string()});
      return file;
    }
    case Clip::coverPNG:
    case Clip::coverJPEG: {
      const bool png = which == Clip::coverPNG;
      // One frame of a plain colour becomes the cover: the attached_pic disposition marks that
      // stream as artwork instead of moving video.
      ffmpeg({"-f",
              "lavfi",
              "-i",
              "sine=frequency=300:sample_rate=44100:duration=1",
              "-f",
              "lavfi",
              "-i",
              "color=c=red:size=32x32:duration=1",
              "-map",
              "0:a",
              "-map",
              "1:v",
              "-frames:v",
              "1",
              "-c:a",
              "aac",
              "-c:v",
              png ? "png" : "mjpeg",
              "-disposition:v:0",
              "attached_pic",
              file.string()});
      return file;
    }
    case Clip::toneMP3: {
      ffmpeg({"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=1", "-ac", "2", "-c:a", "libmp3lame",
              file.string()});
      return file;
    }
    case Clip::mpeg4Part2: {
      ffmpeg({"-f", "lavfi", "-i", video, "-f", "lavfi", "-i", sound, "-c:v", "mpeg4", "-c:a", "pcm_s16le",
              file.string()});
      return file;
    }
    case Clip::playlist: {
      // The entry is the cached landscape file, not one in the scratch folder, so it still exists
      // after the scratch folder is removed.
      writeBytes(file, "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:2\n#EXTINF:2.0,\n" +
                           clip(Clip::landscape).string() + "\n#EXT-X-ENDLIST\n");
      return file;
    }
  }
  throw std::logic_error("unknown clip");
}

}  // namespace

// Clips are shared by the test programs of the build: made once into the
// build folder beside the programs, under a name that changes whenever this
// file is rebuilt (so with every change to the recipes). Each is made in a
// private folder and renamed into place, so programs running at the same
// time never see half a clip.
const fs::path& cacheFolder() {
  static const fs::path folder = [] {
    std::string stamp = std::string(__DATE__) + "-" + __TIME__;
    for (char& c : stamp) {
      if (c == ' ' || c == ':') c = '-';
    }
    // Follows the link to the running program, so the folder does not depend on the directory the
    // test was started from.
    const fs::path path = fs::read_symlink("/proc/self/exe").parent_path() / ("av-clips-" + stamp);
    fs::create_directories(path);
    return path;
  }();
  return folder;
}

// The returned reference stays good for the rest of the program, since a std::map does not move
// its entries when others are added. A clip whose recipe throws is not entered in the map, so the
// next request tries again.
const fs::path& clip(Clip which) {
  static std::recursive_mutex mutex;  // the playlist asks for the clip it lists
  static std::map<Clip, fs::path> made;
  std::lock_guard lock(mutex);
  auto found = made.find(which);
  if (found == made.end()) {
    const fs::path shared = cacheFolder() / fileName(which);
    if (!fs::exists(shared)) {
      // Made beside the cache, so the rename never crosses file systems.
      std::string scratch = (cacheFolder() / ".making-XXXXXX").string();
      if (!::mkdtemp(scratch.data())) throw std::system_error(errno, std::generic_category(), "mkdtemp");
      try {
        // If two programs make the same clip at once, each has its own scratch folder and the
        // later rename replaces the earlier file in one step.
        fs::rename(make(which, scratch), shared);
      } catch (...) {
        fs::remove_all(scratch);
        throw;
      }
      fs::remove_all(scratch);
    }
    found = made.emplace(which, shared).first;
  }
  return found->second;
}

void ffmpeg(const std::vector<std::string>& arguments) {
  std::vector<std::string> all = {"-nostdin", "-v", "error", "-y"};
  all.insert(all.end(), arguments.begin(), arguments.end());
  run("/usr/bin/ffmpeg", all);
}

// An empty streams argument asks about the whole file; "v:0" limits the answer to the first video
// stream.
std::string probe(const fs::path& file, const std::string& entries, const std::string& streams) {
  std::vector<std::string> arguments = {"-v", "error"};
  if (!streams.empty()) arguments.insert(arguments.end(), {"-select_streams", streams});
  arguments.insert(arguments.end(), {"-show_entries", entries, "-of", "default=noprint_wrappers=1", file.string()});
  return run("/usr/bin/ffprobe", arguments);
}

// Sorted because a directory is read in no fixed order. Hidden files and subfolders are listed
// too, so a leftover shows up in a comparison.
std::vector<std::string> namesIn(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// A file that cannot be opened reads as an empty string, the same as an empty file.
std::string readBytes(const fs::path& file) {
  std::ifstream stream(file, std::ios::binary);
  std::ostringstream bytes;
  bytes << stream.rdbuf();
  return bytes.str();
}

// Replaces existing content. The temporary stream closes at the end of the statement, so the bytes
// can be read back at once.
void writeBytes(const fs::path& file, const std::string& bytes) { std::ofstream(file, std::ios::binary) << bytes; }

// Looks only at direct entries, not inside subfolders.
bool hasScratch(const fs::path& folder) {
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.path().filename().string().starts_with(".palvex-tmp-")) return true;
  }
  return false;
}

}  // namespace palvex::avtest
