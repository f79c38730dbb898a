/*
 * Sends AI requests through the general HTTP client under this object's limits, and translates its
 * HTTPError into the AIError cases the callers know.
 */
#include "palvex/services/ai/CurlAIHTTPClient.hpp"

#include "palvex/services/ai/AIError.hpp"

namespace palvex {

HTTPResponse CurlAIHTTPClient::send(HTTPRequest request, std::stop_token stop) const {
  request.redirects = HTTPRequest::Redirects::none;
  // The limits replace whatever the request carried, so a provider cannot set its own.
  request.maximumReplySize = limits_.maximumReplySize;
  request.idleTimeout = limits_.idleTimeout;
  request.totalTimeout = limits_.totalTimeout;
  try {
    return HTTPClient::send(request, std::move(stop));
  } catch (const HTTPError& error) {
    switch (error.kind()) {
      case HTTPError::Kind::timedOut:
        throw AIError::timeout();
      case HTTPError::Kind::tooLarge:
        // An oversized reply is treated like an unreadable one.
        throw AIError::invalidResponse();
      case HTTPError::Kind::refusedHeader:
        // The key is the only header the user writes.
        throw AIError::invalidKey();
      // These kinds share the network case and keep the client's own text.
      case HTTPError::Kind::cancelled:
      case HTTPError::Kind::refusedScheme:
      case HTTPError::Kind::network:
        break;
    }
    throw AIError::network(error.what());
  }
}

}  // namespace palvex
