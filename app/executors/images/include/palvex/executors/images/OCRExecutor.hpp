#pragma once

// Text recognition of one picture ("image.ocr"). The text of the first
// selected picture is put on the clipboard and shown in the result panel;
// nothing is written to disk. Further selected files are ignored. One request
// at a time: recognition is heavy on memory and processor.

#include <stop_token>

#include "palvex/pipeline/ActionExecutor.hpp"

namespace palvex {

class OCRExecutor final : public ActionExecutor {
 public:
  explicit OCRExecutor(ActionID actionID = ActionID("image.ocr")) : actionID_(std::move(actionID)) {}

  ActionID actionID() const override { return actionID_; }
  int maxConcurrency() const override { return 1; }

  // No input throws ExecutionError::noInput(). The first input is read with
  // the recognition service's default languages; its errors (the image
  // service's unreadable error, the recognition errors) and CancellationError
  // pass through unchanged, and then nothing is copied or shown. Text found:
  // it goes to the context's clipboard before the result panel ("ocr.result.title
  // %@" with the file name; one line per recognised line; a Copy button)
  // opens, the result lists the text as its one warning and the notice is
  // "feedback.textCopied %lld" with the line count. No text: the panel shows
  // "ocr.result.empty" without a Copy button, the clipboard is not touched and
  // there is no notice. Returns once the panel is closed; runs on the
  // request's thread.
  ActionOutcome execute(const ActionRequest& request, const ExecutionContext& context,
                        std::stop_token stop) const override;

 private:
  ActionID actionID_;
};

}  // namespace palvex
