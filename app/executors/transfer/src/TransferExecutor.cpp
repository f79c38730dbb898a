#include "palvex/executors/transfer/TransferExecutor.hpp"

#include <sys/stat.h>

#include <stdexcept>

#include "palvex/core/l10n/L10n.hpp"
#include "palvex/pipeline/ConflictResolver.hpp"
#include "palvex/pipeline/ExecutionError.hpp"
#include "palvex/support/Cancellation.hpp"
#include "palvex/support/FileSystem.hpp"

namespace palvex {

namespace {

bool isFolder(const FileURL& url) {
  struct stat info;
  return ::stat(url.path().c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Moves the items of a finished move back, and the items it replaced back
// from the Trash to their names. The rollback skips what it cannot move (an
// item moved or deleted since, a source name taken since), so what it left
// undone is found on the disk afterwards and reported: the notice must not
// say "Undone" for items still at the destination or still in the Trash.
void undoMove(const std::vector<FileOperations::Step>& steps) {
  FileOperations::rollback(steps, FileOperations::Kind::move);
  for (const FileOperations::Step& step : steps) {
    if (!pathExists(step.source.path()) || (!step.replaced && pathExists(step.destination.path()))) {
      throw std::runtime_error(L10n::format("transfer.undo.notMovedBack %@", step.source.lastPathComponent()));
    }
    if (step.replaced && (pathExists(step.replaced->path()) || !pathExists(step.destination.path()))) {
      throw std::runtime_error(L10n::format("trash.undo.notPutBack %@", step.destination.lastPathComponent()));
    }
  }
}

}  // namespace

ActionOutcome TransferExecutor::execute(const ActionRequest& request, const ExecutionContext& context,
                                        std::stop_token stop) const {
  const std::vector<FileURL> inputs = request.inputURLs();
  if (inputs.empty()) throw ExecutionError::noInput();
  const bool copying = kind_ == FileOperations::Kind::copy;

  FileURL destination;
  const std::optional<InvocationParameter>& parameter = request.parameter;
  const std::string* option = parameter ? parameter->asOption() : nullptr;
  const UUID* location = parameter ? parameter->asLocation() : nullptr;
  if (!parameter || (option && *option == "other")) {
    const auto chosen =
        context.panels->chooseDirectory(L10n::string(copying ? "panel.copyTo.title" : "panel.moveTo.title"), stop);
    checkCancellation(stop);
    if (!chosen) throw ExecutionError::cancelled();
    destination = *chosen;
  } else if (location) {
    const auto resolved = context.resolveLocation ? context.resolveLocation(*location) : std::nullopt;
    if (!resolved) throw ExecutionError::locationUnavailable();
    destination = *resolved;
  } else {
    throw ExecutionError::locationUnavailable();
  }
  if (!isFolder(destination)) throw ExecutionError::notADirectory(destination);

  ConflictResolver resolver(context);
  const FileOperations::TransferResult transferred =
      FileOperations::transfer(inputs, destination.withDirectoryFlag(true), kind_, resolver, stop);
  // A stop ends the transfer between items; what was done stays done, as a
  // step that replaced an item cannot be taken back once the transfer ended.
  checkCancellation(stop);
  if (transferred.cancelled) throw ExecutionError::cancelled();

  ActionOutcome outcome;
  outcome.result.requestID = request.id;
  for (const FileOperations::Step& step : transferred.done) {
    outcome.result.succeeded.push_back(step.source);
    outcome.result.outputURLs.push_back(step.destination);
  }
  outcome.result.failures = transferred.failures;

  const std::string key = copying ? "feedback.copied" : "feedback.moved";
  const auto done = static_cast<std::int64_t>(transferred.done.size());
  const auto failed = static_cast<std::int64_t>(transferred.failures.size());
  if (done == 0 && failed > 0) {
    outcome.feedback = ActionFeedback::error(transferred.failures.front().reason);
  } else if (!copying && failed == 0 && transferred.replacedItemsKept) {
    context.panels->offerUndo(key, done, [steps = transferred.done] { undoMove(steps); });
  } else if (failed == 0) {
    outcome.feedback = ActionFeedback::success(key, done);
  } else {
    outcome.feedback = ActionFeedback::partial(key, done, failed);
  }
  return outcome;
}

}  // namespace palvex
