#pragma once

// The live AIHTTPClient over the platform's libcurl client. Every request it
// sends, whatever the request says:
// - follows no redirect: a 3xx reply is handed back as it is (a provider then
//   reports it as a server error), so a key sent in a header never reaches
//   another address;
// - takes at most `maximumReplySize` bytes of reply (more: invalidResponse);
// - gives up after `idleTimeout` without a byte, or `totalTimeout` in all
//   (timeout);
// - verifies TLS, speaks only http and https, and never sends a loopback
//   address through a proxy (the platform client's own rules).
// Transfer failures become AIError::network with the transfer's description,
// which never holds a header value.

#include <chrono>
#include <cstdint>

#include "palvex/services/ai/AIHTTPClient.hpp"

namespace palvex {

class CurlAIHTTPClient final : public AIHTTPClient {
 public:
  struct Limits {
    std::uint64_t maximumReplySize = std::uint64_t{8} << 20;
    std::chrono::milliseconds idleTimeout = std::chrono::seconds(30);
    std::chrono::milliseconds totalTimeout = std::chrono::seconds(120);
  };

  CurlAIHTTPClient() = default;
  explicit CurlAIHTTPClient(Limits limits) : limits_(limits) {}

  const Limits& limits() const { return limits_; }

  HTTPResponse send(HTTPRequest request, std::stop_token stop) const override;

 private:
  Limits limits_;
};

}  // namespace palvex
