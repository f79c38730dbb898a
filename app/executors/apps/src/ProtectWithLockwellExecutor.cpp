/*
 * Validates a protection request and passes it to the companion runner. The checks run in a fixed
 * order, inputs, then option, then application, and the first to fail decides the error: a request
 * with neither input nor option throws noInput.
 */
#include "palvex/executors/apps/ProtectWithLockwellExecutor.hpp"

#include <algorithm>

#include "palvex/core/catalogue/BuiltInActions.hpp"
#include "palvex/executors/apps/CompanionActionRunner.hpp"
#include "palvex/pipeline/ExecutionError.hpp"
#include "palvex/pipeline/LiveCompanionLocator.hpp"

namespace palvex {

ActionOutcome ProtectWithLockwellExecutor::execute(const ActionRequest& request, const ExecutionContext&,
                                                   std::stop_token) const {
  const std::vector<FileURL> inputs = request.inputURLs();
  if (inputs.empty()) throw ExecutionError::noInput();
  const std::string* option = request.parameter ? request.parameter->asOption() : nullptr;
  const auto& protections = BuiltInActions::protectOptions();
  // The null test comes first because the lambda dereferences option. Identifiers must match
  // exactly; an unknown word is refused here and does not reach the companion.
  if (!option || std::none_of(protections.begin(), protections.end(),
                              [&](const QuickOption& known) { return known.id == *option; })) {
    throw ExecutionError::unsupportedAction(actionID_);
  }

  const FileURL& application = inputs.front();
  const auto bundleIdentifier = LiveCompanionLocator::bundleIdentifier(application);
  // The error carries only the last path component, so a folder at "/tmp/Folder" is reported as
  // "Folder".
  if (!bundleIdentifier) throw ExecutionError::applicationNotFound(application.lastPathComponent());

  return CompanionActionRunner{registry_}.run(CompanionRequest::protect(*option, *bundleIdentifier), request.id,
                                              {application}, "companion.lockWell.legacyHint",
                                              "companion.lockWell.notInstalled");
}

}  // namespace palvex
