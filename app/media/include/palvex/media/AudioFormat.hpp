#pragma once

// The audio containers the audio actions offer. The raw value is the file
// extension; needsFFmpeg marks the ones our in-process writers do not produce
// (mp3, flac: the executors hand those to the ffmpeg program).

#include <array>
#include <optional>
#include <string_view>

namespace palvex {

enum class AudioFormat { m4a, wav, aiff, mp3, flac };

inline constexpr std::array<AudioFormat, 5> allAudioFormats = {AudioFormat::m4a, AudioFormat::wav, AudioFormat::aiff,
                                                               AudioFormat::mp3, AudioFormat::flac};

std::string_view fileExtension(AudioFormat format);
bool needsFFmpeg(AudioFormat format);
std::optional<AudioFormat> audioFormatFromRawValue(std::string_view rawValue);

// How a writer stores audio of a format: AAC at 160000 bit/s for m4a, else
// interleaved 16-bit integer PCM, big-endian for aiff only (mp3 and flac get
// the little-endian PCM settings; nothing writes them in-process).
struct AudioWriterSettings {
  enum class Encoding { aac, linearPCM };
  Encoding encoding = Encoding::linearPCM;
  double sampleRate = 0;
  int channels = 0;
  int bitRate = 0;   // aac only
  int bitDepth = 0;  // PCM only: 16
  bool isFloat = false;
  bool isNonInterleaved = false;
  bool isBigEndian = false;
  bool operator==(const AudioWriterSettings&) const = default;
};

AudioWriterSettings writerSettings(AudioFormat format, double sampleRate, int channels);

}  // namespace palvex
