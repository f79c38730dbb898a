#pragma once

// HTTP and HTTPS requests over libcurl, shared by tool downloads and the AI
// services. Each call blocks its thread until the reply is complete and takes
// a std::stop_token; a stop ends the transfer at once with CancellationError.
//
// What every request gets:
// - no header whose name is empty or whose name or value holds a carriage
//   return, a line feed or a NUL (refused before a connection: a line break
//   would let the text add headers of its own);
// - only http: and https: URLs; anything else is refused before a connection
//   (also as the target of a redirect);
// - TLS certificate and host name verification;
// - a cap on the size of the reply body, an idle time-out (no byte received
//   for that long, connecting included) and a bound on the whole request,
//   redirects included;
// - redirects (301, 302, 303, 307, 308) followed up to maximumRedirects times;
//   303, and 301/302 after a POST, continue as a GET without body. A request
//   that carries a credential header (see carriesCredentials) follows a
//   redirect only to the same scheme, host and port; otherwise the redirect
//   reply itself is the answer. A request with Redirects::none follows none:
//   every redirect reply is the answer;
// - loopback addresses never go through a proxy, whatever the environment says.
//
// Failures are thrown: HTTPError for the transfer's own failures (see Kind),
// CancellationError when the stop token fires, and whatever a caller's
// callback throws, unchanged. A status outside 2xx is not an error: it is
// returned like any other.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace palvex {

using HTTPHeaders = std::vector<std::pair<std::string, std::string>>;

class HTTPError : public std::runtime_error {
 public:
  enum class Kind {
    cancelled,      // the block callback returned false
    timedOut,       // the idle time-out or the total bound ran out
    tooLarge,       // the body is (or announced itself as) larger than the cap
    refusedScheme,  // not an http: or https: URL, or not a URL at all
    refusedHeader,  // a header name is empty, or a name or value holds a control character other than tab
    network,        // connection, TLS, protocol: the message is curl's
  };
  HTTPError(Kind kind, const std::string& message) : std::runtime_error(message), kind_(kind) {}
  Kind kind() const { return kind_; }

 private:
  Kind kind_;
};

struct HTTPRequest {
  enum class Method { get, post };
  enum class Redirects { follow, none };

  // Limits for downloads of tools and payloads, and the defaults below.
  static constexpr std::chrono::milliseconds downloadIdleTimeout = std::chrono::seconds(60);
  static constexpr std::chrono::milliseconds downloadTotalTimeout = std::chrono::hours(1);
  static constexpr std::uint64_t downloadMaximumSize = std::uint64_t{4} << 30;

  Method method = Method::get;
  std::string url;
  HTTPHeaders headers;
  std::string body;  // sent with a POST
  Redirects redirects = Redirects::follow;
  std::uint64_t maximumReplySize = downloadMaximumSize;
  std::chrono::milliseconds idleTimeout = downloadIdleTimeout;
  std::chrono::milliseconds totalTimeout = downloadTotalTimeout;

  // Whether a header gives away a credential: Authorization, Proxy-Authorization,
  // Cookie, or any name containing "key" or "token" (x-api-key, X-Auth-Token).
  bool carriesCredentials() const;
};

// The start of a reply, before any byte of its body.
struct HTTPResponseHead {
  int status = 0;
  std::optional<std::uint64_t> expectedLength;  // absent when the server sends none
  HTTPHeaders headers;

  // The value of the first header named `name` (case-insensitive).
  std::optional<std::string> header(std::string_view name) const;
};

struct HTTPResponse {
  HTTPResponseHead head;
  std::string body;
};

class HTTPClient {
 public:
  // The streaming form hands the body over in blocks of this size; only the
  // last block may be shorter, and no block is empty.
  static constexpr std::size_t blockSize = 64 * 1024;
  static constexpr int maximumRedirects = 5;

  using HeadHandler = std::function<void(const HTTPResponseHead&)>;
  // Returns false to stop the transfer (HTTPError::Kind::cancelled).
  using BlockHandler = std::function<bool(std::span<const std::byte>)>;

  // Streams the reply: `onHead` once with the final reply's status and
  // expected length, then `onBlock` for each block of its body. Returns the
  // head after the last block.
  static HTTPResponseHead stream(const HTTPRequest& request, std::stop_token stop, const HeadHandler& onHead,
                                 const BlockHandler& onBlock);

  // The whole reply, body held in memory (bounded by the request's cap).
  static HTTPResponse send(const HTTPRequest& request, std::stop_token stop);
};

}  // namespace palvex
