/*
 * Recognizes the text in the request's first picture, puts it on the clipboard and shows it in a
 * panel. Clipboard and panels are each optional, and the outcome carries the text either way.
 */
#include "palvex/executors/images/OCRExecutor.hpp"

#include <string>
#include <vector>

#include "palvex/core/l10n/L10n.hpp"
#include "palvex/media/OCRService.hpp"
#include "palvex/pipeline/ExecutionError.hpp"
#include "palvex/support/Cancellation.hpp"

namespace palvex {

namespace {

// Keeps empty lines, and always returns at least one entry: "a\n\nb" gives "a", "" and "b", while
// "a\n" gives "a" and "".
std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::string::size_type start = 0;
  while (true) {
    const auto end = text.find('\n', start);
    lines.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return lines;
}

}  // namespace

ActionOutcome OCRExecutor::execute(const ActionRequest& request, const ExecutionContext& context,
                                   std::stop_token stop) const {
  const std::vector<FileURL> inputs = request.inputURLs();
  if (inputs.empty()) throw ExecutionError::noInput();
  // Further inputs are ignored, and only this one is reported as succeeded.
  const FileURL& image = inputs.front();
  checkCancellation(stop);

  const OCRService::Result recognized = OCRService::recognize(image, OCRService::defaultLanguages(), stop);
  const std::string title = L10n::format("ocr.result.title %@", image.lastPathComponent());

  ActionOutcome outcome;
  outcome.result.requestID = request.id;
  outcome.result.succeeded = {image};
  // Finding no text is still a success, but the clipboard keeps its content and no feedback is
  // set.
  if (recognized.text.empty()) {
    if (context.panels) {
      context.panels->presentResult(title, {L10n::string("ocr.result.empty")}, std::nullopt, std::nullopt, stop);
    }
    return outcome;
  }

  // The clipboard is filled before the panel opens, so the text is there
  // whether or not the panel's Copy button is used.
  if (context.pasteboard) context.pasteboard->write(recognized.text);
  if (context.panels) {
    context.panels->presentResult(title, splitLines(recognized.text), recognized.text, std::nullopt, stop);
  }
  // The full text travels in the warnings, so it reaches the caller even without clipboard or
  // panel.
  outcome.result.warnings = {recognized.text};
  outcome.feedback = ActionFeedback::success("feedback.textCopied %lld", recognized.lineCount);
  return outcome;
}

}  // namespace palvex
