#include "palvex/services/ai/ClaudeProvider.hpp"

#include <utility>

#include "palvex/services/ai/AIBaseURL.hpp"
#include "palvex/services/ai/AIError.hpp"
#include "palvex/services/ai/AIHTTP.hpp"

namespace palvex {

namespace {

// The "text" of every content block of type "text", joined.
std::string replyText(const Json& reply) {
  const auto content = reply.find("content");
  if (content == reply.end() || !content->is_array()) throw AIError::invalidResponse();
  std::string text;
  for (const Json& block : *content) {
    if (!block.is_object()) throw AIError::invalidResponse();
    const auto type = block.find("type");
    if (type == block.end() || !type->is_string() || type->get_ref<const std::string&>() != "text") continue;
    const auto blockText = block.find("text");
    if (blockText != block.end() && blockText->is_string()) text += blockText->get_ref<const std::string&>();
  }
  if (text.empty()) throw AIError::invalidResponse();
  return text;
}

}  // namespace

ClaudeProvider::ClaudeProvider(std::string apiKey, std::string model, std::string baseURL,
                               std::shared_ptr<const AIHTTPClient> client)
    : apiKey_(std::move(apiKey)), model_(std::move(model)), baseURL_(std::move(baseURL)), client_(std::move(client)) {}

AIResponse ClaudeProvider::complete(const AIRequest& request, std::stop_token stop) const {
  if (apiKey_.empty()) throw AIError::notConfigured();

  Json content = Json::array();
  for (const auto& attachment : request.attachments) {
    content.push_back({{"type", "image"},
                       {"source",
                        {{"type", "base64"}, {"media_type", attachment.mimeType}, {"data", base64Encode(attachment.data)}}}});
  }
  content.push_back({{"type", "text"}, {"text", request.userText}});
  const Json body = {
      {"model", model_},
      {"max_tokens", request.maxTokens},
      {"temperature", request.temperature},
      {"system", request.systemPrompt},
      {"messages", Json::array({Json{{"role", "user"}, {"content", std::move(content)}}})},
  };
  const auto endpoint = AIBaseURL::appendingPath(baseURL_, "messages");
  if (!endpoint) throw AIError::notConfigured();

  const HTTPResponse response = client_->send(
      AIHTTP::request(*endpoint, {{"x-api-key", apiKey_}, {"anthropic-version", apiVersion}}, body), std::move(stop));
  AIHTTP::check(response);
  return {replyText(AIHTTP::json(response.body))};
}

}  // namespace palvex
