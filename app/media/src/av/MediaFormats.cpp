/*
 * Maps the video and audio formats to their file extensions and back, tells which ones need
 * FFmpeg, and picks the writer settings for audio. The extension doubles as the raw value: the
 * reverse lookups compare against fileExtension(), so changing an extension also changes which raw
 * values are recognized.
 */
#include "palvex/media/AudioFormat.hpp"
#include "palvex/media/VideoFormat.hpp"

namespace palvex {

std::string_view fileExtension(VideoFormat format) {
  switch (format) {
    case VideoFormat::mp4:
      return "mp4";
    case VideoFormat::mov:
      return "mov";
    case VideoFormat::m4v:
      return "m4v";
    case VideoFormat::mkv:
      return "mkv";
    case VideoFormat::webm:
      return "webm";
    case VideoFormat::avi:
      return "avi";
  }
  return "";
}

bool needsFFmpeg(VideoFormat format) {
  return format == VideoFormat::mkv || format == VideoFormat::webm || format == VideoFormat::avi;
}

// The match is exact and case-sensitive: "mov" gives mov, while "MOV" or ".mov" gives nullopt.
std::optional<VideoFormat> videoFormatFromRawValue(std::string_view rawValue) {
  for (VideoFormat format : allVideoFormats) {
    if (fileExtension(format) == rawValue) return format;
  }
  return std::nullopt;
}

std::string_view fileExtension(AudioFormat format) {
  switch (format) {
    case AudioFormat::m4a:
      return "m4a";
    case AudioFormat::wav:
      return "wav";
    case AudioFormat::aiff:
      return "aiff";
    case AudioFormat::mp3:
      return "mp3";
    case AudioFormat::flac:
      return "flac";
  }
  return "";
}

bool needsFFmpeg(AudioFormat format) { return format == AudioFormat::mp3 || format == AudioFormat::flac; }

std::optional<AudioFormat> audioFormatFromRawValue(std::string_view rawValue) {
  for (AudioFormat format : allAudioFormats) {
    if (fileExtension(format) == rawValue) return format;
  }
  return std::nullopt;
}

// Sample rate and channel count pass through unchecked. For m4a the bit depth and byte order keep
// their defaults; for the rest the bit rate does.
AudioWriterSettings writerSettings(AudioFormat format, double sampleRate, int channels) {
  AudioWriterSettings settings;
  settings.sampleRate = sampleRate;
  settings.channels = channels;
  if (format == AudioFormat::m4a) {
    settings.encoding = AudioWriterSettings::Encoding::aac;
    settings.bitRate = 160000;
    return settings;
  }
  settings.encoding = AudioWriterSettings::Encoding::linearPCM;
  settings.bitDepth = 16;
  // AIFF stores its samples big-endian, WAV little-endian.
  settings.isBigEndian = format == AudioFormat::aiff;
  return settings;
}

}  // namespace palvex
