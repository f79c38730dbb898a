#pragma once

// "folder.createSymlink": creates a symbolic link to the first selected item
// beside it, named "<name> <suffix text>" ("Projects alias"), or with " 2",
// " 3", … after that name when it is taken. An existing entry is never
// replaced.

#include "palvex/pipeline/ActionExecutor.hpp"

namespace palvex {

class SymlinkExecutor final : public ActionExecutor {
 public:
  explicit SymlinkExecutor(ActionID actionID = "folder.createSymlink") : actionID_(std::move(actionID)) {}

  ActionID actionID() const override { return actionID_; }

  // No input throws noInput(); further inputs are ignored. The link points
  // at the item's absolute path. A link that cannot be created throws
  // createFailed(link, reason). On success the link is revealed through the
  // workspace, the result lists the item as succeeded and the link as
  // output, and the notice is "feedback.symlinkCreated" for one item.
  ActionOutcome execute(const ActionRequest& request, const ExecutionContext& context,
                        std::stop_token stop) const override;

 private:
  ActionID actionID_;
};

}  // namespace palvex
