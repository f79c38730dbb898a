#pragma once

// The media actions, for the application's executor registry.

#include <memory>
#include <vector>

#include "palvex/pipeline/ActionExecutor.hpp"

namespace palvex {

// "video.convert", "video.batchConvert", "video.compress",
// "video.batchCompress", "video.extractAudio", "video.batchExtractAudio",
// "audio.batchConvert" and "audio.convert", in that order.
std::vector<std::shared_ptr<const ActionExecutor>> mediaExecutors();

}  // namespace palvex
