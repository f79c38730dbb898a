/*
 * Turns one launch through the companion registry into the outcome of a request. The registry is
 * asked once; its kind then decides whether the inputs are listed as succeeded or as failures, and
 * which feedback goes with them. A failed launch leaves by exception, so no outcome is returned
 * for it.
 */
#include "palvex/executors/apps/CompanionActionRunner.hpp"

#include "palvex/core/l10n/L10n.hpp"
#include "palvex/pipeline/ExecutionError.hpp"

namespace palvex {

ActionOutcome CompanionActionRunner::run(const CompanionRequest& companionRequest, const UUID& requestID,
                                         const std::vector<FileURL>& inputs, const std::string& legacyHintKey,
                                         const std::string& missingKey) const {
  using Kind = CompanionLaunchOutcome::Kind;
  const CompanionLaunchOutcome launched = registry.perform(companionRequest);

  ActionOutcome outcome;
  outcome.result.requestID = requestID;
  switch (launched.kind) {
    case Kind::deepLinkOpened:
      outcome.result.succeeded = inputs;
      break;
    case Kind::launchedOnly:
      outcome.result.succeeded = inputs;
      outcome.result.warnings.push_back(L10n::string(legacyHintKey));
      // Success feedback is built from the key, while the warning above and the error feedbacks
      // below carry the looked-up text.
      outcome.feedback = ActionFeedback::success(legacyHintKey, 1);
      break;
    case Kind::unsupported: {
      const std::string hint = L10n::string(legacyHintKey);
      for (const FileURL& input : inputs) outcome.result.failures.push_back({input, hint});
      outcome.feedback = ActionFeedback::error(hint);
      break;
    }
    case Kind::notInstalled: {
      // Nothing was done: no item is reported handled, and the notice says
      // why. The companions' web pages are not opened, as no build of them
      // for this system is offered there.
      const std::string reason = L10n::string(missingKey);
      // Without inputs this adds no failure, so for a screenshot the error feedback alone tells
      // that nothing was done.
      for (const FileURL& input : inputs) outcome.result.failures.push_back({input, reason});
      outcome.feedback = ActionFeedback::error(reason);
      break;
    }
    case Kind::failed:
      throw ExecutionError::openFailed(std::string(Companion::displayName(companionRequest.companion())) + ": " +
                                       launched.message);
  }
  return outcome;
}

}  // namespace palvex
