#include "palvex/services/ai/CurlAIHTTPClient.hpp"

#include "palvex/services/ai/AIError.hpp"

namespace palvex {

HTTPResponse CurlAIHTTPClient::send(const HTTPRequest& request, std::stop_token stop) const {
  HTTPRequest bounded = request;
  bounded.redirects = HTTPRequest::Redirects::none;
  bounded.maximumReplySize = limits_.maximumReplySize;
  bounded.idleTimeout = limits_.idleTimeout;
  bounded.totalTimeout = limits_.totalTimeout;
  try {
    return HTTPClient::send(bounded, std::move(stop));
  } catch (const HTTPError& error) {
    switch (error.kind()) {
      case HTTPError::Kind::timedOut:
        throw AIError::timeout();
      case HTTPError::Kind::tooLarge:
        throw AIError::invalidResponse();
      case HTTPError::Kind::cancelled:
      case HTTPError::Kind::refusedScheme:
      case HTTPError::Kind::network:
        break;
    }
    throw AIError::network(error.what());
  }
}

}  // namespace palvex
