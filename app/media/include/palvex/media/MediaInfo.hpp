#pragma once

// What MediaService::info tells of one audio or video file. Optional fields
// are absent when the file does not have the track or the value.

#include <cstdint>
#include <optional>
#include <string>

namespace palvex {

struct MediaInfo {
  struct Size {
    double width = 0;
    double height = 0;
    bool operator==(const Size&) const = default;
  };

  double duration = 0;        // seconds
  std::int64_t fileSize = 0;  // bytes; 0 when it cannot be read
  bool hasVideo = false;
  bool hasAudio = false;
  std::optional<Size> videoSize;          // first video track, as shown (a portrait recording is taller than wide)
  std::optional<float> frameRate;         // first video track, nominal frames per second
  std::optional<std::string> videoCodec;  // four-character code, e.g. "avc1"
  std::optional<std::string> audioCodec;  // e.g. "aac"
  std::optional<int> audioChannels;
  std::optional<double> sampleRate;  // Hz
  std::int64_t bitRate = 0;          // first video track's data rate plus the first audio track's, bit/s
  std::optional<std::string> title;
  std::optional<std::string> artist;
  std::optional<std::string> album;
  bool hasArtwork = false;

  bool operator==(const MediaInfo&) const = default;
};

}  // namespace palvex
