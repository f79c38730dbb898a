/*
 * Cuts the background out of each picture of a request and writes the result as a PNG, either over
 * the source or beside it. The output mode is settled once before the loop, and one
 * ConflictResolver serves the whole batch. An ordinary failure is recorded and the loop goes on,
 * while a cancellation or an ExecutionError ends the request. After the loop the outputs are
 * revealed together, and the counts of successes and failures choose the kind of notice.
 */
#include "palvex/executors/images/RemoveBackgroundExecutor.hpp"

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "palvex/core/l10n/ErrorText.hpp"
#include "palvex/core/l10n/L10n.hpp"
#include "palvex/media/SubjectService.hpp"
#include "palvex/pipeline/ConflictResolver.hpp"
#include "palvex/pipeline/ExecutionError.hpp"
#include "palvex/pipeline/OutputModeGate.hpp"
#include "palvex/pipeline/OutputPlacement.hpp"
#include "palvex/support/Cancellation.hpp"
#include "palvex/support/Error.hpp"
#include "palvex/support/FileSystem.hpp"

namespace palvex {

ActionOutcome RemoveBackgroundExecutor::execute(const ActionRequest& request, const ExecutionContext& context,
                                                std::stop_token stop) const {
  const std::vector<FileURL> inputs = OutputPlacement::sorted(request.inputURLs());
  if (inputs.empty()) throw ExecutionError::noInput();
  const auto total = static_cast<std::int64_t>(inputs.size());
  const OutputMode mode = OutputModeGate::resolve(context, total, OutputModeKind::images, stop);
  ConflictResolver resolver(context);
  const std::string suffix = " (" + L10n::string("image.suffix.cutout") + ")";

  ActionOutcome outcome;
  outcome.result.requestID = request.id;
  std::int64_t overwritten = 0;
  for (std::int64_t i = 0; i < total; ++i) {
    checkCancellation(stop);
    const FileURL& source = inputs[static_cast<std::size_t>(i)];
    try {
      // Overwrite mode alone is not enough: a source that canOverwrite refuses for a PNG result
      // takes the other branch and gets its cutout beside it.
      if (mode == OutputMode::overwrite && OutputPlacement::canOverwrite(source, "png")) {
        const FileURL scratch = OutputPlacement::temporarySibling(source, "png");
        try {
          // The cutout is finished in a scratch file before the source is replaced, so a failed
          // removal has not touched the source.
          SubjectService::removeBackground(source, scratch);
          OutputPlacement::replaceOriginal(source, scratch, context.trash);
        } catch (...) {
          // Runs for every kind of exception, cancellation included; the rethrow leaves the
          // sorting of them to the outer handlers.
          removeQuietly(scratch.path());
          throw;
        }
        outcome.result.succeeded.push_back(source);
        outcome.result.outputURLs.push_back(source);
        ++overwritten;
      } else {
        const FileURL proposed =
            source.deletingLastPathComponent().appending(OutputPlacement::baseName(source) + suffix + ".png");
        // The second argument is the number of pictures still to come: 2, 1 and 0 for a batch of
        // three. An empty answer skips the picture, which then counts neither as succeeded nor as
        // failed, though progress still moves on.
        if (const std::optional<FileURL> destination =
                OutputPlacement::resolve(proposed, total - i - 1, resolver, stop)) {
          SubjectService::removeBackground(source, *destination);
          outcome.result.succeeded.push_back(source);
          outcome.result.outputURLs.push_back(*destination);
        }
      }
    } catch (const CancellationError&) {
      throw;
    } catch (const ExecutionError&) {
      // The throw passes by the report at the end of the loop, so this picture's progress is
      // reported here.
      context.reportProgress(i + 1, total);
      throw;
    } catch (const std::exception& error) {
      outcome.result.failures.push_back(ActionFailure{
          source, ExecutionError::imageFailed(source.lastPathComponent(), userReasonOf(error)).errorDescription()});
    }
    context.reportProgress(i + 1, total);
  }

  if (!outcome.result.outputURLs.empty() && context.workspace) {
    context.workspace->revealInFinder(outcome.result.outputURLs);
  }
  const std::optional<std::string> detail = OutputPlacement::detail(std::nullopt, overwritten);
  const auto succeeded = static_cast<std::int64_t>(outcome.result.succeeded.size());
  const auto failed = static_cast<std::int64_t>(outcome.result.failures.size());
  // A batch in which every picture was skipped has both counts at zero and ends in the success
  // branch with a count of 0. When all attempts failed, the first reason speaks for the rest.
  if (succeeded == 0 && failed > 0) {
    outcome.feedback = ActionFeedback::error(outcome.result.failures.front().reason);
  } else if (failed > 0) {
    outcome.feedback = ActionFeedback::partial("feedback.backgroundRemoved", succeeded, failed, detail);
  } else {
    outcome.feedback = ActionFeedback::success("feedback.backgroundRemoved", succeeded, detail);
  }
  return outcome;
}

}  // namespace palvex
