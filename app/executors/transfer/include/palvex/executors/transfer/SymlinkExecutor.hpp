#pragma once

// "folder.createSymlink": creates a symbolic link to each selected item
// beside it, named "<name> <suffix text>" ("Projects alias"), or with " 2",
// " 3", … after that name when it is taken. An existing entry is never
// replaced.

#include "palvex/pipeline/ActionExecutor.hpp"

namespace palvex {

class SymlinkExecutor final : public ActionExecutor {
 public:
  explicit SymlinkExecutor(ActionID actionID = "folder.createSymlink") : actionID_(std::move(actionID)) {}

  ActionID actionID() const override { return actionID_; }
  AcceptedInputs acceptedInputs() const override { return AcceptedInputs::anyItem; }

  // No input throws noInput(). Each link points at its item's absolute path;
  // a link that cannot be created fails its item with the text of
  // createFailed(link, reason) and the others go on; when none could be
  // created the first createFailed is thrown. The links made are revealed
  // through the workspace and listed as outputs, their items as succeeded;
  // the notice is "feedback.symlinkCreated" with their count, partial when
  // some failed. Stops between items when `stop` is requested.
  ActionOutcome execute(const ActionRequest& request, const ExecutionContext& context,
                        std::stop_token stop) const override;

 private:
  ActionID actionID_;
};

}  // namespace palvex
