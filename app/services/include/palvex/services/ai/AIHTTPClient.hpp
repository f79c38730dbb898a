#pragma once

// How providers send their one POST. The live client (CurlAIHTTPClient) goes
// through the platform's HTTP client with the rules every AI request gets;
// tests may put a double in its place.

#include <stop_token>

#include "palvex/platform/HTTPClient.hpp"

namespace palvex {

class AIHTTPClient {
 public:
  virtual ~AIHTTPClient() = default;

  // Sends `request` and returns the reply whatever its status. Blocks the
  // calling thread (never the main thread). Throws AIError (network, timeout,
  // invalidResponse) or CancellationError once `stop` is requested. Takes the
  // request by value: a body with images is large, move it in.
  virtual HTTPResponse send(HTTPRequest request, std::stop_token stop) const = 0;
};

}  // namespace palvex
