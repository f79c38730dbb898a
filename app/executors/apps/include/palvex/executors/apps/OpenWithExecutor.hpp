#pragma once

// "file.openWith": opens the selection with one application, the one the
// menu entry names by its application identifier or, for the entry "Other…", one
// the user picks in the application chooser. Nothing on disk changes.

#include "palvex/pipeline/ActionExecutor.hpp"

namespace palvex {

class OpenWithExecutor final : public ActionExecutor {
 public:
  explicit OpenWithExecutor(ActionID actionID = "file.openWith") : actionID_(std::move(actionID)) {}

  ActionID actionID() const override { return actionID_; }
  AcceptedInputs acceptedInputs() const override { return AcceptedInputs::filesAndFolders; }

  // Every input, in request order, goes to the application in one call of
  // the workspace's open. The application: an application parameter's
  // stored identifier through the workspace (none throws
  // applicationNotFound(identifier)); any other parameter, or none,
  // asks the panels' application chooser (dismissed: cancelled()). No input
  // throws noInput(); a desktop that refuses throws openFailed with the
  // application's name (its entry's Name, else its desktop file's name
  // without extension). The result lists every input as succeeded; no notice.
  ActionOutcome execute(const ActionRequest& request, const ExecutionContext& context,
                        std::stop_token stop) const override;

 private:
  ActionID actionID_;
};

}  // namespace palvex
