#pragma once

// A model of the user's own for one of the upscaler engines: a folder with a
// "model.json" manifest and the model's weight files, and the reason a folder
// was turned down.

#include <string>
#include <vector>

#include "palvex/pipeline/upscale/UpscaleEngine.hpp"
#include "palvex/support/FileURL.hpp"

namespace palvex {

struct CustomUpscaleModel {
  std::string id;    // the folder's name, unique within the models folder
  std::string name;  // the manifest's name, or the folder's name
  UpscaleEngine engine = UpscaleEngine::realesrgan;
  std::string model;               // stem of the weight files (Real-ESRGAN); else informative
  std::vector<int> scales;         // ascending, without duplicates
  std::vector<int> denoiseLevels;  // ascending, without duplicates
  FileURL folder;

  bool operator==(const CustomUpscaleModel&) const = default;
};

struct CustomUpscaleModelProblem {
  std::string folder;  // the folder's name
  std::string reason;  // user text

  bool operator==(const CustomUpscaleModelProblem&) const = default;
};

}  // namespace palvex
