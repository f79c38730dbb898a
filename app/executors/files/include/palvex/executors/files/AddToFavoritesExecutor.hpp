#pragma once

// Adds the folder of a file-manager window to the favourite locations
// ("background.addToFavorites") through the hook the application gives it.

#include <functional>

#include "palvex/pipeline/ActionExecutor.hpp"

namespace palvex {

class AddToFavoritesExecutor final : public ActionExecutor {
 public:
  // Adds the folder to the favourite locations: true when it was added, false
  // when a favourite with that path was there already (or `stop` was
  // requested first). Called on the request's thread; may block while it
  // asks the main thread.
  using AddHook = std::function<bool(const FileURL& folder, std::stop_token stop)>;

  AddToFavoritesExecutor(ActionID actionID, AddHook add) : actionID_(std::move(actionID)), add_(std::move(add)) {}

  ActionID actionID() const override { return actionID_; }
  AcceptedInputs acceptedInputs() const override { return AcceptedInputs::filesAndFolders; }

  // No input throws ExecutionError::noInput(). Calls the hook with the first
  // input (an error of the hook ends the request) and succeeds with it; the
  // notice is "feedback.favoriteAdded", or "feedback.favoriteExists" when
  // the hook answered false, with the count 1.
  ActionOutcome execute(const ActionRequest& request, const ExecutionContext& context,
                        std::stop_token stop) const override;

 private:
  ActionID actionID_;
  AddHook add_;
};

}  // namespace palvex
