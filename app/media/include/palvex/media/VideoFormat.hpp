#pragma once

// The containers the video actions offer. The raw value is the file
// extension; needsFFmpeg marks the containers our in-process export does not
// write (the executors hand those to the ffmpeg program).

#include <array>
#include <optional>
#include <string_view>

namespace palvex {

enum class VideoFormat { mp4, mov, m4v, mkv, webm, avi };

inline constexpr std::array<VideoFormat, 6> allVideoFormats = {VideoFormat::mp4, VideoFormat::mov,  VideoFormat::m4v,
                                                               VideoFormat::mkv, VideoFormat::webm, VideoFormat::avi};

// "mp4", "mov", … (also the raw value).
std::string_view fileExtension(VideoFormat format);
// Whether only the ffmpeg program can write the container.
bool needsFFmpeg(VideoFormat format);
// The format whose raw value is exactly `rawValue` (case-sensitive), or none.
std::optional<VideoFormat> videoFormatFromRawValue(std::string_view rawValue);

}  // namespace palvex
