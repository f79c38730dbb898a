#pragma once

// One upscale choice as the user confirmed it in the upscale-options window,
// and how it is kept in the parameter memory: the last choice under the scope
// "upscale" and, per model, the scale, denoise level and augmentation under
// "upscale.model.<model key>". Values only; any thread.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "palvex/pipeline/upscale/CustomUpscaleModel.hpp"
#include "palvex/pipeline/upscale/UpscaleEngine.hpp"

namespace palvex {

// The part of a choice remembered per model.
struct UpscaleModelSettings {
  int scale = 2;
  int denoise = -1;
  bool tta = false;

  bool operator==(const UpscaleModelSettings&) const = default;
};

struct UpscaleOptions {
  // The scope of the last confirmed choice, and the prefix of the per-model scopes.
  static constexpr std::string_view memoryScope = "upscale";
  static constexpr std::string_view modelScopePrefix = "upscale.model.";

  UpscaleEngine engine = UpscaleEngine::realesrgan;
  std::string model = "realesrgan-x4plus";  // a built-in model name
  int scale = 4;
  int denoise = -1;  // -1: off
  bool tta = false;  // test-time augmentation ("-x")
  bool compressAfter = false;
  std::optional<std::string> customModel;  // the id of a custom model

  // Real-ESRGAN's photo model at 4x: what a first run offers.
  static UpscaleOptions photo4() { return {}; }

  // A remembered choice: none when the map is empty, "engine" is not exactly
  // a raw value, "model" is missing, or "scale" or "denoise" is missing or
  // not a decimal integer (one leading "+" or "-" allowed). "tta" and
  // "compressAfter" are on only when exactly "true". Nothing is checked
  // against the tables: test the result with isValid().
  static std::optional<UpscaleOptions> fromRemembered(const std::map<std::string, std::string>& values);
  // The values for the scope "upscale"; "customModel" only with a custom model.
  std::map<std::string, std::string> remembered() const;
  // "<engine>/<model>", or "<engine>/custom:<id>" with a custom model.
  std::string modelKey() const;
  // With a custom model: the first model of `custom` with that id and this
  // engine allows the scale and the denoise level (the model name is not
  // looked at). Without: a built-in model of the engine that allows both.
  bool isValid(const std::vector<CustomUpscaleModel>& custom) const;
  UpscaleModelSettings modelSettings() const { return {scale, denoise, tta}; }

  // The per-model settings of every scope that begins with "upscale.model.",
  // by model key; a scope whose scale or denoise level is missing or not an
  // integer is left out, other scopes are ignored.
  static std::map<std::string, UpscaleModelSettings> modelSettingsFrom(
      const std::map<std::string, std::map<std::string, std::string>>& scopes);
  // The values of one per-model scope: "scale", "denoise", "tta".
  static std::map<std::string, std::string> modelSettingsValues(const UpscaleModelSettings& settings);

  bool operator==(const UpscaleOptions&) const = default;
};

}  // namespace palvex
