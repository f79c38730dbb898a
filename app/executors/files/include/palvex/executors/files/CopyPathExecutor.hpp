#pragma once

// Puts the paths of the selected items on the clipboard, one per line, in the
// request's order ("file.copyPath", and "background.copyPath" for the folder
// of a file-manager window). Touches no file: an item that has gone is still
// copied.

#include "palvex/pipeline/ActionExecutor.hpp"

namespace palvex {

class CopyPathExecutor final : public ActionExecutor {
 public:
  explicit CopyPathExecutor(ActionID actionID) : actionID_(std::move(actionID)) {}

  ActionID actionID() const override { return actionID_; }
  AcceptedInputs acceptedInputs() const override { return AcceptedInputs::anyItem; }

  // No input throws ExecutionError::noInput() and writes nothing. Otherwise
  // writes each input's path (no trailing "/"), joined by "\n" with none
  // after the last, and succeeds with every input and the notice
  // "feedback.copiedPath" with the number of inputs. A path that is not
  // UTF-8 fails its input ("copy.error.notUTF8 %@") and is left out (see
  // ClipboardText). Never prompts.
  ActionOutcome execute(const ActionRequest& request, const ExecutionContext& context,
                        std::stop_token stop) const override;

 private:
  ActionID actionID_;
};

}  // namespace palvex
