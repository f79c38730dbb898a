// Every provider kind, built by the factory and pointed at the test server,
// sends a text and two JPEGs: the path, the headers and the body the server
// gets, and the reply read back from its style's shape.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>

#include "palvex/services/ai/AIError.hpp"
#include "palvex/services/ai/CurlAIHTTPClient.hpp"
#include "palvex/stores/ai/AIProviderKindProperties.hpp"
#include "palvex/stores/ai/AIServiceFactory.hpp"
#include "palvex/support/Json.hpp"
#include "palvex/testing/TestHTTPServer.hpp"

namespace palvex {
namespace {

using K = AIProviderKind;
using testing::TestHTTPServer;

// A small JPEG-framed byte string holding every byte value once, so Base64
// sees them all.
Bytes jpeg(std::uint8_t seed) {
  Bytes bytes = {0xFF, 0xD8, 0xFF, 0xE0};
  // The cast wraps at 256, so the seed only rotates the order: seed 7 starts at 7, runs to 255 and
  // ends with 0 to 6. Two attachments with different seeds thus differ, and swapping them would
  // show in the body.
  for (int value = 0; value < 256; ++value) bytes.push_back(static_cast<std::uint8_t>(value + seed));
  bytes.insert(bytes.end(), {0xFF, 0xD9});
  return bytes;
}

// Builds by hand the JSON that the provider should send for this request. The wire style picks the
// shape, and for the OpenAI-compatible one the reasoning control may add a field. The caller
// compares it with the parsed body, so whitespace does not matter.
Json expectedBody(K kind, const AIRequest& request, const std::string& model) {
  switch (AIProviderKinds::wire(kind)) {
    case AIWireStyle::geminiContent: {
      // The text part comes first and the images follow. The model is absent from this body
      // because it is part of the request path.
      Json parts = Json::array({Json{{"text", request.userText}}});
      for (const auto& a : request.attachments) {
        parts.push_back({{"inline_data", {{"mime_type", a.mimeType}, {"data", base64Encode(a.data)}}}});
      }
      return {{"system_instruction", {{"parts", Json::array({Json{{"text", request.systemPrompt}}})}}},
              {"contents", Json::array({Json{{"role", "user"}, {"parts", parts}}})},
              {"generationConfig", {{"maxOutputTokens", request.maxTokens}, {"temperature", request.temperature}}}};
    }
    case AIWireStyle::claudeMessages: {
      // Here the images go before the text, the reverse of the other two shapes. The order counts,
      // because JSON arrays compare element by element.
      Json content = Json::array();
      for (const auto& a : request.attachments) {
        content.push_back(
            {{"type", "image"},
             {"source", {{"type", "base64"}, {"media_type", a.mimeType}, {"data", base64Encode(a.data)}}}});
      }
      content.push_back({{"type", "text"}, {"text", request.userText}});
      // The system prompt is a field of its own here, not a message with the system role as in the
      // OpenAI-compatible shape.
      return {{"model", model},
              {"max_tokens", request.maxTokens},
              {"temperature", request.temperature},
              {"system", request.systemPrompt},
              {"messages", Json::array({Json{{"role", "user"}, {"content", content}}})}};
    }
    case AIWireStyle::openAICompatible:
      break;
  }
  Json content = Json::array({Json{{"type", "text"}, {"text", request.userText}}});
  for (const auto& a : request.attachments) {
    // The image travels inside the URL: for image/jpeg the string starts with
    // data:image/jpeg;base64, and the encoded bytes follow the comma.
    content.push_back(
        {{"type", "image_url"}, {"image_url", {{"url", "data:" + a.mimeType + ";base64," + base64Encode(a.data)}}}});
  }
  Json body = {{"model", model},
               {"max_tokens", request.maxTokens},
               {"temperature", request.temperature},
               {"messages", Json::array({Json{{"role", "system"}, {"content", request.systemPrompt}},
                                         Json{{"role", "user"}, {"content", content}}})}};
  // At most one field is added. As whole bodies are compared, a reasoning field sent for a kind
  // with none would fail the test too.
  switch (AIProviderKinds::reasoningControl(kind)) {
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
  return body;
}

// A minimal reply with the text where each style keeps it: candidates[0].content.parts[0].text,
// content[0].text or choices[0].message.content.
std::string replyInShape(K kind, const std::string& text) {
  switch (AIProviderKinds::wire(kind)) {
    case AIWireStyle::geminiContent:
      return Json{{"candidates", Json::array({Json{{"content", {{"parts", Json::array({Json{{"text", text}}})}}}}})}}
          .dump();
    case AIWireStyle::claudeMessages:
      return Json{{"content", Json::array({Json{{"type", "text"}, {"text", text}}})}}.dump();
    case AIWireStyle::openAICompatible:
      break;
  }
  return Json{{"choices", Json::array({Json{{"message", {{"role", "assistant"}, {"content", text}}}}})}}.dump();
}

TEST(AIProviderWireTest, EveryKindSpeaksItsStyleToItsPath) {
  TestHTTPServer server;
  // The temperature 0.25 has an exact binary form, so no rounding can creep in on the way through
  // JSON text.
  const AIRequest request{
      "Suggest names.", "Two photos of a beach.", {{"image/jpeg", jpeg(0)}, {"image/jpeg", jpeg(7)}}, 300, 0.25};
  const struct {
    K kind;
    const char* basePath;  // the kind's own default path, under a folder named after the kind
    const char* endpoint;  // what follows the base
    // Unset only for ollama, which must then send no Authorization header. lmStudio has a key, to
    // show that a local kind still passes on one it is given.
    std::optional<std::string> key;
    HTTPHeaders headers;  // besides Content-Type; the other key and vendor headers must be missing
  } rows[] = {
      {K::openAI, "/v1", "/chat/completions", "sk-1", {{"Authorization", "Bearer sk-1"}}},
      {K::claude, "/v1", "/messages", "sk-2", {{"x-api-key", "sk-2"}, {"anthropic-version", "2023-06-01"}}},
      {K::gemini, "/v1beta", "/models/vision-model:generateContent", "sk-3", {{"x-goog-api-key", "sk-3"}}},
      {K::deepSeek, "/v1", "/chat/completions", "sk-4", {{"Authorization", "Bearer sk-4"}}},
      {K::qwen, "/compatible-mode/v1", "/chat/completions", "sk-5", {{"Authorization", "Bearer sk-5"}}},
      {K::moonshot, "/v1", "/chat/completions", "sk-6", {{"Authorization", "Bearer sk-6"}}},
      {K::zhipu, "/api/paas/v4", "/chat/completions", "sk-7", {{"Authorization", "Bearer sk-7"}}},
      {K::openRouter,
       "/api/v1",
       "/chat/completions",
       "sk-8",
       {{"Authorization", "Bearer sk-8"}, {"HTTP-Referer", AIServiceFactory::productPageURL}, {"X-Title", "Palvex"}}},
      {K::compatible, "/v1", "/chat/completions", "sk-9", {{"Authorization", "Bearer sk-9"}}},
      {K::ollama, "/v1", "/chat/completions", std::nullopt, {}},
      {K::lmStudio, "/v1", "/chat/completions", "lm-key", {{"Authorization", "Bearer lm-key"}}},
  };
  // Fails when a kind is added without a row here. It compares only the counts, so each kind must
  // be listed once.
  ASSERT_EQ(std::size(rows), kAllAIProviderKinds.size());
  for (const auto& row : rows) {
    const std::string raw(rawValue(row.kind));
    SCOPED_TRACE(raw);
    // Each kind has its own folder on the shared server, so a request built with another kind's
    // address misses this route. The compatible kind gives /compatible/v1/chat/completions.
    const std::string path = "/" + raw + row.basePath + row.endpoint;
    server.route(path, TestHTTPServer::Reply::ok(replyInShape(row.kind, "name for " + raw)));

    auto credentials = std::make_shared<InMemoryCredentialStore>();
    if (row.key) credentials->setString(row.key, AIServiceFactory::credentialAccount(row.kind));
    AppSettings settings;
    settings.aiProvider = row.kind;
    // The blank and the tab must be gone from the name in the body, or from the path in Gemini's
    // case. makeProvider strips them.
    settings.aiModel = " vision-model\t";
    settings.aiBaseURLs[raw] = server.url("/" + raw + row.basePath);
    const auto provider = AIServiceFactory(credentials, std::make_shared<CurlAIHTTPClient>()).makeProvider(settings);
    ASSERT_NE(provider, nullptr);

    // The server's list also holds the requests of the kinds before this one, so the check is that
    // exactly one was added.
    const std::size_t before = server.requests().size();
    EXPECT_EQ(provider->complete(request, {}).text, "name for " + raw);
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), before + 1);
    const auto& sent = requests.back();
    EXPECT_EQ(sent.method, "POST");
    EXPECT_EQ(sent.path, path);
    EXPECT_EQ(sent.header("Content-Type"), "application/json");
    for (const auto& [name, value] : row.headers) EXPECT_EQ(sent.header(name), value) << name;
    // A key must not also go out in another vendor's header. For claude this checks that
    // Authorization, x-goog-api-key, HTTP-Referer and X-Title are all missing.
    for (const char* name :
         {"Authorization", "x-api-key", "x-goog-api-key", "anthropic-version", "HTTP-Referer", "X-Title"}) {
      const bool listed =
          std::any_of(row.headers.begin(), row.headers.end(), [&](const auto& header) { return header.first == name; });
      if (!listed) {
        EXPECT_EQ(sent.header(name), std::nullopt) << name;
      }
    }
    EXPECT_EQ(parseJson(sent.body), expectedBody(row.kind, request, "vision-model"));
  }
}

// A key stored before keys were checked, holding a line break, never reaches
// the server as extra header lines: the request is refused before it is sent.
TEST(AIProviderWireTest, AKeyWithALineBreakIsNeverSent) {
  TestHTTPServer server;
  const AIRequest request{"Suggest names.", "One file.", {}, 64, 0};
  const struct {
    K kind;
    const char* basePath;
    const char* endpoint;
  } kinds[] = {
      {K::compatible, "/v1", "/chat/completions"},
      {K::openAI, "/v1", "/chat/completions"},
      {K::gemini, "/v1beta", "/models/vision-model:generateContent"},
      {K::claude, "/v1", "/messages"},
  };
  // Covers CR LF, LF alone, CR alone and a NUL. The last string needs its length, because
  // construction from a plain C string would stop at the NUL and leave the sound key sk-abc. The 9
  // characters are sk-abc, the NUL, the X and the literal's closing NUL.
  const std::string keys[] = {"sk-abc\r\nX-Injected: yes", "sk-abc\nX-Injected: yes", "sk-abc\rX-Injected: yes",
                              std::string("sk-abc\0X", 9)};
  for (const auto& row : kinds) {
    const std::string raw(rawValue(row.kind));
    const std::string path = "/" + raw + row.basePath + row.endpoint;
    // The route exists, so a request that did get out would be answered and would end in the
    // failure below, not in a connection error.
    server.route(path, TestHTTPServer::Reply::ok(replyInShape(row.kind, "a name")));
    for (const std::string& key : keys) {
      SCOPED_TRACE(raw + " " + ::testing::PrintToString(key));
      auto credentials = std::make_shared<InMemoryCredentialStore>();
      // Written straight into the store, because saveKey would refuse such a key.
      credentials->setString(key, AIServiceFactory::credentialAccount(row.kind));
      AppSettings settings;
      settings.aiProvider = row.kind;
      settings.aiModel = "vision-model";
      settings.aiBaseURLs[raw] = server.url("/" + raw + row.basePath);
      const auto provider = AIServiceFactory(credentials, std::make_shared<CurlAIHTTPClient>()).makeProvider(settings);
      // makeProvider checks only that the key is not empty, so a provider is expected here and the
      // refusal has to come from complete.
      ASSERT_NE(provider, nullptr);
      try {
        provider->complete(request, {});
        ADD_FAILURE() << "sent";
      } catch (const AIError& error) {
        // What is wrong is the key, not the connection.
        EXPECT_EQ(error, AIError::invalidKey());
        // The settings model puts an error's text into the connection status, so the text must not
        // repeat any of the key.
        EXPECT_EQ(std::string(error.what()).find("sk-abc"), std::string::npos);
      }
    }
  }
  // The sound key of the same kinds still goes through, so the server was there.
  EXPECT_TRUE(server.requests().empty());
  auto credentials = std::make_shared<InMemoryCredentialStore>();
  credentials->setString("sk-abc", AIServiceFactory::credentialAccount(K::compatible));
  AppSettings settings;
  settings.aiProvider = K::compatible;
  settings.aiModel = "vision-model";
  // The loop has already routed the chat path under this base, with "a name" as its reply.
  settings.aiBaseURLs["compatible"] = server.url("/compatible/v1");
  const auto provider = AIServiceFactory(credentials, std::make_shared<CurlAIHTTPClient>()).makeProvider(settings);
  EXPECT_EQ(provider->complete(request, {}).text, "a name");
  // This is the only request of the whole test: the sixteen attempts above, four keys for each of
  // four kinds, left none behind.
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0].header("X-Injected"), std::nullopt);
}

}  // namespace
}  // namespace palvex
