#pragma once

// "file.trash": moves the selection to the Trash after the user confirms,
// one item after the other through the context's Trash operation, and offers
// to put the items back. One request at a time.

#include "palvex/pipeline/ActionExecutor.hpp"

namespace palvex {

class TrashExecutor final : public ActionExecutor {
 public:
  explicit TrashExecutor(ActionID actionID = "file.trash") : actionID_(std::move(actionID)) {}

  ActionID actionID() const override { return actionID_; }
  AcceptedInputs acceptedInputs() const override { return AcceptedInputs::anyItem; }
  int maxConcurrency() const override { return 1; }

  // No input throws noInput(). Asks to confirm ("trash.confirm.title %lld"
  // with the number of inputs, destructive); declining throws cancelled().
  // Each input then goes to the Trash on its own; one the Trash refuses
  // becomes a failure with the system's reason, the others go on. The stop
  // is checked before each input. Notice: nothing trashed: an error with the
  // first reason; some failures: partial "feedback.trashed"; none: an undo
  // offer "feedback.trashed" whose action puts every item back where it was
  // (never over something that took its place since; throws when an item
  // cannot go back), or, when the Trash did not say where an item went, the
  // success notice without undo.
  ActionOutcome execute(const ActionRequest& request, const ExecutionContext& context,
                        std::stop_token stop) const override;

 private:
  ActionID actionID_;
};

}  // namespace palvex
