#pragma once

// Small audio and video files made with the ffmpeg program the first time a
// test asks for them, kept for the rest of the test program.

#include <filesystem>
#include <string>
#include <vector>

namespace palvex::avtest {

enum class Clip {
  landscape,   // 2 s, 320×180 H.264 at 10 frames/s, stereo AAC 44.1 kHz, title and artist tags
  portrait,    // 2 s QuickTime, stored 320×180 and shown turned a quarter clockwise, with sound
  silent,      // 2 s, 320×180 H.264 without sound
  longer,      // 12 s, 160×90 H.264 with B-frames at 5 frames/s, without sound
  coverPNG,    // 1 s AAC .m4a with a PNG cover
  coverJPEG,   // 1 s AAC .m4a with a JPEG cover
  toneMP3,     // 1 s stereo MP3 44.1 kHz
  mpeg4Part2,  // 2 s MPEG-4 part 2 video with PCM sound in an .avi
  playlist,    // an HLS playlist named .mp4 that lists the landscape clip
};

const std::filesystem::path& clip(Clip which);

// Runs /usr/bin/ffmpeg with the arguments (after "-v error -y"); fails the test when it fails.
void ffmpeg(const std::vector<std::string>& arguments);
// ffprobe's "key=value" lines for `-show_entries entries` of the file.
std::string probe(const std::filesystem::path& file, const std::string& entries, const std::string& streams = "");

std::vector<std::string> namesIn(const std::filesystem::path& folder);
std::string readBytes(const std::filesystem::path& file);
void writeBytes(const std::filesystem::path& file, const std::string& bytes);
// Whether some item of the folder has a name starting with ".palvex-tmp-".
bool hasScratch(const std::filesystem::path& folder);

}  // namespace palvex::avtest
