#include <algorithm>
#include <string>
#include <vector>

#include "MediaSteps.hpp"
#include "palvex/core/l10n/ErrorText.hpp"
#include "palvex/core/l10n/L10n.hpp"
#include "palvex/media/MediaService.hpp"
#include "palvex/media/MediaServiceError.hpp"
#include "palvex/pipeline/ExecutionError.hpp"
#include "palvex/pipeline/OutputPlacement.hpp"
#include "palvex/pipeline/RequestInputs.hpp"
#include "palvex/support/Cancellation.hpp"

namespace palvex::MediaSteps {

ActionOutcome merge(const std::vector<FileURL>& inputs, bool audioOnly, const ActionRequest& request,
                    const ExecutionContext& context, std::stop_token stop) {
  if (inputs.size() < 2) throw ExecutionError::noInput();
  const std::string title = L10n::string(audioOnly ? "action.audio.merge" : "action.video.merge");
  std::optional<std::vector<FileURL>> order;
  if (context.panels) order = context.panels->promptOrder(inputs, title, stop);
  checkCancellation(stop);
  // The window hands back the same files rearranged; anything shorter is
  // nothing to join.
  if (!order || order->size() < 2) throw ExecutionError::cancelled();

  const FileURL proposed = order->front().deletingLastPathComponent().appending(L10n::string("media.mergedName") +
                                                                                (audioOnly ? ".m4a" : ".mp4"));
  ConflictResolver resolver(context);
  // A replace answer for a name that is one of the inputs keeps both: the
  // merge reads every input while it writes.
  const auto destination = RequestInputs(*order).resolve(proposed, 0, resolver, stop);
  // Skipping the only output leaves nothing to do: the merge is called off.
  if (!destination) throw ExecutionError::cancelled();
  try {
    MediaService::merge(*order, *destination, audioOnly, context.reportItemProgress, stop);
  } catch (const CancellationError&) {
    throw;
  } catch (const MediaServiceError& error) {
    // An input that cannot be joined is named; a failed write names the output.
    const bool input = std::find(order->begin(), order->end(), error.file()) != order->end();
    throw ExecutionError::mediaFailed((input ? error.file() : *destination).lastPathComponent(), userReasonOf(error));
  } catch (const std::exception& error) {
    throw ExecutionError::mediaFailed(destination->lastPathComponent(), userReasonOf(error));
  }
  if (context.workspace) context.workspace->revealInFinder({*destination});

  ActionOutcome outcome;
  outcome.result.requestID = request.id;
  outcome.result.succeeded = *order;
  outcome.result.outputURLs = {*destination};
  outcome.feedback = ActionFeedback::success("feedback.merged", static_cast<std::int64_t>(order->size()));
  return outcome;
}

}  // namespace palvex::MediaSteps
