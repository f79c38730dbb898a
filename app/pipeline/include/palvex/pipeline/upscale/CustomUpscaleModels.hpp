#pragma once

// The user's upscale models: one folder per model in the models folder, each
// with a "model.json" manifest
//   {"name": "…", "engine": "realesrgan" (any case), "model": "<weights stem>",
//    "scales": [2, 4], "denoise": [-1, 0]}
// ("engine" and "scales" required) and its ".param" and ".bin" weight files.
// Nothing is cached: every call reads the folders again. Blocks on the disk;
// call it off the main thread.

#include <vector>

#include "palvex/pipeline/upscale/CustomUpscaleModel.hpp"
#include "palvex/support/FileURL.hpp"

namespace palvex::CustomUpscaleModels {

// $XDG_DATA_HOME/Palvex/Models/ (the data home's "Palvex" folder, or the
// private fallback container without one). Creates nothing.
FileURL defaultRoot();

struct Listing {
  std::vector<CustomUpscaleModel> models;
  std::vector<CustomUpscaleModelProblem> problems;
};

// The models and the turned-down folders of `root`, both in natural order of
// the folder names. Hidden entries, plain files and folders without
// "model.json" are passed over silently; a root that cannot be listed gives
// two empty lists. A folder is turned down, at its first problem, with the
// text of "tools.customModels.problem.badManifest" (unreadable manifest; also
// logged), ".badEngine", ".badScales" (none, or outside 1 to 8) or
// ".missingWeights". Never throws.
Listing load(const FileURL& root);

}  // namespace palvex::CustomUpscaleModels
