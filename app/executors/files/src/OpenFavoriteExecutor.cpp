/*
 * Takes the location UUID from the request's parameter, resolves it to a folder through the
 * context, has the workspace open that folder, and reports the folder as the one succeeded item.
 */
#include "palvex/executors/files/OpenFavoriteExecutor.hpp"

#include "palvex/pipeline/ExecutionError.hpp"

namespace palvex {

ActionOutcome OpenFavoriteExecutor::execute(const ActionRequest& request, const ExecutionContext& context,
                                            std::stop_token) const {
  const UUID* id = request.parameter ? request.parameter->asLocation() : nullptr;
  if (!id || !context.resolveLocation) throw ExecutionError::locationUnavailable();
  const std::optional<FileURL> folder = context.resolveLocation(*id);
  if (!folder) throw ExecutionError::locationUnavailable();
  // What open throws leaves this method unchanged, so no outcome exists after a failed open.
  if (context.workspace) context.workspace->open(*folder);

  ActionOutcome outcome;
  outcome.result.requestID = request.id;
  outcome.result.succeeded = {*folder};
  return outcome;
}

}  // namespace palvex
