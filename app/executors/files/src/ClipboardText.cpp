#include "ClipboardText.hpp"

#include "palvex/pipeline/ExecutionError.hpp"

namespace palvex::files {

ActionOutcome copyLines(const ActionRequest& request, const ExecutionContext& context, const std::string& feedbackKey,
                        const std::function<std::string(const FileURL&)>& line) {
  const std::vector<FileURL> inputs = request.inputURLs();
  if (inputs.empty()) throw ExecutionError::noInput();

  std::string text;
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    if (i > 0) text += '\n';
    text += line(inputs[i]);
  }
  if (context.pasteboard) context.pasteboard->write(text);

  ActionOutcome outcome;
  outcome.result.requestID = request.id;
  outcome.result.succeeded = inputs;
  outcome.feedback = ActionFeedback::success(feedbackKey, static_cast<std::int64_t>(inputs.size()));
  return outcome;
}

}  // namespace palvex::files
