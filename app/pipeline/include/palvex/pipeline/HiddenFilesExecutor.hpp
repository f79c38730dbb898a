#pragma once

// The two background actions on a file-manager window's folder: hide all
// ("background.hideAll") and unhide all ("background.unhideAll"). After the
// user confirms, the work is HiddenFileOperations' over the shared record
// store. One request of each action at a time.

#include <memory>

#include "palvex/pipeline/ActionExecutor.hpp"
#include "palvex/pipeline/HiddenFileRecordStore.hpp"

namespace palvex {

class HiddenFilesExecutor final : public ActionExecutor {
 public:
  enum class Mode { hide, unhide };

  HiddenFilesExecutor(ActionID actionID, Mode mode, std::shared_ptr<const HiddenFileRecordStore> store)
      : actionID_(std::move(actionID)), mode_(mode), store_(std::move(store)) {}

  ActionID actionID() const override { return actionID_; }
  AcceptedInputs acceptedInputs() const override { return AcceptedInputs::filesAndFolders; }
  int maxConcurrency() const override { return 1; }
  Mode mode() const { return mode_; }

  // The folder is the request's first input: none throws
  // ExecutionError::noInput(), one that is not a folder notADirectory(url).
  // Asks the panels to confirm (not destructive); declining throws
  // ExecutionError::cancelled() before the record document is touched. Then
  // hides or shows; the result lists the changed items as succeeded and the
  // rest as failures, with the notice "feedback.hidden" or
  // "feedback.unhidden" (success with the count, or partial). Errors of the
  // operations (listing, saving) end the request.
  ActionOutcome execute(const ActionRequest& request, const ExecutionContext& context,
                        std::stop_token stop) const override;

 private:
  ActionID actionID_;
  Mode mode_;
  std::shared_ptr<const HiddenFileRecordStore> store_;
};

}  // namespace palvex
