/*
 * Hands out queued replies and errors in the order they were added, one per request, with one
 * mutex guarding the script and the recorded requests.
 */
#include "ScriptedProvider.hpp"

#include <stdexcept>

namespace palvex::aitest {

void ScriptedProvider::reply(std::string text) {
  std::lock_guard lock(mutex_);
  script_.emplace_back(std::move(text));
}

void ScriptedProvider::fail(std::exception_ptr error) {
  std::lock_guard lock(mutex_);
  script_.emplace_back(std::move(error));
}

AIResponse ScriptedProvider::complete(const AIRequest& request, std::stop_token) const {
  // Runs before the lock is taken, so the callback may call reply(), fail() or requests() without
  // deadlocking.
  if (onComplete) onComplete();
  std::lock_guard lock(mutex_);
  requests_.push_back(request);
  if (script_.empty()) throw std::logic_error("the provider was asked more often than scripted");
  auto next = std::move(script_.front());
  script_.pop_front();
  if (auto* error = std::get_if<std::exception_ptr>(&next)) std::rethrow_exception(*error);
  return AIResponse{std::get<std::string>(next)};
}

std::vector<AIRequest> ScriptedProvider::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

}  // namespace palvex::aitest
