#pragma once

// The state behind the upscale-options window: engine, model, scale, denoise
// level and the two switches of one upscale request, kept consistent at
// every moment. A model, scale or denoise level that the current engine or
// model does not offer never stands: it moves to the first model, or to the
// nearest allowed value (on a tie the earlier entry of the list). Choosing an
// engine starts from its default choice and then applies what was last used
// with its first model; choosing a model applies what was last used with
// that model.
//
// Every setter runs its reactions before it returns and then tells the
// observer once, only when something changed. Main thread only (one model
// per window); nothing here blocks.

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "palvex/pipeline/upscale/CustomUpscaleModel.hpp"
#include "palvex/pipeline/upscale/UpscaleEngine.hpp"
#include "palvex/pipeline/upscale/UpscaleOptions.hpp"

namespace palvex {

class UpscaleOptionsModel {
 public:
  // The prefix of a custom model's selection tag ("custom:<id>").
  static constexpr std::string_view customTagPrefix = "custom:";

  // `engines`: the installed engines in catalogue order. The defaults' engine
  // is kept when it is installed or when nothing is; otherwise the first
  // installed engine is taken and the defaults are fitted to it. No
  // remembered settings are applied here: the defaults already are the
  // caller's remembered choice.
  UpscaleOptionsModel(std::vector<UpscaleEngine> engines, const UpscaleOptions& defaults,
                      std::vector<CustomUpscaleModel> customModels,
                      std::map<std::string, UpscaleModelSettings> modelSettings);

  // Called after a setter changed anything.
  void setOnChange(std::function<void()> onChange) { onChange_ = std::move(onChange); }

  UpscaleEngine engine() const { return engine_; }
  const std::string& model() const { return model_; }
  const std::optional<std::string>& customModel() const { return customModel_; }
  int scale() const { return scale_; }
  int denoise() const { return denoise_; }
  bool tta() const { return tta_; }
  bool compressAfter() const { return compressAfter_; }

  // A different engine adopts its default choice, then the settings last used
  // with its first model; TTA and compress-after stay unless those settings
  // carry TTA. The engine in place changes nothing.
  void setEngine(UpscaleEngine engine);
  void setScale(int scale);
  void setDenoise(int denoise);
  void setTta(bool on);
  void setCompressAfter(bool on);
  // The model picker's tag: a built-in model name, or "custom:<id>". Either
  // way the settings last used with that model are applied afterwards.
  void setModelSelection(std::string_view tag);

  // Derived, read afresh each time.
  const std::vector<UpscaleEngine>& installed() const { return installed_; }
  const std::vector<std::string>& models() const;
  std::vector<CustomUpscaleModel> customModelsForEngine() const;
  const CustomUpscaleModel* selectedCustom() const;
  std::vector<int> scales() const;
  std::vector<int> denoiseLevels() const;
  bool hasSingleModel() const;
  bool hasDenoise() const { return denoiseLevels().size() > 1; }
  bool hasMissingEngines() const { return installed_.size() < allUpscaleEngines.size(); }
  bool isInstalled(UpscaleEngine engine) const;
  bool canSubmit() const;
  std::string modelSelection() const;
  UpscaleOptions options() const;

  // The entry of `values` nearest to `value`, the earlier one on a tie;
  // `value` itself when the list is empty.
  static int nearest(int value, const std::vector<int>& values);

 private:
  // Field assignments with their reactions; true when the value changed.
  void assignModel(std::string model);
  void assignCustomModel(std::optional<std::string> id);
  void assignScale(int scale);
  void assignDenoise(int denoise);
  void assignTta(bool on);
  void adopt(const UpscaleOptions& options);
  void clamp();
  void recall();
  // Runs `change`, then tells the observer when any field differs.
  void mutate(const std::function<void()>& change);

  std::vector<UpscaleEngine> installed_;
  std::vector<CustomUpscaleModel> customModels_;
  std::map<std::string, UpscaleModelSettings> modelSettings_;
  UpscaleEngine engine_;
  std::string model_;
  std::optional<std::string> customModel_;
  int scale_;
  int denoise_;
  bool tta_;
  bool compressAfter_;
  std::function<void()> onChange_;
};

}  // namespace palvex
