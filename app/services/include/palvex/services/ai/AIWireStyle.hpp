#pragma once

// The three ways of talking to a model service: chat completions (nine
// provider kinds), Gemini content generation and Claude messages.

namespace palvex {

enum class AIWireStyle {
  openAICompatible,
  geminiContent,
  claudeMessages,
};

}  // namespace palvex
