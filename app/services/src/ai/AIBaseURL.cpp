/*
 * Checks a service's base address and builds request addresses from it. normalized cuts typed text
 * down to a base and refuses what it cannot use; the providers join their endpoint paths to a base
 * through appendingPath. Model names pass through escapedPathSegment first when they become part
 * of the path.
 */
#include "palvex/services/ai/AIBaseURL.hpp"

#include "palvex/platform/URLParts.hpp"
#include "palvex/support/Text.hpp"

namespace palvex::AIBaseURL {

namespace {

constexpr std::string_view kChatSuffix = "/chat/completions";

// Plain http carries a key in the clear: only to this machine, written as one
// of these exact names.
bool isLoopbackName(const std::string& host) { return host == "localhost" || host == "127.0.0.1" || host == "::1"; }

}  // namespace

std::optional<std::string> normalized(std::string_view text) {
  std::string result = trimmed(text);
  if (result.empty()) return std::nullopt;
  // The suffix goes before the slashes: "/v1//chat/completions" leaves "/v1/", and the loop below
  // then takes the last slash.
  if (result.ends_with(kChatSuffix)) result.erase(result.size() - kChatSuffix.size());
  while (!result.empty() && result.back() == '/') result.pop_back();
  const auto parts = URLParts::parse(result);
  if (!parts || parts->scheme.empty() || parts->host.empty()) return std::nullopt;
  const std::string scheme = lowercased(parts->scheme);
  if (scheme == "https") return result;
  if (scheme == "http" && isLoopbackName(parts->host)) return result;
  return std::nullopt;
}

std::optional<std::string> appendingPath(const std::string& base, std::string_view path) {
  std::string suffix(1, '/');
  suffix += path;
  return URLParts::appendingToPath(base, suffix);
}

std::string escapedPathSegment(std::string_view text) {
  static constexpr std::string_view kKept = "-._~!$&'()*+,;=:@";
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string result;
  for (const char c : text) {
    // A plain char may be negative, and shifting it would index outside kHex.
    const auto byte = static_cast<unsigned char>(c);
    const bool alphanumeric =
        (byte >= '0' && byte <= '9') || (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z');
    if (alphanumeric || kKept.find(c) != std::string_view::npos) {
      result += c;
    } else {
      result += '%';
      // High four bits first: "/" is 0x2F and becomes "%2F", so a name holding a slash stays one
      // segment.
      result += kHex[byte >> 4];
      result += kHex[byte & 0xF];
    }
  }
  return result;
}

}  // namespace palvex::AIBaseURL
