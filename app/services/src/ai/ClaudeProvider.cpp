/*
 * Sends one request to a messages endpoint and returns the text of the reply. complete builds the
 * JSON body from the attachments and prompts, posts it through the shared client, lets
 * AIHTTP::check turn a bad status into an error, and hands the parsed body to replyText. Failures
 * found here leave as AIError.
 */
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
    // A block that is not an object fails the whole reply, while an object of another type is only
    // skipped.
    if (!block.is_object()) throw AIError::invalidResponse();
    const auto type = block.find("type");
    if (type == block.end() || !type->is_string() || type->get_ref<const std::string&>() != "text") continue;
    const auto blockText = block.find("text");
    if (blockText != block.end() && blockText->is_string()) text += blockText->get_ref<const std::string&>();
  }
  // A reply made only of other block types ends here, so a returned response has some text.
  if (text.empty()) throw AIError::invalidResponse();
  return text;
}

}  // namespace

ClaudeProvider::ClaudeProvider(std::string apiKey, std::string model, std::string baseURL,
                               std::shared_ptr<const AIHTTPClient> client)
    : apiKey_(std::move(apiKey)), model_(std::move(model)), baseURL_(std::move(baseURL)), client_(std::move(client)) {}

AIResponse ClaudeProvider::complete(const AIRequest& request, std::stop_token stop) const {
  // Tested before any encoding work, so nothing is sent without a key.
  if (apiKey_.empty()) throw AIError::notConfigured();

  // Built member by member and moved into place: an image's Base64 text is
  // large, and every copy of it costs.
  Json content = Json::array();
  for (const auto& attachment : request.attachments) {
    Json image = Json::object();
    image["type"] = "image";
    // Indexing the missing "source" member creates it, and the first write makes it an object.
    image["source"]["type"] = "base64";
    image["source"]["media_type"] = attachment.mimeType;
    image["source"]["data"] = base64Encode(attachment.data);
    content.push_back(std::move(image));
  }
  // The text block comes after the images, and is present even without attachments.
  content.push_back(Json{{"type", "text"}, {"text", request.userText}});
  Json user = Json::object();
  user["role"] = "user";
  user["content"] = std::move(content);
  Json body = Json::object();
  body["model"] = model_;
  body["max_tokens"] = request.maxTokens;
  body["temperature"] = request.temperature;
  // The system prompt is a member of the body here, not an entry in "messages".
  body["system"] = request.systemPrompt;
  body["messages"] = Json::array();
  body["messages"].push_back(std::move(user));
  const auto endpoint = AIBaseURL::appendingPath(baseURL_, "messages");
  // A base that cannot be extended counts as a configuration problem, not a network one.
  if (!endpoint) throw AIError::notConfigured();

  const HTTPResponse response = client_->send(
      AIHTTP::request(*endpoint, {{"x-api-key", apiKey_}, {"anthropic-version", apiVersion}}, body), std::move(stop));
  // Runs before the body is parsed, so a 401 with an HTML page is reported as unauthorized, not as
  // an invalid response.
  AIHTTP::check(response);
  return {replyText(AIHTTP::json(response.body))};
}

}  // namespace palvex
