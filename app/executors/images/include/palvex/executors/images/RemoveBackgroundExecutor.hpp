#pragma once

// Cutting the subjects of pictures out of their background
// ("image.removeBackground"). Every selected picture, in file-manager order,
// gets a PNG with a transparent background: beside it as
// "<name> (<image.suffix.cutout>).png" under the conflict policy, or, in
// overwrite mode and for PNG sources only, in its place while the source goes
// to the Trash. A picture that fails is reported and the rest go on. One
// request at a time.

#include <stop_token>

#include "palvex/pipeline/ActionExecutor.hpp"

namespace palvex {

class RemoveBackgroundExecutor final : public ActionExecutor {
 public:
  explicit RemoveBackgroundExecutor(ActionID actionID = ActionID("image.removeBackground"))
      : actionID_(std::move(actionID)) {}

  ActionID actionID() const override { return actionID_; }
  int maxConcurrency() const override { return 1; }

  // No input throws ExecutionError::noInput(). The output mode is settled
  // once (OutputModeGate, kind images; its cancellation passes through), then
  // the inputs are taken one by one, each after a stop check (CancellationError).
  // A conflict answered cancel throws ExecutionError::cancelled() after that
  // input's progress; any other failure of an input (no subject, unreadable,
  // the Trash or a move failing) becomes an ActionFailure with the text of
  // "error.image %@ %@", the source left as it was and no scratch file left
  // behind. A skipped input counts as neither. Progress is reported after each
  // input; the outputs are revealed. Notice "feedback.backgroundRemoved":
  // success with the succeeded count, partial when some failed, an error with
  // the first reason when none succeeded; the detail notes overwritten sources.
  ActionOutcome execute(const ActionRequest& request, const ExecutionContext& context,
                        std::stop_token stop) const override;

 private:
  ActionID actionID_;
};

}  // namespace palvex
