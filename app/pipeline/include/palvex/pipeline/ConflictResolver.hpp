#pragma once

// Decides what happens when an output's name is already taken: from the
// conflict policy of the request's settings, or by asking the conflict
// prompt. An answer the user gives for all remaining conflicts is kept as the
// sticky decision and answers every later conflict of the same resolver. A
// resolver lives for one executor run (one request), so the next request asks
// again. Decisions are taken one at a time: a call blocks while another call
// of the same resolver is deciding (and while the prompt is open).

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>

#include "palvex/pipeline/ConflictPrompting.hpp"
#include "palvex/pipeline/ExecutionContext.hpp"
#include "palvex/stores/AppSettings.hpp"
#include "palvex/support/FileURL.hpp"

namespace palvex {

class ConflictResolver {
 public:
  // A resolver without a sticky decision. `prompt` may be null only when the
  // policy never asks (keepBoth, replace); an ask policy without a prompt
  // answers cancel.
  ConflictResolver(ConflictPolicy policy, std::shared_ptr<ConflictPrompting> prompt);
  // The resolver of one executor run: the context's conflict policy and
  // conflict prompt. Build one per run, so an apply-to-all answer holds for
  // exactly one request.
  explicit ConflictResolver(const ExecutionContext& context)
      : ConflictResolver(context.conflictPolicy, context.conflicts) {}
  ConflictResolver(const ConflictResolver&) = delete;
  ConflictResolver& operator=(const ConflictResolver&) = delete;

  // The decision for the taken `destination`; `remaining` is the number of
  // items still to come after this one and is shown with the apply-to-all
  // choice.
  // - keepBoth or replace policy: that decision, without asking or storing;
  // - ask with a sticky decision: the sticky decision;
  // - otherwise the prompt's answer; an apply-to-all answer (whatever its
  //   decision) becomes the sticky decision.
  // Blocks the request's thread while the prompt is open; a stop through
  // `stop` ends the prompt with cancel. Never throws.
  ConflictDecision decision(const FileURL& destination, std::int64_t remaining, std::stop_token stop = {});

  ConflictPolicy policy() const { return policy_; }
  std::optional<ConflictDecision> stickyDecision() const;

 private:
  const ConflictPolicy policy_;
  const std::shared_ptr<ConflictPrompting> prompt_;
  mutable std::mutex mutex_;  // held for a whole decision, prompt included
  std::optional<ConflictDecision> sticky_;
};

}  // namespace palvex
