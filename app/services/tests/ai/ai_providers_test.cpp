// How each wire style reads its reply, against the test server: the reply
// shapes each accepts and the ones it refuses, and a missing key that sends
// nothing.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "palvex/services/ai/AIError.hpp"
#include "palvex/services/ai/ClaudeProvider.hpp"
#include "palvex/services/ai/CurlAIHTTPClient.hpp"
#include "palvex/services/ai/GeminiProvider.hpp"
#include "palvex/services/ai/OpenAICompatibleProvider.hpp"
#include "palvex/testing/TestHTTPServer.hpp"

namespace palvex {
namespace {

using testing::TestHTTPServer;

// Picks the provider class in provider() and the matching endpoint in path().
enum class Style { chat, gemini, claude };

// The test framework makes a new fixture for each test, so every test starts with its own server
// and an empty list of requests.
struct ProvidersTest : ::testing::Test {
  TestHTTPServer server;
  std::shared_ptr<const AIHTTPClient> client = std::make_shared<CurlAIHTTPClient>();

  // Builds a provider that talks to the test server. The default key is there because an empty one
  // ends in notConfigured before a request goes out.
  std::unique_ptr<AIProvider> provider(Style style, std::string key = "k") const {
    switch (style) {
      case Style::chat: {
        OpenAICompatibleProvider::Configuration c;
        c.displayName = "Chat";
        c.baseURL = server.url("/v1");
        c.apiKey = std::move(key);
        c.model = "m";
        return std::make_unique<OpenAICompatibleProvider>(c, client);
      }
      case Style::gemini:
        return std::make_unique<GeminiProvider>(std::move(key), "m", server.url("/v1beta"), client);
      case Style::claude:
        return std::make_unique<ClaudeProvider>(std::move(key), "m", server.url("/v1"), client);
    }
    // Reached only with a value outside the enum, as the switch returns for all three styles.
    return nullptr;
  }

  // The path a provider from provider() posts to. It repeats the base paths and the model "m" used
  // there, so both functions have to change together or the routes are no longer hit.
  static std::string path(Style style) {
    switch (style) {
      case Style::chat:
        return "/v1/chat/completions";
      case Style::gemini:
        return "/v1beta/models/m:generateContent";
      case Style::claude:
        return "/v1/messages";
    }
    return {};
  }
};

// The styles differ in what counts as text. Chat joins the parts that have a text and skips the
// others, and it takes an empty content as a reply. Gemini joins its parts too but refuses an
// empty result. Claude reads blocks of type "text" alone, so a text inside a "thinking" or
// "tool_use" block is left out.
TEST_F(ProvidersTest, EachStyleReadsItsReplyStrictly) {
  const struct {
    const char* name;
    Style style;
    std::string reply;
    std::optional<std::string> expected;  // none: invalidResponse
  } rows[] = {
      {"chat text", Style::chat, R"({"choices":[{"message":{"content":"a.txt"}}],"usage":{}})", "a.txt"},
      {"chat empty text is a reply", Style::chat, R"({"choices":[{"message":{"content":""}}]})", ""},
      {"chat parts joined", Style::chat,
       R"({"choices":[{"message":{"content":[{"type":"text","text":"a"},{"x":1},{"text":"b"}]}}]})", "ab"},
      {"chat parts without text", Style::chat, R"({"choices":[{"message":{"content":[{"type":"image"}]}}]})",
       std::nullopt},
      {"chat no choices", Style::chat, R"({"choices":[]})", std::nullopt},
      {"chat choices not a list", Style::chat, R"({"choices":{"message":{"content":"a"}}})", std::nullopt},
      {"chat null content", Style::chat, R"({"choices":[{"message":{"content":null}}]})", std::nullopt},
      {"chat content a number", Style::chat, R"({"choices":[{"message":{"content":5}}]})", std::nullopt},
      {"chat message a text", Style::chat, R"({"choices":[{"message":"a"}]})", std::nullopt},
      {"gemini parts joined", Style::gemini,
       R"({"candidates":[{"content":{"parts":[{"text":"a"},{"inline_data":{}},{"text":"b"}]}}]})", "ab"},
      {"gemini no content", Style::gemini, R"({"candidates":[{"finishReason":"SAFETY"}]})", std::nullopt},
      {"gemini empty text", Style::gemini, R"({"candidates":[{"content":{"parts":[{"text":""}]}}]})", std::nullopt},
      {"gemini parts not a list", Style::gemini, R"({"candidates":[{"content":{"parts":"a"}}]})", std::nullopt},
      {"gemini text a number", Style::gemini, R"({"candidates":[{"content":{"parts":[{"text":1}]}}]})", std::nullopt},
      {"claude only text blocks", Style::claude,
       R"({"content":[{"type":"thinking","text":"no"},{"type":"text","text":"a"},{"type":"text","text":"b"}]})", "ab"},
      {"claude other blocks only", Style::claude, R"({"content":[{"type":"tool_use","text":"no"}]})", std::nullopt},
      {"claude empty list", Style::claude, R"({"content":[]})", std::nullopt},
      {"claude content a text", Style::claude, R"({"content":"a"})", std::nullopt},
      {"not JSON", Style::claude, "<html>", std::nullopt},
      {"a JSON list", Style::gemini, "[]", std::nullopt},
      {"empty body", Style::chat, "", std::nullopt},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Rows of one style share a path, so each call has to take the place of the reply set for an
    // earlier row.
    server.route(path(row.style), TestHTTPServer::Reply::ok(row.reply));
    // Remains empty if complete() throws. A refused row is therefore checked twice: for
    // invalidResponse in the handler and for the missing text below it.
    std::optional<std::string> text;
    try {
      text = provider(row.style)->complete({}, {}).text;
    } catch (const AIError& error) {
      EXPECT_EQ(error, AIError::invalidResponse());
    }
    EXPECT_EQ(text, row.expected);
  }
}

TEST_F(ProvidersTest, AMissingKeySendsNothing) {
  for (const Style style : {Style::chat, Style::gemini, Style::claude}) {
    SCOPED_TRACE(static_cast<int>(style));
    // The inner handler checks which error it is, and the outer macro checks that there was one at
    // all.
    EXPECT_THROW(
        {
          try {
            provider(style, "")->complete({}, {});
          } catch (const AIError& error) {
            EXPECT_EQ(error, AIError::notConfigured());
            // Without this the macro would see a block that ends normally and report a missing
            // exception.
            throw;
          }
        },
        AIError);
  }
  // Looked at after all three styles, so a request from any of them fails the test.
  EXPECT_TRUE(server.requests().empty());
}

// With requiresAPIKey off, the empty key that stops the other providers is accepted. The request
// goes out, and the header is left out altogether rather than sent with an empty value.
TEST_F(ProvidersTest, ALocalServerWithoutAKeyGetsNoAuthorization) {
  OpenAICompatibleProvider::Configuration c;
  c.baseURL = server.url("/v1");
  c.model = "m";
  c.requiresAPIKey = false;
  server.route("/v1/chat/completions", TestHTTPServer::Reply::ok(R"({"choices":[{"message":{"content":"a"}}]})"));
  EXPECT_EQ(OpenAICompatibleProvider(c, client).complete({}, {}).text, "a");
  // An ASSERT, since the next line reads the first request and must not run on an empty list.
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0].header("Authorization"), std::nullopt);
}

TEST_F(ProvidersTest, TheGeminiModelIsEscapedIntoOneSegment) {
  // The slashes, the ".." and the space would change the path if they went in as they are.
  const GeminiProvider gemini("k", "tuned/../x y", server.url("/v1beta"), client);
  // The reply is set for the escaped path alone. Getting "a" back shows that the whole name
  // arrived as one segment, with ":generateContent" directly behind it.
  server.route("/v1beta/models/tuned%2f..%2fx%20y:generateContent",
               TestHTTPServer::Reply::ok(R"({"candidates":[{"content":{"parts":[{"text":"a"}]}}]})"));
  EXPECT_EQ(gemini.complete({}, {}).text, "a");
}

}  // namespace
}  // namespace palvex
