#pragma once

// The picture actions, for the application's executor registry, and the
// number of requests of each that may run at once.

#include <array>
#include <memory>
#include <string_view>
#include <vector>

#include "palvex/pipeline/ActionExecutor.hpp"

namespace palvex {

struct ImageActionLimit {
  std::string_view actionID;
  int maxConcurrency = 0;
};

// Every picture action and its limit: the eight compress, resize, convert,
// rotate and clean actions 2 each; text recognition, crop, upscaling and
// background removal 1 each (each holds large pictures or a busy outside
// tool); code reading 4.
inline constexpr std::array<ImageActionLimit, 13> imageActionLimits = {{
    {"image.compress", 2},
    {"image.batchCompress", 2},
    {"image.resize", 2},
    {"image.batchResize", 2},
    {"image.convert", 2},
    {"image.batchConvert", 2},
    {"image.rotate", 2},
    {"image.stripMetadata", 2},
    {"image.ocr", 1},
    {"image.crop", 1},
    {"image.upscale", 1},
    {"image.removeBackground", 1},
    {"image.readQRCode", 4},
}};

std::vector<std::shared_ptr<const ActionExecutor>> imageExecutors();

}  // namespace palvex
