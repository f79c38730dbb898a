/*
 * Looks for barcodes in the first picture of a request, then copies their text to the pasteboard
 * and shows it in a result panel. Detection runs to its end first, and its ordinary failures leave
 * as an ExecutionError naming the picture, so nothing is copied or shown unless a code was found.
 * The outcome lists the picture as succeeded and carries no output URLs, since no file is written.
 */
#include "palvex/executors/images/ReadQRCodeExecutor.hpp"

#include <string>
#include <vector>

#include "palvex/core/l10n/L10n.hpp"
#include "palvex/media/SubjectService.hpp"
#include "palvex/pipeline/ExecutionError.hpp"
#include "palvex/support/Cancellation.hpp"

namespace palvex {

ActionOutcome ReadQRCodeExecutor::execute(const ActionRequest& request, const ExecutionContext& context,
                                          std::stop_token stop) const {
  const std::vector<FileURL> inputs = request.inputURLs();
  if (inputs.empty()) throw ExecutionError::noInput();
  // Inputs after the first are not looked at.
  const FileURL& image = inputs.front();
  checkCancellation(stop);

  std::vector<SubjectService::Barcode> codes;
  try {
    codes = SubjectService::detectBarcodes(image);
  } catch (const CancellationError&) {
    // Rethrown as it is, so that a stop does not turn into a picture failure in the handler below.
    throw;
  } catch (const std::exception& error) {
    throw ExecutionError::imageFailed(image.lastPathComponent(), error.what());
  }
  // The service promises at least one code; an empty answer reads as none found.
  if (codes.empty()) {
    throw ExecutionError::imageFailed(image.lastPathComponent(), SubjectServiceError::noBarcode(image).what());
  }

  std::vector<std::string> payloads;
  std::string joined;
  for (const SubjectService::Barcode& code : codes) {
    // The test is on the number of payloads, not on the joined text, so an empty first payload
    // still gets its separator. Payloads "a" and "b" join as "a\nb", with no newline at the end.
    if (!payloads.empty()) joined += '\n';
    joined += code.payload;
    payloads.push_back(code.payload);
  }
  if (context.pasteboard) context.pasteboard->write(joined);
  if (context.panels) {
    context.panels->presentResult(L10n::format("qr.result.title %@", image.lastPathComponent()), payloads, joined,
                                  codes.front().url(), stop);
  }

  ActionOutcome outcome;
  outcome.result.requestID = request.id;
  outcome.result.succeeded = {image};
  outcome.feedback = ActionFeedback::success("feedback.qrCopied %lld", static_cast<std::int64_t>(codes.size()));
  return outcome;
}

}  // namespace palvex
