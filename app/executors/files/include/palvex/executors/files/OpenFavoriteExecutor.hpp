#pragma once

// Opens one of the user's favourite locations in the file manager
// ("background.openFavorite"). The menu names the favourite by its UUID; the
// context resolves it to a folder. The selection is not used.

#include "palvex/pipeline/ActionExecutor.hpp"

namespace palvex {

class OpenFavoriteExecutor final : public ActionExecutor {
 public:
  explicit OpenFavoriteExecutor(ActionID actionID) : actionID_(std::move(actionID)) {}

  ActionID actionID() const override { return actionID_; }
  AcceptedInputs acceptedInputs() const override { return AcceptedInputs::filesAndFolders; }

  // The parameter must be a location whose UUID the context's
  // resolveLocation knows; otherwise ExecutionError::locationUnavailable().
  // Opens the folder through the workspace (its error ends the request
  // unchanged) and succeeds with the folder; no notice.
  ActionOutcome execute(const ActionRequest& request, const ExecutionContext& context,
                        std::stop_token stop) const override;

 private:
  ActionID actionID_;
};

}  // namespace palvex
