#pragma once

// A conflict prompt that says while it is open that its request waits for the
// user: decide() calls setWaiting(true), asks the base, calls
// setWaiting(false) (also when the base throws) and answers what the base
// answered. setWaiting runs on the calling request thread and may block.

#include <functional>
#include <memory>

#include "palvex/pipeline/ConflictPrompting.hpp"

namespace palvex {

class WaitingConflictPrompt final : public ConflictPrompting {
 public:
  WaitingConflictPrompt(std::shared_ptr<ConflictPrompting> base, std::function<void(bool)> setWaiting)
      : base_(std::move(base)), setWaiting_(std::move(setWaiting)) {}

  ConflictAnswer decide(const FileURL& destination, std::int64_t remaining, std::stop_token stop) override;

  const std::shared_ptr<ConflictPrompting>& base() const { return base_; }

 private:
  std::shared_ptr<ConflictPrompting> base_;
  std::function<void(bool)> setWaiting_;
};

}  // namespace palvex
