#pragma once

// The shared end of the companion hand-offs: sends one CompanionRequest
// through the companion registry and turns how it went into the request's
// outcome, with the two texts of the companion concerned: a hint for a
// companion too old for the hand-off, and a notice for one not installed.

#include <string>
#include <vector>

#include "palvex/pipeline/ActionOutcome.hpp"
#include "palvex/pipeline/CompanionAppRegistry.hpp"
#include "palvex/pipeline/CompanionRequest.hpp"

namespace palvex {

struct CompanionActionRunner {
  CompanionAppRegistry registry;

  // Hands `companionRequest` over and returns the outcome of the request
  // `requestID`, whose inputs to report are `inputs`:
  // - taken by deep link: the inputs succeeded, no notice;
  // - companion only started (too old for the link): the inputs succeeded,
  //   the hint text as a warning and a success notice with `legacyHintKey`;
  // - too old to take it at all: every input failed with the hint text, an
  //   error notice with that text;
  // - not installed: nothing is opened, every input failed with the text of
  //   `missingKey` as reason, an error notice with that text (also for a
  //   request without inputs, such as a screenshot).
  // Throws ExecutionError::openFailed("<companion>: <desktop's message>")
  // when opening or starting the companion failed. Blocks while the desktop
  // answers.
  ActionOutcome run(const CompanionRequest& companionRequest, const UUID& requestID, const std::vector<FileURL>& inputs,
                    const std::string& legacyHintKey, const std::string& missingKey) const;
};

}  // namespace palvex
