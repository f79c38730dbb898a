/*
 * Sends an openArchive request for the first input and leaves the outcome to the companion runner.
 * An empty selection throws before the first input is taken, since front() on an empty vector is
 * undefined.
 */
#include "palvex/executors/apps/OpenWithBundletExecutor.hpp"

#include "palvex/executors/apps/CompanionActionRunner.hpp"
#include "palvex/pipeline/ExecutionError.hpp"

namespace palvex {

ActionOutcome OpenWithBundletExecutor::execute(const ActionRequest& request, const ExecutionContext&,
                                               std::stop_token) const {
  const std::vector<FileURL> inputs = request.inputURLs();
  if (inputs.empty()) throw ExecutionError::noInput();
  const FileURL& item = inputs.front();
  return CompanionActionRunner{registry_}.run(CompanionRequest::openArchive(item), request.id, {item},
                                              "companion.bundlet.legacyHint", "companion.bundlet.notInstalled");
}

}  // namespace palvex
