/*
 * Decides what happens to an item whose destination is taken. A fixed policy answers at once,
 * without the lock; otherwise the user is asked, and an answer meant for all later conflicts is
 * kept and reused for the resolver's lifetime.
 */
#include "palvex/pipeline/ConflictResolver.hpp"

#include "palvex/support/Log.hpp"

namespace palvex {

ConflictResolver::ConflictResolver(ConflictPolicy policy, std::shared_ptr<ConflictPrompting> prompt)
    : policy_(policy), prompt_(std::move(prompt)) {}

ConflictDecision ConflictResolver::decision(const FileURL& destination, std::int64_t remaining,
                                            std::stop_token stop) {
  switch (policy_) {
    case ConflictPolicy::keepBoth:
      return ConflictDecision::keepBoth;
    case ConflictPolicy::replace:
      return ConflictDecision::replace;
    case ConflictPolicy::ask:
      break;
  }
  // Held while the prompt is open, so a second caller waits and then finds a sticky answer instead
  // of asking again. stickyDecision() waits as well.
  std::lock_guard guard(mutex_);
  if (sticky_) return *sticky_;
  // With nobody to ask, the whole batch is cancelled rather than anything replaced.
  if (!prompt_) return ConflictDecision::cancel;
  ConflictAnswer answer;
  try {
    answer = prompt_->decide(destination, remaining, std::move(stop));
  } catch (const std::exception& error) {
    // The prompt promises not to throw; should it, nobody answered.
    Log::file().error("The conflict prompt failed", error);
    return ConflictDecision::cancel;
  }
  if (answer.appliesToAll) sticky_ = answer.decision;
  return answer.decision;
}

std::optional<ConflictDecision> ConflictResolver::stickyDecision() const {
  std::lock_guard guard(mutex_);
  return sticky_;
}

}  // namespace palvex
