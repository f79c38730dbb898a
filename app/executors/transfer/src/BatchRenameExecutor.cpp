#include "palvex/executors/transfer/BatchRenameExecutor.hpp"

#include <stdexcept>

#include "palvex/core/l10n/L10n.hpp"
#include "palvex/pipeline/ExecutionError.hpp"
#include "palvex/support/AppGroup.hpp"
#include "palvex/support/Cancellation.hpp"
#include "palvex/support/Log.hpp"

namespace palvex {

namespace {

// A file a failed roll-back left under a hidden temporary or its new name:
// the user is told the batch failed; the log says where the file is.
void logStranded(const RenameTransaction::Outcome& outcome) {
  for (const RenameTransaction::Stranded& file : outcome.stranded) {
    Log::file().error("Rename left " + file.source.path() + " at " + file.location.path() + ": " + file.message);
  }
}

}  // namespace

std::string BatchRenameExecutor::describe(const RenameTransaction::Failure& failure) {
  using Kind = RenameTransaction::Failure::Kind;
  switch (failure.kind) {
    case Kind::sourceMissing:
      return L10n::format("rename.failure.sourceMissing %@", failure.url.lastPathComponent());
    case Kind::destinationExists:
      return L10n::format("rename.failure.destinationExists %@", failure.url.lastPathComponent());
    case Kind::duplicate:
      return L10n::format("rename.failure.duplicate %@", failure.name);
    case Kind::system:
      return L10n::format("rename.failure.system %@ %@", failure.url.lastPathComponent(), failure.message);
  }
  return {};
}

ActionOutcome BatchRenameExecutor::execute(const ActionRequest& request, const ExecutionContext& context,
                                           std::stop_token stop) const {
  const std::vector<FileURL> inputs = request.inputURLs();
  if (inputs.empty()) throw ExecutionError::noInput();
  const std::optional<RenameTransaction> transaction = context.panels->runBatchRename(inputs, mode_, stop);
  checkCancellation(stop);
  if (!transaction) throw ExecutionError::cancelled();

  // Journaled in the container, so a kill part-way is rolled back at the next start.
  const RenameJournal journal = RenameJournal::inContainer(AppGroup::containerURL());
  const RenameTransaction::Outcome renamed = transaction->execute(defaultRenameFileOperations(), journal);
  logStranded(renamed);
  if (renamed.failure) throw ExecutionError::renameFailed(describe(*renamed.failure));

  // The undo runs the inverse, which revalidates against the disk of that
  // moment: a file moved, deleted or renamed since, or an old name taken
  // since, stops it before anything moves. That must reach the user as a
  // failed undo, not as "Undone".
  context.panels->offerUndo("feedback.renamed.batch", static_cast<std::int64_t>(renamed.completed.size()),
                            [inverse = transaction->inverse(), journal] {
                              const RenameTransaction::Outcome undone =
                                  inverse.execute(defaultRenameFileOperations(), journal);
                              logStranded(undone);
                              if (undone.failure) throw std::runtime_error(describe(*undone.failure));
                            });

  ActionOutcome outcome;
  outcome.result.requestID = request.id;
  for (const RenameTransaction::Step& step : renamed.completed) {
    outcome.result.succeeded.push_back(step.source);
    outcome.result.outputURLs.push_back(step.destination);
  }
  return outcome;
}

}  // namespace palvex
