#pragma once

// The Gemini content-generation provider. It POSTs to
// "<base>/models/<model>:generateContent" with the key in "x-goog-api-key":
//   {"system_instruction": {"parts": [{"text": <system prompt>}]},
//    "contents": [{"role": "user", "parts": [{"text": <user text>},
//                                            {"inline_data": {"mime_type", "data"}}...]}],
//    "generationConfig": {"maxOutputTokens", "temperature"}}
// The reply text is the "text" of every part of candidates[0].content.parts,
// joined; an empty result is invalidResponse.

#include <memory>
#include <string>

#include "palvex/services/ai/AIHTTPClient.hpp"
#include "palvex/services/ai/AIProvider.hpp"

namespace palvex {

class GeminiProvider final : public AIProvider {
 public:
  GeminiProvider(std::string apiKey, std::string model, std::string baseURL,
                 std::shared_ptr<const AIHTTPClient> client);

  const std::string& model() const { return model_; }
  const std::string& baseURL() const { return baseURL_; }

  std::string displayName() const override { return "Gemini"; }
  // Throws AIError::notConfigured, before anything is sent, for an empty key;
  // otherwise as AIProvider::complete.
  AIResponse complete(const AIRequest& request, std::stop_token stop) const override;

 private:
  std::string apiKey_;
  std::string model_;
  std::string baseURL_;
  std::shared_ptr<const AIHTTPClient> client_;
};

}  // namespace palvex
