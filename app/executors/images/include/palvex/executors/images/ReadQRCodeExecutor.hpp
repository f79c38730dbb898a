#pragma once

// Reading the QR codes and barcodes of one picture ("image.readQRCode"). The
// texts of every code in the first selected picture go to the clipboard, one
// a line, and are shown in the result panel, which offers to open the first
// code's text when that is a web address. Nothing is written to disk; further
// selected files are ignored.

#include <stop_token>

#include "palvex/pipeline/ActionExecutor.hpp"

namespace palvex {

class ReadQRCodeExecutor final : public ActionExecutor {
 public:
  explicit ReadQRCodeExecutor(ActionID actionID = ActionID("image.readQRCode")) : actionID_(std::move(actionID)) {}

  ActionID actionID() const override { return actionID_; }

  // No input throws ExecutionError::noInput(). A picture that cannot be read
  // or holds no code throws ExecutionError::imageFailed with its file name and
  // the service's sentence; then nothing is copied or shown. Otherwise the
  // payloads, in the service's order and joined by "\n", go to the context's
  // clipboard, then the result panel ("qr.result.title %@") lists them with a
  // Copy button and an Open Link button for the first code's web address
  // (none when the first code is not an http or https address, whatever the
  // later ones are). The notice is "feedback.qrCopied %lld" with the number
  // of codes. Returns once the panel is closed; runs on the request's thread.
  ActionOutcome execute(const ActionRequest& request, const ExecutionContext& context,
                        std::stop_token stop) const override;

 private:
  ActionID actionID_;
};

}  // namespace palvex
