/*
 * Converts upscale options to and from string maps and checks them against what the engines or
 * custom models offer. remembered and fromRemembered mirror each other for a full set of options;
 * modelSettingsValues and modelSettingsFrom do so for the scale, denoise level and tta of single
 * models. Reading tests just that the text parses and the engine name is known. Whether the model,
 * scale and level still exist is a separate question for isValid, which the readers do not call.
 */
#include "palvex/pipeline/upscale/UpscaleOptions.hpp"

#include <algorithm>
#include <charconv>

namespace palvex {

namespace {

// A decimal integer with at most one leading sign; nothing else around it.
std::optional<int> parseInteger(std::string_view text) {
  // std::from_chars takes a minus but no plus, so the plus is removed by hand. The second sign
  // test is needed because "+-3" would otherwise be read as -3.
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
    if (text.empty() || text.front() == '-' || text.front() == '+') return std::nullopt;
  }
  if (text.empty()) return std::nullopt;
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The error covers text without digits and numbers too large for int; the end test refuses "4x",
  // where parsing stops after the 4.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<int> integerValue(const std::map<std::string, std::string>& values, const std::string& key) {
  auto found = values.find(key);
  if (found == values.end()) return std::nullopt;
  return parseInteger(found->second);
}

bool flagValue(const std::map<std::string, std::string>& values, const std::string& key) {
  auto found = values.find(key);
  // Exactly "true" counts. A missing flag or another spelling reads as false and is no failure,
  // unlike a missing number.
  return found != values.end() && found->second == "true";
}

bool contains(const std::vector<int>& values, int value) {
  return std::find(values.begin(), values.end(), value) != values.end();
}

std::string flag(bool on) { return on ? "true" : "false"; }

}  // namespace

// Engine, model, scale and denoise are required: if one is missing or unreadable the whole set is
// dropped rather than filled with defaults.
std::optional<UpscaleOptions> UpscaleOptions::fromRemembered(const std::map<std::string, std::string>& values) {
  if (values.empty()) return std::nullopt;
  auto engineValue = values.find("engine");
  if (engineValue == values.end()) return std::nullopt;
  auto engine = upscaleEngineFromRawValue(engineValue->second);
  if (!engine) return std::nullopt;
  auto model = values.find("model");
  if (model == values.end()) return std::nullopt;
  auto scale = integerValue(values, "scale");
  if (!scale) return std::nullopt;
  auto denoise = integerValue(values, "denoise");
  if (!denoise) return std::nullopt;

  UpscaleOptions options;
  options.engine = *engine;
  options.model = model->second;
  options.scale = *scale;
  options.denoise = *denoise;
  options.tta = flagValue(values, "tta");
  options.compressAfter = flagValue(values, "compressAfter");
  if (auto custom = values.find("customModel"); custom != values.end()) options.customModel = custom->second;
  return options;
}

// The keys must stay the same as those in fromRemembered. customModel is written just when set, so
// its absence marks a built-in choice.
std::map<std::string, std::string> UpscaleOptions::remembered() const {
  std::map<std::string, std::string> values = {
      {"engine", std::string(rawValue(engine))}, {"model", model},   {"scale", std::to_string(scale)},
      {"denoise", std::to_string(denoise)},      {"tta", flag(tta)}, {"compressAfter", flag(compressAfter)},
  };
  if (customModel) values["customModel"] = *customModel;
  return values;
}

std::string UpscaleOptions::modelKey() const {
  // Gives "realcugan/pro" for a built-in model and "realcugan/custom:pro" for a custom folder
  // named "pro", so the two do not collide.
  return std::string(rawValue(engine)) + "/" + (customModel ? "custom:" + *customModel : model);
}

bool UpscaleOptions::isValid(const std::vector<CustomUpscaleModel>& custom) const {
  if (customModel) {
    // Id and engine must both match, so options become invalid when the folder is gone or its
    // manifest now names another engine. The model field is not consulted on this path.
    auto found = std::find_if(custom.begin(), custom.end(), [&](const CustomUpscaleModel& candidate) {
      return candidate.id == *customModel && candidate.engine == engine;
    });
    return found != custom.end() && contains(found->scales, scale) && contains(found->denoiseLevels, denoise);
  }
  const auto& builtIn = UpscaleEngines::models(engine);
  // The name test comes first because the tables also answer for unknown names. For example,
  // realcugan "pro" at scale 4 fails, since its scales are {2, 3}.
  return std::find(builtIn.begin(), builtIn.end(), model) != builtIn.end() &&
         contains(UpscaleEngines::scales(engine, model), scale) &&
         contains(UpscaleEngines::denoiseLevels(engine, model, scale), denoise);
}

std::map<std::string, UpscaleModelSettings> UpscaleOptions::modelSettingsFrom(
    const std::map<std::string, std::map<std::string, std::string>>& scopes) {
  std::map<std::string, UpscaleModelSettings> settings;
  for (const auto& [scope, values] : scopes) {
    if (!scope.starts_with(modelScopePrefix)) continue;
    auto scale = integerValue(values, "scale");
    auto denoise = integerValue(values, "denoise");
    // One incomplete scope is skipped and the rest are still read.
    if (!scale || !denoise) continue;
    // The prefix is cut off, so the result is keyed by the remainder of the scope name.
    settings[scope.substr(modelScopePrefix.size())] = {*scale, *denoise, flagValue(values, "tta")};
  }
  return settings;
}

std::map<std::string, std::string> UpscaleOptions::modelSettingsValues(const UpscaleModelSettings& settings) {
  return {{"scale", std::to_string(settings.scale)},
          {"denoise", std::to_string(settings.denoise)},
          {"tta", flag(settings.tta)}};
}

}  // namespace palvex
