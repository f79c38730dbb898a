/*
 * Reads a file's media information, turns it into lines of text and shows them in the panel, then
 * reports the file as succeeded.
 */
#include <string>
#include <vector>

#include "MediaSteps.hpp"
#include "palvex/core/l10n/ErrorText.hpp"
#include "palvex/executors/media/MediaExecutor.hpp"
#include "palvex/media/MediaService.hpp"
#include "palvex/pipeline/ExecutionError.hpp"
#include "palvex/support/Cancellation.hpp"

namespace palvex::MediaSteps {

ActionOutcome presentInfo(const FileURL& file, const ActionRequest& request, const ExecutionContext& context,
                          std::stop_token stop) {
  MediaInfo info;
  try {
    info = MediaService::info(file, stop);
  } catch (const CancellationError&) {
    // Rethrown as it is, because the handler below would otherwise turn a stop into a failure of
    // the file.
    throw;
  } catch (const std::exception& error) {
    throw ExecutionError::mediaFailed(file.lastPathComponent(), userReasonOf(error));
  }
  const std::vector<std::string> lines = MediaExecutor::describe(info);
  std::string copyText;
  for (const std::string& line : lines) {
    // The break goes before each later line, so the copied text does not end in one.
    if (!copyText.empty()) copyText += '\n';
    copyText += line;
  }
  if (context.panels) context.panels->presentResult(file.lastPathComponent(), lines, copyText, std::nullopt, stop);

  ActionOutcome outcome;
  outcome.result.requestID = request.id;
  outcome.result.succeeded = {file};
  return outcome;
}

}  // namespace palvex::MediaSteps
