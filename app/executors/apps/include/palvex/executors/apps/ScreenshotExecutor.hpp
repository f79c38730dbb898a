#pragma once

// "extensions.screenshot": asks the screenshot companion (Glimlet) to take a
// screenshot. The selection is not looked at.

#include "palvex/pipeline/ActionExecutor.hpp"
#include "palvex/pipeline/CompanionAppRegistry.hpp"

namespace palvex {

class ScreenshotExecutor final : public ActionExecutor {
 public:
  ScreenshotExecutor(ActionID actionID, CompanionAppRegistry registry)
      : actionID_(std::move(actionID)), registry_(std::move(registry)) {}

  ActionID actionID() const override { return actionID_; }
  AcceptedInputs acceptedInputs() const override { return AcceptedInputs::filesAndFolders; }

  // The capture mode is the option parameter's word, "region" without an
  // option; a word that is not one of the action's capture options throws
  // unsupportedAction(actionID). Then CompanionActionRunner::run with no
  // inputs and the Glimlet capture texts.
  ActionOutcome execute(const ActionRequest& request, const ExecutionContext& context,
                        std::stop_token stop) const override;

 private:
  ActionID actionID_;
  CompanionAppRegistry registry_;
};

}  // namespace palvex
