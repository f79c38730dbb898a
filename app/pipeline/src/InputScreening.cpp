/*
 * Splits a request's inputs by file type into those an executor takes and those refused with a
 * text, and afterwards merges the refusals into the executor's outcome. screenInputs belongs
 * before the run and addRefusals after it, since the latter counts what the run reported.
 */
#include "palvex/pipeline/InputScreening.hpp"

#include <sys/stat.h>

#include "palvex/core/l10n/L10n.hpp"

namespace palvex {

namespace {

// The text key naming what a non-regular item is.
const char* refusalKey(mode_t mode) {
  // Reached only for a mode that accepts() turned down, so a regular file never falls through to
  // the device text.
  if (S_ISDIR(mode)) return "input.refused.folder %@";
  if (S_ISFIFO(mode)) return "input.refused.pipe %@";
  if (S_ISSOCK(mode)) return "input.refused.socket %@";
  return "input.refused.device %@";
}

bool accepts(AcceptedInputs accepted, mode_t mode) {
  switch (accepted) {
    case AcceptedInputs::regularFiles:
      return S_ISREG(mode);
    case AcceptedInputs::filesAndFolders:
      return S_ISREG(mode) || S_ISDIR(mode);
    case AcceptedInputs::anyItem:
      return true;
  }
  // A value outside the enumeration accepts nothing.
  return false;
}

}  // namespace

std::optional<std::string> refusalOf(const FileURL& input, AcceptedInputs accepted) {
  if (accepted == AcceptedInputs::anyItem) return std::nullopt;
  // stat follows links and only reads the inode: a named pipe is judged
  // without being opened.
  struct stat info {};
  // An input that cannot be examined, such as a missing one, is not refused here; it stays
  // admitted and the executor meets the error itself.
  if (::stat(input.path().c_str(), &info) != 0) return std::nullopt;
  if (accepts(accepted, info.st_mode)) return std::nullopt;
  return L10n::format(refusalKey(info.st_mode), input.lastPathComponent());
}

ScreenedRequest screenInputs(const ActionRequest& request, AcceptedInputs accepted) {
  // Starts as a full copy, so a request with no refusals keeps its context exactly as it came.
  ScreenedRequest screened{request, {}};
  std::vector<FileURL> admitted;
  for (const FileURL& input : request.inputURLs()) {
    if (auto reason = refusalOf(input, accepted)) {
      screened.refused.push_back(ActionFailure{input, std::move(*reason)});
    } else {
      admitted.push_back(input);
    }
  }
  if (screened.refused.empty()) return screened;

  const PalvexContext& context = request.context;
  if (const auto* files = context.asFiles()) {
    // The mode follows what is left: of 3 files, 2 refused leaves 1 and gives single, while 1
    // refused leaves 2 and gives multiple. None left also gives multiple.
    const SelectionMode selection = admitted.size() == 1 ? SelectionMode::single : SelectionMode::multiple;
    screened.admitted.context = PalvexContext::files(std::move(admitted), files->kind, selection);
  } else {
    // A folder or a window background holds one input, and it was refused.
    screened.admitted.context = PalvexContext::files({}, FileKind::generic, SelectionMode::multiple);
  }
  return screened;
}

void addRefusals(ActionOutcome& outcome, const std::vector<ActionFailure>& refused, const std::string& actionNameKey) {
  if (refused.empty()) return;
  ActionResult& result = outcome.result;
  // Must come before the counts below, so that failed includes the refused inputs.
  result.failures.insert(result.failures.end(), refused.begin(), refused.end());
  const auto succeeded = static_cast<std::int64_t>(result.succeeded.size());
  const auto failed = static_cast<std::int64_t>(result.failures.size());
  // Used as the detail only where the executor's feedback has none of its own.
  const std::string& firstReason = refused.front().reason;
  if (!outcome.feedback) {
    outcome.feedback = actionNameKey.empty() ? ActionFeedback::error(firstReason)
                                             : ActionFeedback::partial(actionNameKey, succeeded, failed, firstReason);
  } else if (const auto* success = outcome.feedback->asSuccess()) {
    // A success that counted something else than the succeeded inputs ("Already
    // compact: 1 PDF") keeps its count for its own text.
    if (success->count != succeeded) {
      // For a success counting 3 with 2 succeeded inputs and 1 refused, the key keeps its 3 beside
      // the counts 2 and 1.
      outcome.feedback = ActionFeedback::partialCounting(success->key, success->count, succeeded, failed,
                                                         success->detail.value_or(firstReason));
    } else {
      outcome.feedback =
          ActionFeedback::partial(success->key, succeeded, failed, success->detail.value_or(firstReason));
    }
  } else if (const auto* partial = outcome.feedback->asPartial()) {
    // Adds to the feedback's own count instead of using the result's: 2 failed and 1 refused give
    // 3. Feedback that is neither success nor partial is left unchanged.
    const std::int64_t allFailed = partial->failed + static_cast<std::int64_t>(refused.size());
    std::string detail = partial->detail.value_or(firstReason);
    outcome.feedback =
        partial->keyCount
            ? ActionFeedback::partialCounting(partial->key, *partial->keyCount, partial->succeeded, allFailed,
                                              std::move(detail))
            : ActionFeedback::partial(partial->key, partial->succeeded, allFailed, std::move(detail));
  }
}

}  // namespace palvex
