/*
 * Talks to services that accept the chat completions format, with the differences between them
 * held in the configuration: address, key, extra headers and how reasoning is switched off.
 * complete builds one system and one user message, adds the chosen reasoning member and posts the
 * body through the shared client. The checked and parsed response goes to replyText, which accepts
 * both shapes of message content.
 */
#include "palvex/services/ai/OpenAICompatibleProvider.hpp"

#include <utility>

#include "palvex/services/ai/AIBaseURL.hpp"
#include "palvex/services/ai/AIEncoding.hpp"
#include "palvex/services/ai/AIError.hpp"
#include "palvex/services/ai/AIHTTP.hpp"

namespace palvex {

namespace {

// choices[0].message.content, read strictly: a text, or a list of parts
// whose "text" texts are joined.
std::string replyText(const Json& reply) {
  const auto choices = reply.find("choices");
  // front() needs a non-empty array, so emptiness is ruled out first.
  if (choices == reply.end() || !choices->is_array() || choices->empty() || !choices->front().is_object()) {
    throw AIError::invalidResponse();
  }
  const Json& choice = choices->front();
  const auto message = choice.find("message");
  if (message == choice.end() || !message->is_object()) throw AIError::invalidResponse();
  const auto content = message->find("content");
  if (content == message->end()) throw AIError::invalidResponse();
  // A plain string is returned as it is, even when empty; only the list form below must yield some
  // text.
  if (content->is_string()) return content->get<std::string>();
  if (!content->is_array()) throw AIError::invalidResponse();
  std::string text;
  for (const Json& part : *content) {
    // Entries that are not objects are passed over, so one odd part does not lose the text of the
    // others.
    if (!part.is_object()) continue;
    const auto partText = part.find("text");
    if (partText != part.end() && partText->is_string()) text += partText->get_ref<const std::string&>();
  }
  if (text.empty()) throw AIError::invalidResponse();
  return text;
}

}  // namespace

const std::string& OpenAICompatibleProvider::openAIBaseURL() {
  // Built on the first call and kept until the program ends, so the returned reference stays
  // valid.
  static const std::string url = "https://api.openai.com/v1";
  return url;
}

const std::string& OpenAICompatibleProvider::openRouterBaseURL() {
  static const std::string url = "https://openrouter.ai/api/v1";
  return url;
}

OpenAICompatibleProvider::OpenAICompatibleProvider(Configuration configuration,
                                                   std::shared_ptr<const AIHTTPClient> client)
    : configuration_(std::move(configuration)), client_(std::move(client)) {}

AIResponse OpenAICompatibleProvider::complete(const AIRequest& request, std::stop_token stop) const {
  const Configuration& c = configuration_;
  // An empty key is accepted when the configuration does not require one; the Authorization header
  // is then left out below.
  if (c.apiKey.empty() && c.requiresAPIKey) throw AIError::notConfigured();

  // Built member by member and moved into place: an image's Base64 text is
  // large, and every copy of it costs.
  Json content = Json::array();
  content.push_back(Json{{"type", "text"}, {"text", request.userText}});
  for (const auto& attachment : request.attachments) {
    Json image = Json::object();
    image["type"] = "image_url";
    // The image travels inside the body as a data URL, so the service has nothing to fetch.
    image["image_url"]["url"] = AIEncoding::dataURL(attachment);
    content.push_back(std::move(image));
  }
  Json user = Json::object();
  user["role"] = "user";
  user["content"] = std::move(content);
  Json body = Json::object();
  body["model"] = c.model;
  body["max_tokens"] = request.maxTokens;
  body["temperature"] = request.temperature;
  body["messages"] = Json::array();
  // The system prompt has no member of its own in this format: it goes in as the first message,
  // ahead of the user's.
  body["messages"].push_back(Json{{"role", "system"}, {"content", request.systemPrompt}});
  body["messages"].push_back(std::move(user));
  // At most one extra member is added. With none, the body has no reasoning member at all, which
  // matters for services that reject unknown ones.
  switch (c.reasoning) {
    case ReasoningControl::none:
      break;
    case ReasoningControl::deepSeekThinkingDisabled:
      body["thinking"] = {{"type", "disabled"}};
      break;
    case ReasoningControl::enableThinkingFalse:
      body["enable_thinking"] = false;
      break;
    case ReasoningControl::ollamaThinkFalse:
      body["think"] = false;
      break;
  }

  // A copy, because complete is const and the configuration serves later calls too.
  HTTPHeaders headers = c.extraHeaders;
  // Added last on purpose: AIHTTP::request lets a later header replace an earlier one of the same
  // name in any letter case, so the key wins over an "authorization" among the extra headers.
  if (!c.apiKey.empty()) headers.emplace_back("Authorization", "Bearer " + c.apiKey);
  const auto endpoint = AIBaseURL::appendingPath(c.baseURL, "chat/completions");
  if (!endpoint) throw AIError::notConfigured();

  const HTTPResponse response = client_->send(AIHTTP::request(*endpoint, headers, body), std::move(stop));
  // Throws on any status outside 200 to 299, so an error body never reaches replyText.
  AIHTTP::check(response);
  return {replyText(AIHTTP::json(response.body))};
}

}  // namespace palvex
