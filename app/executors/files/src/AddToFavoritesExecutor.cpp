/*
 * Hands the first selected item and the stop token to the add hook and words its answer as one of
 * two success notices; an empty selection throws before the hook is called.
 */
#include "palvex/executors/files/AddToFavoritesExecutor.hpp"

#include "palvex/pipeline/ExecutionError.hpp"

namespace palvex {

ActionOutcome AddToFavoritesExecutor::execute(const ActionRequest& request, const ExecutionContext&,
                                              std::stop_token stop) const {
  const std::vector<FileURL> inputs = request.inputURLs();
  if (inputs.empty()) throw ExecutionError::noInput();
  const bool added = add_ && add_(inputs.front(), stop);

  ActionOutcome outcome;
  outcome.result.requestID = request.id;
  outcome.result.succeeded = {inputs.front()};
  outcome.feedback = ActionFeedback::success(added ? "feedback.favoriteAdded" : "feedback.favoriteExists", 1);
  return outcome;
}

}  // namespace palvex
