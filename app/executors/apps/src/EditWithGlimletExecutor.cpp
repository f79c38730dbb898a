/*
 * Passes the first input to the companion runner as an editImage request and reports on that input
 * alone. Of three selected images, the second and third are listed neither as succeeded nor as
 * failed.
 */
#include "palvex/executors/apps/EditWithGlimletExecutor.hpp"

#include "palvex/executors/apps/CompanionActionRunner.hpp"
#include "palvex/pipeline/ExecutionError.hpp"

namespace palvex {

ActionOutcome EditWithGlimletExecutor::execute(const ActionRequest& request, const ExecutionContext&,
                                               std::stop_token) const {
  const std::vector<FileURL> inputs = request.inputURLs();
  if (inputs.empty()) throw ExecutionError::noInput();
  const FileURL& item = inputs.front();
  return CompanionActionRunner{registry_}.run(CompanionRequest::editImage(item), request.id, {item},
                                              "companion.glimlet.legacyEditHint", "companion.glimlet.notInstalled");
}

}  // namespace palvex
