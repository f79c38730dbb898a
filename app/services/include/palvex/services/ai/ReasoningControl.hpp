#pragma once

// The one extra top-level body field a chat-completions request carries to
// switch a model's reasoning output off, per provider kind.

namespace palvex {

enum class ReasoningControl {
  none,                      // no field
  deepSeekThinkingDisabled,  // "thinking": {"type": "disabled"}
  enableThinkingFalse,       // "enable_thinking": false
  ollamaThinkFalse,          // "think": false
};

}  // namespace palvex
