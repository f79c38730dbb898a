// A provider over the real libcurl client against a misbehaving server: each
// failure lands in its AIError case, nothing is retried or followed, time-outs
// (shortened here) end stalled transfers, a huge reply is refused without
// being held, a stop ends the transfer, and the key shows up in no error text
// and no log line.

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "palvex/core/l10n/L10n.hpp"
#include "palvex/services/ai/AIError.hpp"
#include "palvex/services/ai/CurlAIHTTPClient.hpp"
#include "palvex/services/ai/OpenAICompatibleProvider.hpp"
#include "palvex/services/ai/SmartRenameError.hpp"
#include "palvex/services/ai/UserFacingError.hpp"
#include "palvex/support/Cancellation.hpp"
#include "palvex/support/Log.hpp"
#include "palvex/testing/TestHTTPServer.hpp"

namespace palvex {
namespace {

using namespace std::chrono_literals;
using testing::TestHTTPServer;

// An unmistakable text, so that finding it in an error or a log line can only mean that the key
// got there.
constexpr const char* kKey = "sk-SECRET-4242-do-not-show";
// What a provider with a base ending in "/v1" posts to; the routes below are set on it.
constexpr const char* kPath = "/v1/chat/completions";

// The highest memory use of the process so far, which Linux gives in KiB. It does not fall when
// memory is released, so the difference between two readings shows how much the peak has grown.
long peakResidentKiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// Gives each test its own server and log capture, and providers with limits small enough to be
// reached within a test.
struct TransportTest : ::testing::Test {
  TestHTTPServer server;
  LogCapture log;

  OpenAICompatibleProvider provider(const std::string& base) const {
    OpenAICompatibleProvider::Configuration c;
    c.displayName = "Chat";
    c.baseURL = base;
    c.apiKey = kKey;
    c.model = "m";
    // The cap is 8 MiB, or 8,388,608 bytes, far below the 100,000,000 bytes of the generated
    // replies. The idle limit is for a server that goes quiet, and the total limit is for one that
    // keeps sending small pieces without an end.
    return OpenAICompatibleProvider(c, std::make_shared<CurlAIHTTPClient>(CurlAIHTTPClient::Limits{
                                           .maximumReplySize = std::uint64_t{8} << 20,
                                           .idleTimeout = 1s,
                                           .totalTimeout = 2s,
                                       }));
  }

  // Call it after the requests of a test, as it looks at the messages captured up to then.
  void expectNoKeyLogged() {
    for (const auto& message : log.messages()) EXPECT_EQ(message.find(kKey), std::string::npos) << message;
  }
};

// Each row sets one kind of failure on the same path and makes one call. The text of a network
// error comes from the transport and can vary, so those rows compare the case alone.
TEST_F(TransportTest, EveryFailureHasItsCaseAndNeverShowsTheKey) {
  // The euro sign takes bytes 199 to 201, counted from zero. A cut at 200 bytes keeps its first
  // byte, which becomes U+FFFD, and the tail is gone.
  const std::string cut = std::string(199, 'x') + "\xE2\x82\xAC" + "tail";  // € starts at byte 199
  std::uint16_t closedPort = 0;
  {
    // Lends a port number that was in use a moment ago. The block ends before the rows run, so
    // nothing should be listening there when the request is made.
    TestHTTPServer gone;
    closedPort = gone.port();
  }
  const struct {
    const char* name;
    TestHTTPServer::Reply reply;
    std::optional<AIError> expected;  // none: only the case is compared
    AIError::Case errorCase;
    // Empty stands for the fixture's server; the closed-port row puts its own address here.
    std::string base = {};
  } rows[] = {
      {"401", TestHTTPServer::Reply::withStatus(401, R"({"error":{"message":"bad"}})"), AIError::unauthorized(),
       AIError::Case::unauthorized},
      {"403", TestHTTPServer::Reply::withStatus(403), AIError::unauthorized(), AIError::Case::unauthorized},
      {"429", TestHTTPServer::Reply::withStatus(429).withHeader("Retry-After", "30"), AIError::rateLimited(),
       AIError::Case::rateLimited},
      {"500", TestHTTPServer::Reply::withStatus(500, R"({"error":{"message":"overloaded"}})"),
       AIError::server(500, "overloaded"), AIError::Case::server},
      {"502 cut mid-character", TestHTTPServer::Reply::withStatus(502, cut),
       AIError::server(502, std::string(199, 'x') + "\xEF\xBF\xBD"), AIError::Case::server},
      {"malformed JSON", TestHTTPServer::Reply::ok(R"({"choices":[)"), AIError::invalidResponse(),
       AIError::Case::invalidResponse},
      {"closed port", TestHTTPServer::Reply::ok("{}"), std::nullopt, AIError::Case::network,
       "http://127.0.0.1:" + std::to_string(closedPort) + "/v1"},
      {"connection closed", TestHTTPServer::Reply::closingConnection(), std::nullopt, AIError::Case::network},
      {"silent server", TestHTTPServer::Reply::silent(), AIError::timeout(), AIError::Case::timeout},
      {"endless trickle", TestHTTPServer::Reply::ok("{").tricklingEndlessly(100ms), AIError::timeout(),
       AIError::Case::timeout},
      {"100 MB announced", TestHTTPServer::Reply::generated(100'000'000), AIError::invalidResponse(),
       AIError::Case::invalidResponse},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // The list of requests grows over all rows, so each row compares with the count just before
    // its own call.
    const std::size_t before = server.requests().size();
    server.route(kPath, row.reply);
    try {
      provider(row.base.empty() ? server.url("/v1") : row.base).complete({"system", "user", {}, 16, 0}, {});
      ADD_FAILURE() << "no error";
    } catch (const AIError& error) {
      EXPECT_EQ(error.errorCase(), row.errorCase) << error.what();
      if (row.expected) {
        EXPECT_EQ(error, *row.expected);
      }
      EXPECT_EQ(std::string(error.what()).find(kKey), std::string::npos) << error.what();
    }
    // Sent once, never again.
    if (row.base.empty()) {
      // Skipped for the closed port, whose request goes to another address and does not show up in
      // this server's list.
      EXPECT_EQ(server.requests().size(), before + 1);
    }
  }
  expectNoKeyLogged();
}

// These keys hold line breaks or other control characters. A line break inside a header value
// would end the header and start a new one, as the "X-Injected" key tries to do.
TEST_F(TransportTest, AKeyThatCannotGoIntoAHeaderIsSaidToBeInvalidAndNothingIsSent) {
  // A good reply is waiting, so a key that got through would end in the "no error" failure and not
  // in some other error.
  server.route(kPath, TestHTTPServer::Reply::ok(R"({"choices":[{"message":{"content":"a"}}]})"));
  // The length 7 is needed because a plain literal would end at the zero byte. The literal with
  // \x01 is split because a, b and c are hex digits and would be read as part of the escape.
  for (const std::string& key : std::vector<std::string>{"sk-abc\n", "sk-abc\r\nX-Injected: 1",
                                                        std::string("sk-\0abc", 7), "sk-\x01" "abc", "sk-\x7f"}) {
    SCOPED_TRACE(key.size());
    OpenAICompatibleProvider::Configuration c;
    c.displayName = "Chat";
    c.baseURL = server.url("/v1");
    c.apiKey = key;
    c.model = "m";
    const OpenAICompatibleProvider withKey(c, std::make_shared<CurlAIHTTPClient>());
    try {
      withKey.complete({"system", "user", {}, 16, 0}, {});
      ADD_FAILURE() << "no error";
    } catch (const AIError& error) {
      EXPECT_EQ(error, AIError::invalidKey());
      // The user reads that the key is what is wrong, not the connection.
      const auto shown = userFacing(std::current_exception());
      // Follows the error one step further, to the form the rename window shows, by throwing the
      // mapped exception again.
      try {
        std::rethrow_exception(shown);
      } catch (const SmartRenameError& renameError) {
        EXPECT_EQ(renameError.errorCase(), SmartRenameError::Case::invalidKey);
        EXPECT_STREQ(renameError.what(), L10n::string("rename.smart.error.invalidKey").c_str());
        // The comparison above would also hold if the lookup gave back a bare key on both sides;
        // this one makes sure there is a real sentence.
        EXPECT_NE(std::string(renameError.what()).find("API key is not valid"), std::string::npos);
      }
    }
  }
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(TransportTest, ARedirectIsAnErrorAndItsTargetGetsNothing) {
  server.redirect(kPath, server.url("/elsewhere/chat/completions"), 301);
  // The target would answer with a valid reply, so a client that followed the redirect would
  // return a text and run into the failure below.
  server.route("/elsewhere/chat/completions",
               TestHTTPServer::Reply::ok(R"({"choices":[{"message":{"content":"a"}}]})"));
  try {
    provider(server.url("/v1")).complete({}, {});
    ADD_FAILURE() << "no error";
  } catch (const AIError& error) {
    EXPECT_EQ(error.errorCase(), AIError::Case::server);
    EXPECT_EQ(error.status(), 301);
  }
  // One request on the original path: neither the prompt nor the key went on to the target.
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0].path, kPath);
}

TEST_F(TransportTest, AHugeReplyWithoutALengthIsCutOffAtTheCapWithoutBeingHeld) {
  // With no length announced, the size cannot be refused up front, so the cap has to work on the
  // bytes as they arrive.
  server.route(kPath, TestHTTPServer::Reply::generated(100'000'000).withoutLength());
  // Read before the call as a baseline. The whole reply is about 95 MiB, so holding it would go
  // well past the 40 MiB of growth allowed at the end.
  const long before = peakResidentKiB();
  try {
    provider(server.url("/v1")).complete({}, {});
    ADD_FAILURE() << "no error";
  } catch (const AIError& error) {
    EXPECT_EQ(error, AIError::invalidResponse());
  }
  // Under AddressSanitizer too: it grows by about 19 MiB there.
  EXPECT_LT(peakResidentKiB() - before, 40 * 1024);
}

TEST_F(TransportTest, AStopEndsTheTransferAtOnce) {
  // Sends 10 of the 1000 bytes and then stalls, which leaves the transfer open when the stop
  // comes.
  server.route(kPath, TestHTTPServer::Reply::ok(std::string(1000, ' ')).stallingAfter(10));
  std::stop_source stop;
  // Waits until the server has the request, so the stop falls into a running transfer and not
  // before it. The thread is declared after the stop source and joins when it is destroyed, so the
  // reference it holds stays valid.
  std::jthread stopper([&] {
    server.waitForRequests(1);
    stop.request_stop();
  });
  const auto slow = provider(server.url("/v1"));
  // The type tells a stop from a time-out: if the stop were ignored, the one-second idle limit
  // would end the call with an AIError, and this check would fail.
  EXPECT_THROW(slow.complete({}, stop.get_token()), CancellationError);
}

}  // namespace
}  // namespace palvex
