#pragma once

// The Claude messages provider. It POSTs to "<base>/messages" with the key in
// "x-api-key" and "anthropic-version: 2023-06-01":
//   {"model", "max_tokens", "temperature", "system": <system prompt>,
//    "messages": [{"role": "user", "content": [
//        {"type": "image", "source": {"type": "base64", "media_type", "data"}}...,
//        {"type": "text", "text": <user text>}]}]}
// (images first, the text last). The reply text is the "text" of every
// content block of type "text", joined; an empty result is invalidResponse.

#include <memory>
#include <string>

#include "palvex/services/ai/AIHTTPClient.hpp"
#include "palvex/services/ai/AIProvider.hpp"

namespace palvex {

class ClaudeProvider final : public AIProvider {
 public:
  static constexpr const char* apiVersion = "2023-06-01";

  ClaudeProvider(std::string apiKey, std::string model, std::string baseURL,
                 std::shared_ptr<const AIHTTPClient> client);

  const std::string& model() const { return model_; }
  const std::string& baseURL() const { return baseURL_; }

  std::string displayName() const override { return "Claude"; }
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
