/*
 * Keeps one upscale choice fitted to what its engine and model offer. Each public setter wraps its
 * work in mutate, which compares the choice before and after and tells the observer once. Inside,
 * the assign functions store a field, and those for model, custom model and scale then run clamp,
 * which may call them again until the choice fits. The lists depend on each other in one
 * direction: engine, then model, then scale, then denoise level, so corrections run in that order.
 * Remembered settings are laid over the result by recall, after an engine or model choice but not
 * at construction.
 */
#include "palvex/windows/upscale/UpscaleOptionsModel.hpp"

#include <algorithm>
#include <cstdlib>

namespace palvex {

namespace {

bool contains(const std::vector<int>& values, int value) {
  return std::find(values.begin(), values.end(), value) != values.end();
}

}  // namespace

UpscaleOptionsModel::UpscaleOptionsModel(std::vector<UpscaleEngine> engines, const UpscaleOptions& defaults,
                                         std::vector<CustomUpscaleModel> customModels,
                                         std::map<std::string, UpscaleModelSettings> modelSettings)
    : installed_(std::move(engines)),
      customModels_(std::move(customModels)),
      modelSettings_(std::move(modelSettings)),
      engine_(defaults.engine),
      model_(defaults.model),
      customModel_(defaults.customModel),
      scale_(defaults.scale),
      denoise_(defaults.denoise),
      tta_(defaults.tta),
      compressAfter_(defaults.compressAfter) {
  // Replaces the engine alone; clamp then fits the rest to it. With waifu2x as the sole engine,
  // realesrgan-x4plus at scale 4 opens as cunet, still at scale 4.
  if (!installed_.empty() && !isInstalled(engine_)) engine_ = installed_.front();
  clamp();
}

int UpscaleOptionsModel::nearest(int value, const std::vector<int>& values) {
  if (values.empty()) return value;
  int best = values.front();
  // Widened before subtracting, since the distance between two ints can exceed an int: from
  // 2147483647 to the lowest int it is 4294967295.
  long long bestDistance = std::llabs(static_cast<long long>(best) - value);
  for (int candidate : values) {
    const long long distance = std::llabs(static_cast<long long>(candidate) - value);
    // Strictly less keeps the earlier entry on a tie: for 3 in {2, 4} both distances are 1, so 2
    // stays.
    if (distance < bestDistance) {
      best = candidate;
      bestDistance = distance;
    }
  }
  return best;
}

const std::vector<std::string>& UpscaleOptionsModel::models() const { return UpscaleEngines::models(engine_); }

std::vector<CustomUpscaleModel> UpscaleOptionsModel::customModelsForEngine() const {
  std::vector<CustomUpscaleModel> found;
  for (const CustomUpscaleModel& custom : customModels_) {
    if (custom.engine == engine_) found.push_back(custom);
  }
  return found;
}

// The engine must match as well as the id, so a custom model of another engine counts as unknown
// and clamp clears it. The pointer leads into customModels_, which no method changes after
// construction.
const CustomUpscaleModel* UpscaleOptionsModel::selectedCustom() const {
  if (!customModel_) return nullptr;
  for (const CustomUpscaleModel& custom : customModels_) {
    if (custom.engine == engine_ && custom.id == *customModel_) return &custom;
  }
  return nullptr;
}

std::vector<int> UpscaleOptionsModel::scales() const {
  if (const CustomUpscaleModel* custom = selectedCustom()) return custom->scales;
  return UpscaleEngines::scales(engine_, model_);
}

std::vector<int> UpscaleOptionsModel::denoiseLevels() const {
  if (const CustomUpscaleModel* custom = selectedCustom()) return custom->denoiseLevels;
  return UpscaleEngines::denoiseLevels(engine_, model_, scale_);
}

bool UpscaleOptionsModel::hasSingleModel() const { return models().size() + customModelsForEngine().size() == 1; }

bool UpscaleOptionsModel::isInstalled(UpscaleEngine engine) const {
  return std::find(installed_.begin(), installed_.end(), engine) != installed_.end();
}

// The installed check matters when no engine is installed: the defaults' engine then stays in
// place, and its options may be valid in themselves.
bool UpscaleOptionsModel::canSubmit() const { return isInstalled(engine_) && options().isValid(customModels_); }

std::string UpscaleOptionsModel::modelSelection() const {
  return customModel_ ? std::string(customTagPrefix) + *customModel_ : model_;
}

UpscaleOptions UpscaleOptionsModel::options() const {
  UpscaleOptions options;
  options.engine = engine_;
  options.model = model_;
  options.scale = scale_;
  options.denoise = denoise_;
  options.tta = tta_;
  options.compressAfter = compressAfter_;
  options.customModel = customModel_;
  return options;
}

// Compares end states, so a change that clamp undoes sends no notice: with scale 2 in place,
// asking for 3 where 2 is the nearest offered ends at 2 again. The observer runs last and reads
// settled values.
void UpscaleOptionsModel::mutate(const std::function<void()>& change) {
  const UpscaleOptions before = options();
  change();
  if (options() != before && onChange_) onChange_();
}

void UpscaleOptionsModel::setEngine(UpscaleEngine engine) {
  mutate([&] {
    // Without this return, choosing the current engine again would reset the model, scale and
    // level to the defaults.
    if (engine == engine_) return;
    // Set before adopt, because the clamping inside it reads the lists of engine_.
    engine_ = engine;
    adopt(UpscaleEngines::defaultOptions(engine));
  });
}

void UpscaleOptionsModel::setScale(int scale) {
  mutate([&] { assignScale(scale); });
}

void UpscaleOptionsModel::setDenoise(int denoise) {
  mutate([&] { assignDenoise(denoise); });
}

void UpscaleOptionsModel::setTta(bool on) {
  mutate([&] { assignTta(on); });
}

void UpscaleOptionsModel::setCompressAfter(bool on) {
  mutate([&] { compressAfter_ = on; });
}

void UpscaleOptionsModel::setModelSelection(std::string_view tag) {
  mutate([&] {
    if (tag.starts_with(customTagPrefix)) {
      assignCustomModel(std::string(tag.substr(customTagPrefix.size())));
    } else {
      // The custom model goes first: while one is selected, clamp does not check model_ against
      // the built-in names, and its lists would still govern the scale.
      assignCustomModel(std::nullopt);
      assignModel(std::string(tag));
    }
    // Looks up the model that stands after clamping. An unknown custom id has been cleared by now,
    // so the built-in model's settings apply.
    recall();
  });
}

void UpscaleOptionsModel::assignModel(std::string model) {
  if (model == model_) return;
  model_ = std::move(model);
  clamp();
}

void UpscaleOptionsModel::assignCustomModel(std::optional<std::string> id) {
  if (id == customModel_) return;
  customModel_ = std::move(id);
  clamp();
}

void UpscaleOptionsModel::assignScale(int scale) {
  if (scale == scale_) return;
  scale_ = scale;
  clamp();
}

void UpscaleOptionsModel::assignDenoise(int denoise) { denoise_ = denoise; }

void UpscaleOptionsModel::assignTta(bool on) { tta_ = on; }

// Model before scale before level, since each assignment may clamp what follows against the lists
// then in force; a scale set first could be moved to suit the old model. TTA and compress-after
// are not copied, which is how they survive an engine change.
void UpscaleOptionsModel::adopt(const UpscaleOptions& options) {
  assignCustomModel(options.customModel);
  assignModel(options.model);
  assignScale(options.scale);
  assignDenoise(options.denoise);
  clamp();
  recall();
}

// An empty list ends the recursion: nearest returns the value itself, and assignScale returns
// early on an equal value.
void UpscaleOptionsModel::clamp() {
  if (customModel_ && !selectedCustom()) assignCustomModel(std::nullopt);
  if (!selectedCustom()) {
    const std::vector<std::string>& builtIn = models();
    if (!builtIn.empty() && std::find(builtIn.begin(), builtIn.end(), model_) == builtIn.end()) {
      assignModel(builtIn.front());
    }
  }
  if (const std::vector<int> allowed = scales(); !contains(allowed, scale_)) assignScale(nearest(scale_, allowed));
  // Read after the scale is settled, because built-in levels depend on it: realcugan's "se" with
  // level 2 moves to level 3 when the scale goes from 2 to 3.
  if (const std::vector<int> allowed = denoiseLevels(); !contains(allowed, denoise_)) {
    assignDenoise(nearest(denoise_, allowed));
  }
}

void UpscaleOptionsModel::recall() {
  const auto remembered = modelSettings_.find(options().modelKey());
  if (remembered == modelSettings_.end()) return;
  const UpscaleModelSettings settings = remembered->second;
  assignScale(settings.scale);
  assignDenoise(settings.denoise);
  assignTta(settings.tta);
  // Fits the remembered level, which may come from a time when other values were offered.
  clamp();
}

}  // namespace palvex
