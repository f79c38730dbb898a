// The pieces every provider shares: error texts, the status check, reading the
// reply, building the POST, and what the rename window makes of each error.

#include <gtest/gtest.h>

#include <exception>
#include <optional>
#include <string>

#include "palvex/core/l10n/L10n.hpp"
#include "palvex/services/ai/AIError.hpp"
#include "palvex/services/ai/AIHTTP.hpp"
#include "palvex/services/ai/SmartRenameError.hpp"
#include "palvex/services/ai/UserFacingError.hpp"

namespace palvex {
namespace {

// Pins the user-visible text and the numeric code of the errors. The code is not written in the
// rows: it follows from their order, so moving a row breaks the test.
TEST(AIErrorTest, EachCaseHasItsFixedSentence) {
  const struct {
    AIError error;
    const char* text;
  } rows[] = {
      {AIError::network("Connection refused"), "Network error: Connection refused"},
      {AIError::server(500, "Boom"), "The service returned an error (500): Boom"},
      {AIError::notConfigured(), "The smart service isn't configured."},
      {AIError::unauthorized(), "The API key was rejected."},
      {AIError::rateLimited(), "The service is rate limiting requests. Try again in a moment."},
      {AIError::invalidResponse(), "The service returned an unexpected response."},
      {AIError::timeout(), "The service did not respond in time."},
  };
  // Raised before each comparison, so the first row, network, expects 1 and the last, timeout,
  // expects 7.
  std::int64_t code = 0;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_STREQ(row.error.what(), row.text);
    EXPECT_EQ(row.error.errorCode(), ++code);
  }
}

// Fills in just the two fields that the status check is tested on; the rest of the response keeps
// its defaults.
HTTPResponse reply(int status, std::string body) {
  HTTPResponse response;
  response.head.status = status;
  response.body = std::move(body);
  return response;
}

// Statuses 200 and 299 pass without a look at the body. 401, 403 and 429 have cases of their own
// that ignore the body, and the other statuses tried become server errors. Their text is the
// message inside "error" if there is one, then the top-level message, then the raw body.
TEST(AIHTTPTest, TheStatusDecidesAndErrorBodiesBecomeShortPlainText) {
  // The 6 bytes of "<html>" and 193 letters make 199, so a cut at 200 bytes keeps the first half
  // of the é. That half is replaced by U+FFFD, which takes three bytes, so the expected text is
  // 202 bytes long.
  const std::string html = "<html>" + std::string(193, 'x') + "\xC3\xA9" + "</html>";  // é spans bytes 199-200
  // Longer than the 200-byte limit, to show that a message taken out of JSON is shortened just
  // like a raw body.
  const std::string longMessage(300, 'm');
  const struct {
    const char* name;
    int status;
    std::string body;
    std::optional<AIError> expected;
  } rows[] = {
      {"200 passes", 200, "{}", std::nullopt},
      {"299 passes", 299, "", std::nullopt},
      {"401 whatever the body", 401, R"({"error":{"message":"bad key"}})", AIError::unauthorized()},
      {"403", 403, "", AIError::unauthorized()},
      {"429", 429, R"({"message":"slow down"})", AIError::rateLimited()},
      {"message inside error", 500, R"({"error":{"message":"M"},"message":"top"})", AIError::server(500, "M")},
      {"top-level message", 400, R"({"message":"top"})", AIError::server(400, "top")},
      {"error is a text: the raw body", 400, R"({"error":"text"})", AIError::server(400, R"({"error":"text"})")},
      {"message not a text", 400, R"({"message":5})", AIError::server(400, R"({"message":5})")},
      {"not an object", 500, "[1]", AIError::server(500, "[1]")},
      {"empty body", 503, "", AIError::server(503, "")},
      {"cut inside a character", 502, html, AIError::server(502, html.substr(0, 199) + "\xEF\xBF\xBD")},
      {"a JSON message is cut too", 500, R"({"message":")" + longMessage + R"("})",
       AIError::server(500, std::string(200, 'm'))},
      {"a redirect is a server error", 301, "moved", AIError::server(301, "moved")},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Stays empty when check() returns normally, so the one comparison below catches a missing
    // error, an unexpected one and a wrong one.
    std::optional<AIError> thrown;
    try {
      AIHTTP::check(reply(row.status, row.body));
    } catch (const AIError& error) {
      thrown = error;
    }
    EXPECT_EQ(thrown, row.expected);
  }
}

TEST(AIHTTPTest, OnlyAJSONObjectIsAReply) {
  // A default-made Json is null, so this reaches through object, list and object to the inner
  // null.
  EXPECT_EQ(AIHTTP::json(R"({"a":[1,{"b":null}]})")["a"][1]["b"], Json());
  // "null", the list and the quoted text are valid JSON but not objects. The text after the
  // closing brace shows that the whole body has to parse, not just its start.
  for (const char* body : {"", "[]", "\"text\"", "{", "{\"a\":1} trailing", "null"}) {
    SCOPED_TRACE(body);
    EXPECT_THROW(AIHTTP::json(body), AIError);
  }
}

TEST(AIHTTPTest, ThePostCarriesCompactJSONAndGivenHeadersReplaceTheirNamesakes) {
  // The byte FF is not valid UTF-8, and the library's plain dump() would throw on it. The request
  // has to be built all the same, with U+FFFD in place of the byte. The keys come out sorted, so
  // "n" stands before "text".
  const Json body = {{"text", std::string("bad \xFF byte")}, {"n", 1}};
  const HTTPRequest plain = AIHTTP::request("https://example.org/v1", {{"X-One", "1"}}, body);
  EXPECT_EQ(plain.method, HTTPRequest::Method::post);
  EXPECT_EQ(plain.url, "https://example.org/v1");
  EXPECT_EQ(plain.headers, (HTTPHeaders{{"Content-Type", "application/json"}, {"X-One", "1"}}));
  EXPECT_EQ(plain.body, "{\"n\":1,\"text\":\"bad \xEF\xBF\xBD byte\"}");

  // Header names are matched without regard to case: the given "content-type" replaces the default
  // value instead of adding a second header.
  const HTTPRequest typed = AIHTTP::request("https://example.org/v1", {{"content-type", "text/plain"}}, body);
  EXPECT_EQ(typed.headers, (HTTPHeaders{{"Content-Type", "text/plain"}}));
}

// Compares the built body with the library's own dump(), byte for byte, so any other way of
// writing it has to agree on escapes, number formats, key order and empty containers. The long
// string covers a large value that needs no escaping.
TEST(AIHTTPTest, TheBodyIsWhatTheJSONLibraryWouldWrite) {
  const Json body = {
      {"plain", std::string(100000, 'A') + "+/="},
      {"escaped", "quote \" backslash \\ tab \t newline \n del \x7F"},
      {"unicode", "caf\xC3\xA9 \xF0\x9F\x8D\x95"},
      {"numbers", Json::array({0, -3, 16, 0.25, 1e300, 0.1})},
      {"flags", Json::array({true, false, nullptr})},
      {"nested", {{"z", Json::array()}, {"a", Json::object()}, {"m", {{"k", "v"}}}}},
  };
  // The text above has to be valid UTF-8, because dump() throws on anything else.
  EXPECT_EQ(AIHTTP::request("https://example.org", {}, body).body, body.dump());
}

// Network errors and time-outs share one case here, serviceUnreachable. Server, rate limit and
// invalid response errors keep their own sentence inside serviceFailed.
TEST(UserFacingErrorTest, AIErrorsBecomeTheRenameWindowsErrorsAndOthersPassUnchanged) {
  L10n::ScopedTestMode keys;
  const struct {
    const char* name;
    std::exception_ptr error;
    std::optional<SmartRenameError> expected;  // none: the same error back
  } rows[] = {
      {"notConfigured", std::make_exception_ptr(AIError::notConfigured()), SmartRenameError::notConfigured()},
      {"unauthorized", std::make_exception_ptr(AIError::unauthorized()), SmartRenameError::unauthorized()},
      {"network", std::make_exception_ptr(AIError::network("x")), SmartRenameError::serviceUnreachable()},
      {"timeout", std::make_exception_ptr(AIError::timeout()), SmartRenameError::serviceUnreachable()},
      {"server", std::make_exception_ptr(AIError::server(500, "M")),
       SmartRenameError::serviceFailed("The service returned an error (500): M")},
      {"rateLimited", std::make_exception_ptr(AIError::rateLimited()),
       SmartRenameError::serviceFailed(AIError::rateLimited().what())},
      {"invalidResponse", std::make_exception_ptr(AIError::invalidResponse()),
       SmartRenameError::serviceFailed(AIError::invalidResponse().what())},
      {"other", std::make_exception_ptr(SmartRenameError::countMismatch()), std::nullopt},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const std::exception_ptr mapped = userFacing(row.error);
    if (!row.expected) {
      // Two exception pointers are equal when they refer to the same exception object, so a copy
      // with the same content would fail here.
      EXPECT_EQ(mapped, row.error);
      continue;
    }
    try {
      // An exception pointer can be inspected only by throwing it again. The catch-all turns a
      // wrong type into a failure of this row, and the remaining rows still run.
      std::rethrow_exception(mapped);
    } catch (const SmartRenameError& error) {
      EXPECT_EQ(error, *row.expected);
    } catch (...) {
      ADD_FAILURE() << "not a SmartRenameError";
    }
  }
}

}  // namespace
}  // namespace palvex
