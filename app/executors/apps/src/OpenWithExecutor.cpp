#include "palvex/executors/apps/OpenWithExecutor.hpp"

#include "palvex/pipeline/ExecutionError.hpp"
#include "palvex/platform/DesktopLaunching.hpp"
#include "palvex/stores/InstalledApplications.hpp"
#include "palvex/support/Cancellation.hpp"

namespace palvex {

namespace {

// What the user knows the application as: its entry's Name, or the name of
// its desktop file without ".desktop" when the entry cannot be read.
std::string applicationName(const FileURL& application) {
  try {
    if (auto entry = InstalledApplications::read(application.path())) return std::move(entry->name);
  } catch (...) {
    // the file name below will do
  }
  return application.deletingPathExtensionName();
}

}  // namespace

ActionOutcome OpenWithExecutor::execute(const ActionRequest& request, const ExecutionContext& context,
                                        std::stop_token stop) const {
  const std::vector<FileURL> inputs = request.inputURLs();
  if (inputs.empty()) throw ExecutionError::noInput();

  std::optional<FileURL> application;
  const std::string* bundleIdentifier = request.parameter ? request.parameter->asApplication() : nullptr;
  if (bundleIdentifier) {
    application = context.workspace->applicationURL(*bundleIdentifier);
    if (!application) throw ExecutionError::applicationNotFound(*bundleIdentifier);
  } else {
    application = context.panels->chooseApplication(stop);
    checkCancellation(stop);
    if (!application) throw ExecutionError::cancelled();
  }

  try {
    context.workspace->open(inputs, *application);
  } catch (const DesktopLaunching::TerminalMissingError&) {
    throw ExecutionError::noTerminal(applicationName(*application));
  } catch (...) {
    // The desktop's own message names launcher internals; the user is told
    // which application refused.
    throw ExecutionError::openFailed(applicationName(*application));
  }

  ActionOutcome outcome;
  outcome.result.requestID = request.id;
  outcome.result.succeeded = inputs;
  return outcome;
}

}  // namespace palvex
