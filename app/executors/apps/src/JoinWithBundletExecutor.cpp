/*
 * Sends a joinVolumes request for the first input through the companion runner, which builds the
 * outcome. The item is a reference into the local input list, so that list has to live until the
 * runner returns.
 */
#include "palvex/executors/apps/JoinWithBundletExecutor.hpp"

#include "palvex/executors/apps/CompanionActionRunner.hpp"
#include "palvex/pipeline/ExecutionError.hpp"

namespace palvex {

ActionOutcome JoinWithBundletExecutor::execute(const ActionRequest& request, const ExecutionContext&,
                                               std::stop_token) const {
  const std::vector<FileURL> inputs = request.inputURLs();
  if (inputs.empty()) throw ExecutionError::noInput();
  const FileURL& item = inputs.front();
  return CompanionActionRunner{registry_}.run(CompanionRequest::joinVolumes(item), request.id, {item},
                                              "companion.bundlet.legacyHint", "companion.bundlet.notInstalled");
}

}  // namespace palvex
