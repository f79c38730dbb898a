#pragma once

// The chat-completions provider, spoken by nine provider kinds (OpenAI,
// DeepSeek, Qwen, Moonshot, Zhipu, OpenRouter, any compatible server, and the
// local Ollama and LM Studio servers). It POSTs to "<base>/chat/completions":
//   {"model", "max_tokens", "temperature",
//    "messages": [{"role": "system", "content": <system prompt>},
//                 {"role": "user", "content": [{"type": "text", ...},
//                                              {"type": "image_url", "image_url": {"url": <data URL>}}...]}],
//    + the reasoning switch of `reasoning`}
// with "Authorization: Bearer <key>" whenever a key is given, plus the extra
// headers. The reply text is choices[0].message.content: a text (returned
// as it is, even empty) or a list of parts whose "text" texts are joined.

#include <memory>
#include <string>

#include "palvex/platform/HTTPClient.hpp"
#include "palvex/services/ai/AIHTTPClient.hpp"
#include "palvex/services/ai/AIProvider.hpp"
#include "palvex/services/ai/ReasoningControl.hpp"

namespace palvex {

class OpenAICompatibleProvider final : public AIProvider {
 public:
  struct Configuration {
    std::string displayName;
    std::string baseURL;  // a base AIBaseURL::normalized accepts
    std::string apiKey;   // may be empty
    std::string model;
    HTTPHeaders extraHeaders;
    ReasoningControl reasoning = ReasoningControl::none;
    bool requiresAPIKey = true;
  };

  // The default bases of the OpenAI and OpenRouter kinds.
  static const std::string& openAIBaseURL();
  static const std::string& openRouterBaseURL();

  OpenAICompatibleProvider(Configuration configuration, std::shared_ptr<const AIHTTPClient> client);

  const Configuration& configuration() const { return configuration_; }

  std::string displayName() const override { return configuration_.displayName; }
  // Throws AIError::notConfigured, before anything is sent, when the key is
  // empty and required; otherwise as AIProvider::complete.
  AIResponse complete(const AIRequest& request, std::stop_token stop) const override;

 private:
  Configuration configuration_;
  std::shared_ptr<const AIHTTPClient> client_;
};

}  // namespace palvex
