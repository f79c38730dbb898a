/*
 * Runs HTTPClient against small local servers that can delay, stall, redirect or hide the length
 * of a reply. Tests build a request with get, pass it to stream or send, and compare what arrives
 * with what the server recorded. They cover how bodies are cut into blocks, which requests are
 * refused unsent, size and time limits, stopping, redirects and the proxy. Failures are told apart
 * by HTTPError's kind, while a stop token ends a transfer with CancellationError.
 */
#include "palvex/platform/HTTPClient.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "palvex/support/Cancellation.hpp"
#include "palvex/testing/TestEnvironment.hpp"
#include "palvex/testing/TestHTTPServer.hpp"

namespace palvex {
namespace {

using namespace std::chrono_literals;
using palvex::testing::TestHTTPServer;
using Reply = TestHTTPServer::Reply;

// A plain request whose limits are wide enough not to interfere: the cap is 1,048,576 bytes, and
// the largest body served here is 200,000. Tests of a limit lower it afterwards.
HTTPRequest get(const std::string& url) {
  HTTPRequest request;
  request.url = url;
  request.maximumReplySize = 1 << 20;
  request.idleTimeout = 10s;
  request.totalTimeout = 20s;
  return request;
}

// Repeats the alphabet, so index 26 is 'a' again. As 26 does not divide 65536, the second block
// starts with 'q' rather than 'a', and swapped or repeated full blocks would change the text.
std::string pattern(std::size_t size) {
  std::string text(size, '\0');
  for (std::size_t i = 0; i < size; ++i) text[i] = static_cast<char>('a' + i % 26);
  return text;
}

// What a streamed request handed to its caller, in order.
struct Streamed {
  std::optional<HTTPResponseHead> head;
  // Stays true when no block comes at all, so a test must check head as well.
  bool headBeforeBody = true;
  std::vector<std::size_t> blockSizes;
  std::string body;
};

// Collects a whole streamed reply. If the transfer fails, the exception passes through and the
// part received so far is lost, so tests of failures use their own callbacks or look only at the
// error.
Streamed streamAll(const HTTPRequest& request, std::stop_token stop = {}) {
  Streamed result;
  HTTPClient::stream(
      request, stop, [&](const HTTPResponseHead& head) { result.head = head; },
      [&](std::span<const std::byte> block) {
        if (!result.head) result.headBeforeBody = false;
        result.blockSizes.push_back(block.size());
        // The bytes are copied during the call, so the result does not depend on the block's
        // memory afterwards.
        result.body.append(reinterpret_cast<const char*>(block.data()), block.size());
        return true;
      });
  return result;
}

// Turns the expected exception into a value that can be compared. An exception of another type
// passes through and fails the test.
HTTPError::Kind errorKind(const std::function<void()>& call) {
  try {
    call();
  } catch (const HTTPError& error) {
    return error.kind();
  }
  // A kind has to be returned even when nothing was thrown, and it could equal the expected one;
  // this recorded failure is what keeps such a test from passing.
  ADD_FAILURE() << "no HTTPError";
  return HTTPError::Kind::network;
}

// A block is filled to 65536 bytes before it is handed on, and only the last may be shorter: 70000
// bytes give 65536 and 4464. The trickled reply shows that blocks don't follow the network's
// pieces, as 40 bytes sent 7 at a time arrive as one block. An empty body gives no block, and a
// 404 is an answer like any other, with its body streamed.
TEST(HTTPClientTest, StreamsStatusLengthAndBodyInBlocks) {
  TestHTTPServer server;
  const struct {
    const char* name;
    TestHTTPServer::Reply reply;
    std::optional<std::uint64_t> length;
    std::vector<std::size_t> blocks;
  } cases[] = {
      {"short", Reply::ok("hello"), 5, {5}},
      {"no length", Reply::ok(pattern(70000)).withoutLength(), std::nullopt, {65536, 70000 - 65536}},
      {"exactly one block", Reply::ok(pattern(65536)), 65536, {65536}},
      {"two blocks and a byte", Reply::ok(pattern(2 * 65536 + 1)), 2 * 65536 + 1, {65536, 65536, 1}},
      {"empty", Reply::withStatus(204), 0, {}},
      {"not found", Reply::withStatus(404, "missing"), 7, {7}},
      {"trickled", Reply::ok(pattern(40)).trickling(1ms, 7), 40, {40}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server.route("/file", c.reply);
    const Streamed got = streamAll(get(server.url("/file")));
    ASSERT_TRUE(got.head);
    EXPECT_EQ(got.head->status, c.reply.status);
    EXPECT_EQ(got.head->expectedLength, c.length);
    EXPECT_TRUE(got.headBeforeBody);
    EXPECT_EQ(got.blockSizes, c.blocks);
    EXPECT_EQ(got.body, c.reply.body);
  }
}

TEST(HTTPClientTest, SendReturnsStatusHeadersAndBody) {
  TestHTTPServer server;
  server.route("/data", Reply::withStatus(404, "nothing here").withHeader("X-Reason", "gone away"));
  const HTTPResponse response = HTTPClient::send(get(server.url("/data")), {});
  EXPECT_EQ(response.head.status, 404);
  // The name is asked for in another case than the server sent, since header names ignore case.
  EXPECT_EQ(response.head.header("x-reason"), "gone away");
  EXPECT_EQ(response.body, "nothing here");
}

TEST(HTTPClientTest, PostSendsHeadersAndBody) {
  TestHTTPServer server;
  // The query belongs to the route, so the reply is found only if it is sent along with the path.
  server.route("/api?x=1", Reply::ok("{}"));
  HTTPRequest request = get(server.url("/api?x=1"));
  request.method = HTTPRequest::Method::post;
  request.headers = {{"Content-Type", "application/json"}, {"x-api-key", "secret"}};
  request.body = R"({"prompt":"hi"})";
  EXPECT_EQ(HTTPClient::send(request, {}).body, "{}");

  const auto seen = server.requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "POST");
  EXPECT_EQ(seen[0].path, "/api?x=1");
  EXPECT_EQ(seen[0].header("content-type"), "application/json");
  EXPECT_EQ(seen[0].header("X-API-Key"), "secret");
  EXPECT_EQ(seen[0].body, request.body);
}

TEST(HTTPClientTest, RefusesOtherSchemesBeforeConnecting) {
  TestHTTPServer server;
  const std::string port = std::to_string(server.port());
  // The last two have no scheme and must not be taken for http. For the one with the live port,
  // such a guess would reach the server and show up in its requests.
  for (const std::string& url : std::vector<std::string>{"file:///etc/passwd", "ftp://127.0.0.1:" + port + "/file", "gopher://127.0.0.1:" + port,
                                "127.0.0.1:" + port + "/file", "not a url"}) {
    SCOPED_TRACE(url);
    EXPECT_EQ(errorKind([&] { streamAll(get(url)); }), HTTPError::Kind::refusedScheme);
  }
  EXPECT_TRUE(server.requests().empty());
}

// A line break in a header name or value would end the header and start
// another; a NUL would cut it short; no other control character but the tab
// belongs in one. Such a request is refused unsent.
TEST(HTTPClientTest, RefusesHeadersWithLineBreaksBeforeConnecting) {
  TestHTTPServer server;
  server.route("/api", Reply::ok("{}"));
  // Each row spoils one thing: a value, a name, an empty name, or the second header after a good
  // first one, so checking just the first header would not be enough.
  const HTTPHeaders rows[] = {
      {{"Authorization", "Bearer sk-abc\r\nX-Injected: yes"}},
      {{"x-api-key", "sk-abc\nX-Injected: yes"}},
      {{"x-goog-api-key", "sk-abc\rX-Injected: yes"}},
      {{"x-api-key", std::string("sk-abc\0X-Injected: yes", 23)}},
      {{"X-Title\r\nX-Injected: yes", "Palvex"}},
      {{"X-Title\n", "Palvex"}},
      {{"", "value"}},
      {{"Content-Type", "application/json"}, {"X-Second", "two\r\n\r\nGET / HTTP/1.1"}},
      // No other control character may stand in a header either.
      {{"x-api-key", "sk-abc\x01"}},
      {{"x-api-key", "sk-abc\x1b[0m"}},
      {{"x-api-key", "sk-abc\x7f"}},
      {{"X-\x0bTitle", "Palvex"}},
  };
  for (const HTTPHeaders& headers : rows) {
    SCOPED_TRACE(::testing::PrintToString(headers));
    HTTPRequest request = get(server.url("/api"));
    request.method = HTTPRequest::Method::post;
    request.headers = headers;
    // Written out instead of using errorKind because the message is examined too.
    try {
      HTTPClient::send(request, {});
      ADD_FAILURE() << "sent";
    } catch (const HTTPError& error) {
      EXPECT_EQ(error.kind(), HTTPError::Kind::refusedHeader);
      // The refused value may be a key, so the error's text must not repeat it.
      EXPECT_EQ(std::string(error.what()).find("sk-abc"), std::string::npos);
    }
  }
  EXPECT_TRUE(server.requests().empty());
  // A tab is whitespace a header may hold.
  HTTPRequest tab = get(server.url("/api"));
  tab.headers = {{"X-Title", "Pal\tvex"}};
  EXPECT_EQ(HTTPClient::send(tab, {}).head.status, 200);
}

// The cap works at two points. An announced length of 5000 is over 4096 and fails before the head
// is passed on. Without a length the head arrives first, and the transfer fails once the body
// outgrows the cap.
TEST(HTTPClientTest, RefusesRepliesLargerThanTheCap) {
  TestHTTPServer server;
  server.route("/announced", Reply::ok(pattern(5000)));
  server.route("/unannounced", Reply::ok(pattern(200000)).withoutLength());
  for (const char* path : {"/announced", "/unannounced"}) {
    SCOPED_TRACE(path);
    HTTPRequest request = get(server.url(path));
    request.maximumReplySize = 4096;
    std::size_t received = 0;
    bool announced = false;
    EXPECT_EQ(errorKind([&] {
                HTTPClient::stream(
                    request, {}, [&](const HTTPResponseHead&) { announced = true; },
                    [&](std::span<const std::byte> block) {
                      received += block.size();
                      return true;
                    });
              }),
              HTTPError::Kind::tooLarge);
    // A length over the cap is refused before the head reaches the caller.
    EXPECT_EQ(announced, std::string(path) == "/unannounced");
    // Bytes beyond the cap must not reach the caller, even though the server sends far more than
    // that.
    EXPECT_LE(received, 4096u);
  }
}

// Each case sets the limit under test to a fraction of a second and the other to several seconds,
// so only one can fire. A stalled reply runs into the idle limit, before or after its first bytes.
// The trickled one keeps sending and so never looks idle; only the total of 200 ms ends it.
TEST(HTTPClientTest, TimesOutWhenTheServerStallsOrTakesTooLong) {
  TestHTTPServer server;
  server.route("/stall", Reply::ok(pattern(1000)).stallingAfter(0));
  server.route("/stall-midway", Reply::ok(pattern(1000)).stallingAfter(10));
  server.route("/trickle", Reply::ok(pattern(1000)).trickling(20ms));
  const struct {
    const char* path;
    std::chrono::milliseconds idle;
    std::chrono::milliseconds total;
  } cases[] = {{"/stall", 150ms, 10s}, {"/stall-midway", 150ms, 10s}, {"/trickle", 5s, 200ms}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    HTTPRequest request = get(server.url(c.path));
    request.idleTimeout = c.idle;
    request.totalTimeout = c.total;
    EXPECT_EQ(errorKind([&] { HTTPClient::send(request, {}); }), HTTPError::Kind::timedOut);
  }
}

TEST(HTTPClientTest, StopsMidDownload) {
  TestHTTPServer server;
  // One block, then nothing: the transfer cannot finish before the stop.
  server.route("/big", Reply::ok(pattern(3 * 65536)).stallingAfter(65536));
  std::stop_source source;
  int blocks = 0;
  // The head callback is left empty, which stream accepts from callers that only want the body.
  EXPECT_THROW(HTTPClient::stream(get(server.url("/big")), source.get_token(), {},
                                  [&](std::span<const std::byte>) {
                                    ++blocks;
                                    source.request_stop();
                                    // Asks for more, so it is the token alone that ends the
                                    // transfer.
                                    return true;
                                  }),
               CancellationError);
  EXPECT_EQ(blocks, 1);

  // A receiver that wants no more ends the transfer too.
  blocks = 0;
  // Here the receiver returns false and no token is involved, which is reported as an HTTPError of
  // kind cancelled, not as a CancellationError.
  EXPECT_EQ(errorKind([&] {
              HTTPClient::stream(get(server.url("/big")), {}, {}, [&](std::span<const std::byte>) {
                ++blocks;
                return false;
              });
            }),
            HTTPError::Kind::cancelled);
  EXPECT_EQ(blocks, 1);

  source = std::stop_source();
  // The stop comes before the call, which must still throw rather than return a reply.
  source.request_stop();
  EXPECT_THROW(HTTPClient::send(get(server.url("/big")), source.get_token()), CancellationError);
}

// After a 303 the POST is repeated as a GET without its body, whereas 307 and 308 repeat the
// method and the body. The Authorization header goes along each time because the target is the
// same server.
TEST(HTTPClientTest, FollowsRedirectsOnTheSameServer) {
  const struct {
    const char* name;
    int status;
    HTTPRequest::Method method;
    const char* location;
    const char* methodSeen;
    const char* bodySeen;
  } cases[] = {
      {"302 relative, key header kept", 302, HTTPRequest::Method::get, "/new", "GET", ""},
      {"301 absolute", 301, HTTPRequest::Method::get, nullptr, "GET", ""},
      {"303 after POST becomes GET", 303, HTTPRequest::Method::post, "/new", "GET", ""},
      {"307 keeps the POST", 307, HTTPRequest::Method::post, "/new", "POST", "payload"},
      {"308 keeps the POST", 308, HTTPRequest::Method::post, "/new", "POST", "payload"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new server for each case keeps its record to exactly two requests, the redirected one and
    // its successor.
    TestHTTPServer local;
    local.route("/new", Reply::ok("moved here"));
    // A null location stands for the absolute address, which can't be written in the table because
    // the server's port is known only once it runs.
    local.redirect("/old", c.location ? c.location : local.url("/new"), c.status);
    HTTPRequest request = get(local.url("/old"));
    request.method = c.method;
    request.headers = {{"Authorization", "Bearer token"}};
    if (c.method == HTTPRequest::Method::post) request.body = "payload";
    const HTTPResponse response = HTTPClient::send(request, {});
    EXPECT_EQ(response.head.status, 200);
    EXPECT_EQ(response.body, "moved here");
    const auto seen = local.requests();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1].path, "/new");
    EXPECT_EQ(seen[1].method, c.methodSeen);
    EXPECT_EQ(seen[1].body, c.bodySeen);
    EXPECT_EQ(seen[1].header("authorization"), "Bearer token");
  }
}

// A request carrying a credential header is not sent on to another server, and the caller gets the
// 302 itself as the answer. Headers such as Accept don't hold the redirect back.
TEST(HTTPClientTest, KeysNeverFollowARedirectToAnotherServer) {
  TestHTTPServer server;
  TestHTTPServer other;
  other.route("/x", Reply::ok("elsewhere"));
  server.redirect("/away", other.url("/x"));
  server.redirect("/loop", "/loop");
  server.redirect("/file", "file:///etc/passwd");
  const struct {
    const char* name;
    HTTPHeaders headers;
    bool followed;
  } cases[] = {
      {"no credentials", {{"Accept", "*/*"}}, true},
      {"authorization", {{"Authorization", "Bearer abc"}}, false},
      {"api key", {{"x-api-key", "abc"}}, false},
      {"token", {{"X-Auth-Token", "abc"}}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HTTPRequest request = get(server.url("/away"));
    request.headers = c.headers;
    // The other server's record grows across the cases, so each one compares with the count before
    // it.
    const std::size_t before = other.requests().size();
    const HTTPResponse response = HTTPClient::send(request, {});
    EXPECT_EQ(response.head.status, c.followed ? 200 : 302);
    EXPECT_EQ(other.requests().size(), before + (c.followed ? 1 : 0));
  }

  // An endless redirect is given up and reported as a network error.
  EXPECT_EQ(errorKind([&] { HTTPClient::send(get(server.url("/loop")), {}); }), HTTPError::Kind::network);
  // The scheme is checked again at each redirect target, with the same error as for a first
  // address.
  EXPECT_EQ(errorKind([&] { HTTPClient::send(get(server.url("/file")), {}); }), HTTPError::Kind::refusedScheme);
}

// With redirects switched off, the 307 and 301 come back as they are. Even the file address raises
// no error, because the target is never tried, and the server sees just the two original requests.
TEST(HTTPClientTest, ARequestThatRefusesRedirectsGetsEachRedirectAsItsAnswer) {
  TestHTTPServer server;
  server.route("/new", Reply::ok("moved here"));
  server.redirect("/same", "/new", 307);
  server.redirect("/file", "file:///etc/passwd", 301);
  for (const char* path : {"/same", "/file"}) {
    SCOPED_TRACE(path);
    HTTPRequest request = get(server.url(path));
    request.redirects = HTTPRequest::Redirects::none;
    EXPECT_NE(HTTPClient::send(request, {}).head.status, 200);
  }
  ASSERT_EQ(server.requests().size(), 2u);
  EXPECT_EQ(server.requests()[0].path, "/same");
  EXPECT_EQ(server.requests()[1].path, "/file");
}

TEST(HTTPClientTest, LoopbackBypassesTheProxy) {
  TestHTTPServer server;
  server.route("/file", Reply::ok("direct"));
  // A proxy that is not there: a request sent through it would fail.
  const std::string proxy = "http://127.0.0.1:1";
  const palvex::testing::ScopedEnv httpProxy("http_proxy", proxy);
  const palvex::testing::ScopedEnv allProxy("ALL_PROXY", proxy);
  // Names an unrelated host, so the environment itself does not exempt the loopback addresses; the
  // client has to do that.
  const palvex::testing::ScopedEnv noProxy("no_proxy", "example.org");
  const palvex::testing::ScopedEnv noProxyUpper("NO_PROXY", std::nullopt);
  // The numeric address and the name are separate cases, since a rule that compares text could
  // match one and miss the other.
  for (const char* host : {"127.0.0.1", "localhost"}) {
    SCOPED_TRACE(host);
    EXPECT_EQ(HTTPClient::send(get(std::string("http://") + host + ":" + std::to_string(server.port()) + "/file"), {}).body,
              "direct");
  }
}

}  // namespace
}  // namespace palvex
