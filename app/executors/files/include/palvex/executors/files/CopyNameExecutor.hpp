#pragma once

// Puts the names of the selected items on the clipboard, one per line, in the
// request's order ("file.copyName"). Touches no file.

#include "palvex/pipeline/ActionExecutor.hpp"

namespace palvex {

class CopyNameExecutor final : public ActionExecutor {
 public:
  explicit CopyNameExecutor(ActionID actionID) : actionID_(std::move(actionID)) {}

  ActionID actionID() const override { return actionID_; }
  AcceptedInputs acceptedInputs() const override { return AcceptedInputs::anyItem; }

  // No input throws ExecutionError::noInput() and writes nothing. Otherwise
  // writes each input's last path component as stored (extension included),
  // joined by "\n" with none after the last, and succeeds with every input
  // and the notice "feedback.copiedName" with the number of inputs. A name
  // holding a line break is copied as it is; one that is not UTF-8 fails its
  // input ("copy.error.notUTF8 %@") and is left out.
  ActionOutcome execute(const ActionRequest& request, const ExecutionContext& context,
                        std::stop_token stop) const override;

 private:
  ActionID actionID_;
};

}  // namespace palvex
