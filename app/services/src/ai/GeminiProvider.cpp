/*
 * Sends one request to a generateContent endpoint and returns the first candidate's text. complete
 * puts the prompt and attachments into one user turn, names the model in the address instead of
 * the body, and posts through the shared client. The response then goes through AIHTTP::check,
 * AIHTTP::json and replyText in that order, each throwing AIError when it cannot go on.
 */
#include "palvex/services/ai/GeminiProvider.hpp"

#include <utility>

#include "palvex/services/ai/AIBaseURL.hpp"
#include "palvex/services/ai/AIError.hpp"
#include "palvex/services/ai/AIHTTP.hpp"

namespace palvex {

namespace {

// The "text" of every part of candidates[0].content.parts, joined.
std::string replyText(const Json& reply) {
  const auto candidates = reply.find("candidates");
  // The emptiness test must come before front(), which is undefined on an empty array.
  if (candidates == reply.end() || !candidates->is_array() || candidates->empty() || !candidates->front().is_object()) {
    throw AIError::invalidResponse();
  }
  const Json& candidate = candidates->front();
  const auto content = candidate.find("content");
  if (content == candidate.end() || !content->is_object()) throw AIError::invalidResponse();
  const auto parts = content->find("parts");
  if (parts == content->end() || !parts->is_array()) throw AIError::invalidResponse();
  std::string text;
  for (const Json& part : *parts) {
    // One part that is not an object rejects the reply; an object without a "text" string adds
    // nothing.
    if (!part.is_object()) throw AIError::invalidResponse();
    const auto partText = part.find("text");
    if (partText != part.end() && partText->is_string()) text += partText->get_ref<const std::string&>();
  }
  // Covers an empty "parts" list as well as parts that hold no text.
  if (text.empty()) throw AIError::invalidResponse();
  return text;
}

}  // namespace

GeminiProvider::GeminiProvider(std::string apiKey, std::string model, std::string baseURL,
                               std::shared_ptr<const AIHTTPClient> client)
    : apiKey_(std::move(apiKey)), model_(std::move(model)), baseURL_(std::move(baseURL)), client_(std::move(client)) {}

AIResponse GeminiProvider::complete(const AIRequest& request, std::stop_token stop) const {
  // A missing key stops the call before the attachments are encoded.
  if (apiKey_.empty()) throw AIError::notConfigured();

  // Built member by member and moved into place: an image's Base64 text is
  // large, and every copy of it costs.
  Json parts = Json::array();
  // The prompt is the first part, with the attachments following in their given order.
  parts.push_back(Json{{"text", request.userText}});
  for (const auto& attachment : request.attachments) {
    Json part = Json::object();
    // The first access creates "inline_data" as an object; the next line adds to the same one.
    part["inline_data"]["mime_type"] = attachment.mimeType;
    part["inline_data"]["data"] = base64Encode(attachment.data);
    parts.push_back(std::move(part));
  }
  Json user = Json::object();
  user["role"] = "user";
  user["parts"] = std::move(parts);
  Json body = Json::object();
  // Json::array keeps the outer brackets: the result is a list holding one object with a "text"
  // member.
  body["system_instruction"]["parts"] = Json::array({Json{{"text", request.systemPrompt}}});
  body["contents"] = Json::array();
  body["contents"].push_back(std::move(user));
  body["generationConfig"] = {{"maxOutputTokens", request.maxTokens}, {"temperature", request.temperature}};
  // The model is escaped on its own, before the fixed pieces are joined: "a/b" gives
  // "models/a%2Fb:generateContent", so its slash cannot add a path level.
  const auto endpoint =
      AIBaseURL::appendingPath(baseURL_, "models/" + AIBaseURL::escapedPathSegment(model_) + ":generateContent");
  if (!endpoint) throw AIError::notConfigured();

  const HTTPResponse response =
      client_->send(AIHTTP::request(*endpoint, {{"x-goog-api-key", apiKey_}}, body), std::move(stop));
  // The status decides first; only a 2xx body is read as a reply.
  AIHTTP::check(response);
  return {replyText(AIHTTP::json(response.body))};
}

}  // namespace palvex
