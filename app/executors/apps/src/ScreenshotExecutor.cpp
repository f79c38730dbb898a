/*
 * Checks the requested capture mode against the action's options, then has the companion runner
 * send it with an empty input list, so the outcome names no files.
 */
#include "palvex/executors/apps/ScreenshotExecutor.hpp"

#include <algorithm>

#include "palvex/core/catalogue/BuiltInActions.hpp"
#include "palvex/executors/apps/CompanionActionRunner.hpp"
#include "palvex/pipeline/ExecutionError.hpp"

namespace palvex {

ActionOutcome ScreenshotExecutor::execute(const ActionRequest& request, const ExecutionContext&,
                                          std::stop_token) const {
  const std::string* option = request.parameter ? request.parameter->asOption() : nullptr;
  // The default passes through the same check as a given word, so "region" has to stay among the
  // capture options, or a request without an option would be refused.
  const std::string mode = option ? *option : "region";
  const auto& modes = BuiltInActions::captureOptions();
  if (std::none_of(modes.begin(), modes.end(), [&](const QuickOption& known) { return known.id == mode; })) {
    throw ExecutionError::unsupportedAction(actionID_);
  }
  return CompanionActionRunner{registry_}.run(CompanionRequest::capture(mode), request.id, {},
                                              "companion.glimlet.legacyCaptureHint", "companion.glimlet.notInstalled");
}

}  // namespace palvex
