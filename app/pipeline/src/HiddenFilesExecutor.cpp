/*
 * Runs one hide or unhide request on a single folder. The path is checked first, then the user is
 * asked, and only after a yes does the work go to HiddenFileOperations, whose summary becomes the
 * outcome. Problems before that work leave as exceptions, while failures in the summary are
 * returned in the result.
 */
#include "palvex/pipeline/HiddenFilesExecutor.hpp"

#include <sys/stat.h>

#include "palvex/core/l10n/L10n.hpp"
#include "palvex/pipeline/ExecutionError.hpp"
#include "palvex/pipeline/HiddenFileOperations.hpp"
#include "palvex/support/Cancellation.hpp"

namespace palvex {

ActionOutcome HiddenFilesExecutor::execute(const ActionRequest& request, const ExecutionContext& context,
                                           std::stop_token stop) const {
  const std::vector<FileURL> inputs = request.inputURLs();
  if (inputs.empty()) throw ExecutionError::noInput();
  // Only the first input is used. stat follows links, so a link to a folder passes too.
  const FileURL folder = inputs.front().withDirectoryFlag(true);
  struct stat info;
  if (::stat(folder.path().c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
    throw ExecutionError::notADirectory(inputs.front());
  }

  const bool hide = mode_ == Mode::hide;
  // Without panels nobody can agree, so the request ends as cancelled and the folder is untouched.
  const bool confirmed =
      context.panels &&
      context.panels->confirm(L10n::string(hide ? "hideAll.confirm.title" : "unhideAll.confirm.title"),
                              L10n::string(hide ? "hideAll.confirm.message" : "unhideAll.confirm.message"),
                              L10n::string(hide ? "hideAll.confirm.button" : "unhideAll.confirm.button"), false, stop);
  if (!confirmed) throw ExecutionError::cancelled();
  // A stop may arrive while the question is open, even alongside a yes.
  checkCancellation(stop);

  const HiddenFileOperations::Summary summary =
      hide ? HiddenFileOperations::hideAll(folder, *store_, {}, stop, context.reportProgress)
           : HiddenFileOperations::unhideAll(folder, *store_, {}, stop, context.reportProgress);

  ActionOutcome outcome;
  outcome.result.requestID = request.id;
  outcome.result.succeeded = summary.processed;
  outcome.result.failures = summary.failures;
  const std::string key = hide ? "feedback.hidden" : "feedback.unhidden";
  const auto processed = static_cast<std::int64_t>(summary.processed.size());
  // With 5 items processed and 2 failures, the feedback is partial with counts 5 and 2.
  outcome.feedback = summary.failures.empty()
                         ? ActionFeedback::success(key, processed)
                         : ActionFeedback::partial(key, processed, static_cast<std::int64_t>(summary.failures.size()));
  return outcome;
}

}  // namespace palvex
