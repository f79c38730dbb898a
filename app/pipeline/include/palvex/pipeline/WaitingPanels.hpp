#pragma once

// Prompts that say while they are open that their request waits for the user,
// so the progress panel can hide a request that waits. Each prompt calls
// setWaiting(true), asks the same prompt of the base with the same arguments,
// calls setWaiting(false) (also when the base throws) and answers what the
// base answered. setWaiting runs on the calling request thread and may block.

#include <functional>
#include <memory>

#include "palvex/pipeline/HostPanels.hpp"

namespace palvex {

class WaitingPanels final : public HostPanels {
 public:
  WaitingPanels(std::shared_ptr<HostPanels> base, std::function<void(bool)> setWaiting)
      : base_(std::move(base)), setWaiting_(std::move(setWaiting)) {}

  bool confirm(const std::string& title, const std::string& message, const std::string& confirmTitle, bool destructive,
               std::stop_token stop) override;
  std::optional<OutputModeChoice> promptOutputMode(std::int64_t count, OutputModeKind kind,
                                                   std::stop_token stop) override;

  const std::shared_ptr<HostPanels>& base() const { return base_; }

 private:
  std::shared_ptr<HostPanels> base_;
  std::function<void(bool)> setWaiting_;
};

}  // namespace palvex
