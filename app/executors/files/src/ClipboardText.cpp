/*
 * Builds one text from all inputs in a single pass, sorting each into succeeded or failed, and
 * touches the clipboard only once, after the loop, when at least one line was accepted.
 */
#include "ClipboardText.hpp"

#include "palvex/core/l10n/L10n.hpp"
#include "palvex/pipeline/ExecutionError.hpp"
#include "palvex/support/Text.hpp"

namespace palvex::files {

ActionOutcome copyLines(const ActionRequest& request, const ExecutionContext& context, const std::string& feedbackKey,
                        const std::function<std::string(const FileURL&)>& line) {
  const std::vector<FileURL> inputs = request.inputURLs();
  if (inputs.empty()) throw ExecutionError::noInput();

  ActionOutcome outcome;
  outcome.result.requestID = request.id;
  std::string text;
  for (const FileURL& input : inputs) {
    const std::string entry = line(input);
    if (!isValidUTF8(entry)) {
      outcome.result.failures.push_back(
          {input, L10n::format("copy.error.notUTF8 %@", lossyUTF8(entry))});
      continue;
    }
    // The newline goes in front of every accepted line but the first, so a rejected input leaves
    // no gap: "a", rejected, "c" gives "a\nc".
    if (!outcome.result.succeeded.empty()) text += '\n';
    text += entry;
    outcome.result.succeeded.push_back(input);
  }
  const auto copied = static_cast<std::int64_t>(outcome.result.succeeded.size());
  const auto failed = static_cast<std::int64_t>(outcome.result.failures.size());
  // The inputs are not empty, so no copied line means at least one failure and front() is valid.
  if (copied == 0) {
    outcome.feedback = ActionFeedback::error(outcome.result.failures.front().reason);
    return outcome;
  }
  if (context.pasteboard) context.pasteboard->write(text);
  outcome.feedback = failed == 0 ? ActionFeedback::success(feedbackKey, copied)
                                 : ActionFeedback::partial(feedbackKey, copied, failed);
  return outcome;
}

}  // namespace palvex::files
