#pragma once

// The prompts an executor may open through its context. Each one shows its
// window on the main thread and blocks the calling request thread until the
// window closes; it answers nothing when the user cancels, when the request is
// stopped (through the stop token) or when a newer prompt of its kind takes
// its place. The prompts of the option windows join this interface with the
// windows that answer them.

#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>

#include "palvex/pipeline/OutputModeChoice.hpp"

namespace palvex {

class HostPanels {
 public:
  virtual ~HostPanels() = default;
  // A modal question with the confirm button first (styled destructive when
  // asked) and a cancel button. True only when the confirm button was
  // pressed. Never throws.
  virtual bool confirm(const std::string& title, const std::string& message, const std::string& confirmTitle,
                       bool destructive, std::stop_token stop) = 0;
  // The output-mode window for a batch of `count` inputs of the given kind:
  // keep both or overwrite, and whether to remember it. None when the window
  // was dismissed. Panels without that window answer none, so the batch is
  // cancelled rather than guessed. Never throws.
  virtual std::optional<OutputModeChoice> promptOutputMode(std::int64_t count, OutputModeKind kind,
                                                           std::stop_token stop) {
    (void)count, (void)kind, (void)stop;
    return std::nullopt;
  }
};

}  // namespace palvex
