#pragma once

// A large-language-model service ready to take requests: one implementation
// per wire style (OpenAICompatibleProvider, GeminiProvider, ClaudeProvider),
// built by AIServiceFactory from the settings and the stored key.
//
// A provider is immutable once built; share it as std::shared_ptr<const
// AIProvider> and call it from any number of threads at once.

#include <stop_token>
#include <string>

#include "palvex/services/ai/AIRequest.hpp"
#include "palvex/services/ai/AIResponse.hpp"

namespace palvex {

class AIProvider {
 public:
  virtual ~AIProvider() = default;

  // The name shown for the service ("OpenAI", "Gemini", "Claude", ...).
  virtual std::string displayName() const = 0;

  // Sends exactly one HTTP request (never retried) and blocks the calling
  // thread, which must not be the main thread, until the reply is read.
  // Returns the reply text. Throws AIError, or CancellationError once `stop`
  // is requested (the transfer ends at once).
  virtual AIResponse complete(const AIRequest& request, std::stop_token stop) const = 0;
};

}  // namespace palvex
