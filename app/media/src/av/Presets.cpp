#include "Presets.hpp"

#include <array>
#include <cstddef>

namespace palvex::av {

namespace {

// Every preset, in one place. Quality figures follow what the ffmpeg program's
// users pick for "very good" (H.264 CRF 18) and "compressed" (HEVC CRF 23-26).
constexpr std::array<Preset, 6> presetTable = {{
    {"passthrough", StreamMode::copy, nullptr, nullptr, 0, 0, 0, StreamMode::copy, nullptr, 0},
    {"highestQuality", StreamMode::encode, "libx264", "medium", 18, 0, 0, StreamMode::encode, "aac", 160000},
    {"hevc1920x1080", StreamMode::encode, "libx265", "fast", 26, 1920, 1080, StreamMode::encode, "aac", 160000},
    {"hevcHighestQuality", StreamMode::encode, "libx265", "fast", 23, 0, 0, StreamMode::encode, "aac", 160000},
    {"mediumQuality", StreamMode::encode, "libx264", "medium", 26, 960, 540, StreamMode::encode, "aac", 128000},
    {"appleM4A", StreamMode::none, nullptr, nullptr, 0, 0, 0, StreamMode::encode, "aac", 160000},
}};

}  // namespace

const Preset& preset(PresetID id) { return presetTable.at(static_cast<std::size_t>(id)); }

}  // namespace palvex::av
