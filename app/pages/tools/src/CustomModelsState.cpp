/*
 * Formats a listing of custom upscale models into display lines, and fills the root folder's path
 * into a prompt text.
 */
#include "palvex/pages/tools/CustomModelsState.hpp"

#include "palvex/core/l10n/L10n.hpp"
#include "palvex/pipeline/upscale/UpscaleEngine.hpp"

namespace palvex {

CustomModelsState customModelsState(const CustomUpscaleModels::Listing& listing) {
  CustomModelsState state;
  // A listing with only problems is not empty, so its problem lines still get shown.
  state.isEmpty = listing.models.empty() && listing.problems.empty();
  // Zero models leave the count badge unset.
  if (!listing.models.empty())
    state.countBadge = L10n::format("tools.customModels.count %lld", static_cast<std::int64_t>(listing.models.size()));
  for (const CustomUpscaleModel& model : listing.models) {
    std::string scales;
    // The separator goes in before every scale but the first, so scales 2 and 4 become two values
    // with one " / " between them.
    for (int scale : model.scales) {
      if (!scales.empty()) scales += " / ";
      scales += L10n::format("upscale.scale.value %lld", static_cast<std::int64_t>(scale));
    }
    state.models.push_back({model.name, UpscaleEngines::name(model.engine) + " · " + scales});
  }
  for (const CustomUpscaleModelProblem& problem : listing.problems)
    state.problems.push_back(problem.folder + ": " + problem.reason);
  return state;
}

std::string customModelsPrompt(const FileURL& root) {
  return L10n::format("tools.customModels.aiPrompt.body %@", root.path());
}

}  // namespace palvex
