#pragma once

// "file.copyTo" and "file.moveTo": copies or moves the selection into a
// folder the user picks, or into a favourite location, with taken names
// decided by the request's conflict resolver (FileOperations::transfer). A
// move that went through without failures can be undone from its notice.
// One request of each action at a time.

#include "palvex/pipeline/ActionExecutor.hpp"
#include "palvex/pipeline/FileOperations.hpp"

namespace palvex {

class TransferExecutor final : public ActionExecutor {
 public:
  TransferExecutor(ActionID actionID, FileOperations::Kind kind) : actionID_(std::move(actionID)), kind_(kind) {}

  ActionID actionID() const override { return actionID_; }
  AcceptedInputs acceptedInputs() const override { return AcceptedInputs::filesAndFolders; }
  int maxConcurrency() const override { return 1; }
  FileOperations::Kind kind() const { return kind_; }

  // No input throws noInput(). The destination: with no parameter or the
  // option "other", the folder chooser ("panel.copyTo.title" or
  // "panel.moveTo.title"; dismissed: cancelled()); a favourite location
  // through the context's resolveLocation; a location that does not resolve
  // and any other parameter throw locationUnavailable(); a destination that
  // is not a folder notADirectory. Then the transfer, in request order:
  // - a cancel answer at a conflict has put everything back: cancelled();
  // - a stop, noticed between items, throws CancellationError and leaves
  //   what was done in place;
  // - otherwise the result lists the sources done as succeeded and where
  //   they went as outputs, with each failed item. Notice: nothing done and
  //   some failures: an error with the first reason; a move without
  //   failures: no notice, but an undo offer "feedback.moved" for the moved
  //   items (its action moves them back and throws when one cannot go
  //   back); else "feedback.copied" or "feedback.moved", success or partial.
  ActionOutcome execute(const ActionRequest& request, const ExecutionContext& context,
                        std::stop_token stop) const override;

 private:
  ActionID actionID_;
  FileOperations::Kind kind_;
};

}  // namespace palvex
