#pragma once

// An AIProvider that records every request and answers from a script: the
// next reply text, or the next error to throw.

#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <string>
#include <variant>
#include <vector>

#include "palvex/services/ai/AIProvider.hpp"

namespace palvex::aitest {

class ScriptedProvider final : public AIProvider {
 public:
  explicit ScriptedProvider(std::string name = "Scripted") : name_(std::move(name)) {}

  // Called at the start of every complete(), on its thread.
  std::function<void()> onComplete;

  void reply(std::string text);
  void fail(std::exception_ptr error);

  std::string displayName() const override { return name_; }
  AIResponse complete(const AIRequest& request, std::stop_token stop) const override;

  std::vector<AIRequest> requests() const;

 private:
  std::string name_;
  mutable std::mutex mutex_;
  mutable std::deque<std::variant<std::string, std::exception_ptr>> script_;
  mutable std::vector<AIRequest> requests_;
};

}  // namespace palvex::aitest
