#pragma once

// The upscale-options window, a floating panel on the live host panels (see
// LivePanels::Options): the four engines (only installed ones can be
// chosen), the engine's built-in and custom models, scale, denoise level,
// test-time augmentation and compress-after, all kept consistent by
// UpscaleOptionsModel. Upscale and Return answer the model's choice while it
// can be submitted; Cancel, Escape and the close box answer none. While an
// engine is missing and `openTools` is set, a link opens the external tools
// page; the window stays open. Main thread.

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "palvex/feedback/PendingPrompt.hpp"
#include "palvex/pipeline/upscale/CustomUpscaleModel.hpp"
#include "palvex/pipeline/upscale/UpscaleOptions.hpp"

class QDialog;

namespace palvex {

QDialog* openUpscaleOptionsPrompt(const std::shared_ptr<PendingPrompt<UpscaleOptions>>& prompt,
                                  const std::vector<UpscaleEngine>& engines, const UpscaleOptions& defaults,
                                  const std::vector<CustomUpscaleModel>& customModels,
                                  const std::map<std::string, UpscaleModelSettings>& modelSettings,
                                  const std::function<void()>& openTools);

}  // namespace palvex
