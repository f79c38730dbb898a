#pragma once

// The lines the custom upscale models section shows for a listing of the
// models folder: a count for the header (valid models only), one caption per
// model ("Real-ESRGAN · 2× / 4×") and one line per turned-down folder.

#include <optional>
#include <string>
#include <vector>

#include "palvex/pipeline/upscale/CustomUpscaleModels.hpp"

namespace palvex {

struct CustomModelLine {
  std::string name;
  std::string caption;

  bool operator==(const CustomModelLine&) const = default;
};

struct CustomModelsState {
  std::optional<std::string> countBadge;  // none without a valid model
  bool isEmpty = true;                    // no model and no problem
  std::vector<CustomModelLine> models;
  std::vector<std::string> problems;  // "<folder>: <reason>"

  bool operator==(const CustomModelsState&) const = default;
};

CustomModelsState customModelsState(const CustomUpscaleModels::Listing& listing);

// The text copied for an AI assistant: how to make a model folder in `root`.
std::string customModelsPrompt(const FileURL& root);

}  // namespace palvex
