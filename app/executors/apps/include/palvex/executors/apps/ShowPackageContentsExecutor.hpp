#pragma once

// "app.showPackageContents": opens the "Contents" folder of the first
// selected item in the file manager. Linux has no packages, so this only
// ever finds such a folder in an ordinary folder that happens to hold one;
// anything else fails as an item without contents.

#include "palvex/pipeline/ActionExecutor.hpp"

namespace palvex {

class ShowPackageContentsExecutor final : public ActionExecutor {
 public:
  explicit ShowPackageContentsExecutor(ActionID actionID = "app.showPackageContents")
      : actionID_(std::move(actionID)) {}

  ActionID actionID() const override { return actionID_; }
  AcceptedInputs acceptedInputs() const override { return AcceptedInputs::filesAndFolders; }

  // No input throws noInput(); when "<first input>/Contents" is not a
  // folder, notADirectory(that URL). Otherwise the workspace opens it (its
  // error is rethrown) and the result lists the first input as succeeded,
  // with no notice.
  ActionOutcome execute(const ActionRequest& request, const ExecutionContext& context,
                        std::stop_token stop) const override;

 private:
  ActionID actionID_;
};

}  // namespace palvex
