#pragma once

// "rename.batch", "rename.smartBatch" and "rename.smart": the user builds the
// renaming in the batch-rename window (opened through the panels in the
// executor's mode); the executor carries out the transaction the window
// returns and offers to undo it. One request of each action at a time.

#include <string>

#include "palvex/core/rename/RenameTransaction.hpp"
#include "palvex/pipeline/ActionExecutor.hpp"
#include "palvex/pipeline/RenameMode.hpp"

namespace palvex {

class BatchRenameExecutor final : public ActionExecutor {
 public:
  BatchRenameExecutor(ActionID actionID, RenameMode mode) : actionID_(std::move(actionID)), mode_(mode) {}

  ActionID actionID() const override { return actionID_; }
  int maxConcurrency() const override { return 1; }
  // A smart rename reads what each file holds; a plain one renames folders too.
  AcceptedInputs acceptedInputs() const override {
    return mode_ == RenameMode::smart ? AcceptedInputs::regularFiles : AcceptedInputs::filesAndFolders;
  }
  RenameMode mode() const { return mode_; }

  // No input throws noInput() and opens nothing. A window that returns no
  // transaction throws cancelled() (CancellationError when the request was
  // stopped); nothing was touched. A transaction that fails has put back what
  // it did and throws renameFailed(describe(failure)). On success: no notice,
  // an undo offer "feedback.renamed.batch" for the renamed files (its action
  // runs the inverse transaction and throws, with the describe() text, when
  // that fails), and a result listing the old names as succeeded and the new
  // ones as outputs, in step order.
  ActionOutcome execute(const ActionRequest& request, const ExecutionContext& context,
                        std::stop_token stop) const override;

  // The user's text for why a transaction stopped, looked up now.
  static std::string describe(const RenameTransaction::Failure& failure);

 private:
  ActionID actionID_;
  RenameMode mode_;
};

}  // namespace palvex
