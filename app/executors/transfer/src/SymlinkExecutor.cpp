#include "palvex/executors/transfer/SymlinkExecutor.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <system_error>

#include "palvex/core/l10n/L10n.hpp"
#include "palvex/pipeline/ExecutionError.hpp"
#include "palvex/pipeline/UniqueName.hpp"
#include "palvex/support/Cancellation.hpp"

namespace palvex {

ActionOutcome SymlinkExecutor::execute(const ActionRequest& request, const ExecutionContext& context,
                                       std::stop_token stop) const {
  const std::vector<FileURL> inputs = request.inputURLs();
  if (inputs.empty()) throw ExecutionError::noInput();

  ActionOutcome outcome;
  outcome.result.requestID = request.id;
  std::optional<ExecutionError> firstFailure;
  for (const FileURL& item : inputs) {
    checkCancellation(stop);
    // No extension: the number goes after the whole name ("a.txt link 2"); a
    // name too long for the drive gives way before the suffix.
    const FileURL link = UniqueName::availableWithSuffix(item.deletingLastPathComponent(), item.lastPathComponent(),
                                                         " " + L10n::string("symlink.suffix"), "");
    // symlink() refuses a name that is taken (EEXIST), so an entry that
    // appeared under this name since it was found free is never replaced.
    // An item that is gone gets no link that leads nowhere.
    struct stat info {};
    if (::lstat(item.path().c_str(), &info) != 0 || ::symlink(item.path().c_str(), link.path().c_str()) != 0) {
      ExecutionError error =
          ExecutionError::createFailed(link, std::error_code(errno, std::generic_category()).message());
      outcome.result.failures.push_back({item, error.what()});
      if (!firstFailure) firstFailure = std::move(error);
      continue;
    }
    outcome.result.succeeded.push_back(item);
    outcome.result.outputURLs.push_back(link);
  }
  if (outcome.result.succeeded.empty()) throw *firstFailure;
  if (context.workspace) context.workspace->revealInFinder(outcome.result.outputURLs);

  const auto succeeded = static_cast<std::int64_t>(outcome.result.succeeded.size());
  const auto failed = static_cast<std::int64_t>(outcome.result.failures.size());
  outcome.feedback = failed == 0 ? ActionFeedback::success("feedback.symlinkCreated", succeeded)
                                 : ActionFeedback::partial("feedback.symlinkCreated", succeeded, failed);
  return outcome;
}

}  // namespace palvex
