#pragma once

// The export presets: the encoders and settings the in-process media writers
// use. Plain data, read by the export runner and by whoever needs to name the
// same settings to the ffmpeg program.

namespace palvex::av {

enum class StreamMode { none, copy, encode };

// The export presets, one row each (see presetTable in Presets.cpp).
enum class PresetID { passthrough, highestQuality, hevc1920x1080, hevcHighestQuality, mediumQuality, appleM4A };

struct Preset {
  const char* name;
  StreamMode video;
  const char* videoEncoder;  // FFmpeg encoder name
  const char* videoPreset;   // the encoder's speed preset
  int crf;                   // constant rate factor
  int longSide;              // pictures fit longSide × shortSide (either way round); 0 keeps the size
  int shortSide;
  StreamMode audio;
  const char* audioEncoder;
  int audioBitRate;
};

const Preset& preset(PresetID id);

}  // namespace palvex::av
