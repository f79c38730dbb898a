/*
 * Opens the inputs with the application that the request's parameter identifies. The matching
 * stored entry supplies the name for error texts and any launch arguments, while the workspace
 * resolves the identifier and does the starting.
 */
#include "palvex/executors/apps/OpenAppExecutor.hpp"

#include "palvex/pipeline/ExecutionError.hpp"
#include "palvex/platform/DesktopLaunching.hpp"

namespace palvex {

ActionOutcome OpenAppExecutor::execute(const ActionRequest& request, const ExecutionContext& context,
                                       std::stop_token) const {
  const std::vector<FileURL> inputs = request.inputURLs();
  if (inputs.empty()) throw ExecutionError::noInput();
  const std::string* bundleIdentifier = request.parameter ? request.parameter->asApplication() : nullptr;
  if (!bundleIdentifier) throw ExecutionError::unsupportedAction(actionID_);

  // Calling an empty std::function would throw, so a missing lookup counts as no entries.
  const OpenApps apps = apps_ ? apps_() : OpenApps{};
  const OpenApp* entry = apps.find(*bundleIdentifier);
  const std::string name = entry ? entry->displayName : *bundleIdentifier;

  const auto application = context.workspace->applicationURL(*bundleIdentifier);
  if (!application) throw ExecutionError::applicationNotFound(name);

  // Without an entry there are no arguments, so an identifier the entries lack still opens the
  // inputs, provided the workspace resolves it.
  const auto arguments = entry ? entry->arguments(inputs.front()) : std::nullopt;
  try {
    if (arguments) {
      context.workspace->launch(*application, *arguments);
    } else {
      context.workspace->open(inputs, *application);
    }
  } catch (const DesktopLaunching::TerminalMissingError&) {
    // Kept apart from the handler below so that a missing terminal gets its own error.
    throw ExecutionError::noTerminal(name);
  } catch (...) {
    throw ExecutionError::openFailed(name);
  }

  ActionOutcome outcome;
  outcome.result.requestID = request.id;
  outcome.result.succeeded = inputs;
  return outcome;
}

}  // namespace palvex
