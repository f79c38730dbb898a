#pragma once

// "app.protectWithLockwell": asks the application-locking companion
// (Lockwell) to apply one protection to the first selected application. An
// application is its desktop entry; its identifier is the one documents
// store for it (InstalledApplications::read).

#include "palvex/pipeline/ActionExecutor.hpp"
#include "palvex/pipeline/CompanionAppRegistry.hpp"

namespace palvex {

class ProtectWithLockwellExecutor final : public ActionExecutor {
 public:
  ProtectWithLockwellExecutor(ActionID actionID, CompanionAppRegistry registry)
      : actionID_(std::move(actionID)), registry_(std::move(registry)) {}

  ActionID actionID() const override { return actionID_; }
  AcceptedInputs acceptedInputs() const override { return AcceptedInputs::filesAndFolders; }

  // No input throws noInput(); a parameter that is not one of the action's
  // protection options (none included) throws unsupportedAction(actionID);
  // a first input that is no application entry throws
  // applicationNotFound(its name). Otherwise CompanionActionRunner::run with
  // a protect request, the application as the one input reported.
  ActionOutcome execute(const ActionRequest& request, const ExecutionContext& context,
                        std::stop_token stop) const override;

 private:
  ActionID actionID_;
  CompanionAppRegistry registry_;
};

}  // namespace palvex
