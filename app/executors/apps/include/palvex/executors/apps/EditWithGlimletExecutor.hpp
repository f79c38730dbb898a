#pragma once

// "image.editWithGlimlet": opens the first selected image in the image
// companion (Glimlet) for editing. Further selected files are ignored.

#include "palvex/pipeline/ActionExecutor.hpp"
#include "palvex/pipeline/CompanionAppRegistry.hpp"

namespace palvex {

class EditWithGlimletExecutor final : public ActionExecutor {
 public:
  EditWithGlimletExecutor(ActionID actionID, CompanionAppRegistry registry)
      : actionID_(std::move(actionID)), registry_(std::move(registry)) {}

  ActionID actionID() const override { return actionID_; }

  // No input throws noInput(). Otherwise CompanionActionRunner::run with a
  // editImage request for the first input, which is also the one input reported.
  ActionOutcome execute(const ActionRequest& request, const ExecutionContext& context,
                        std::stop_token stop) const override;

 private:
  ActionID actionID_;
  CompanionAppRegistry registry_;
};

}  // namespace palvex
