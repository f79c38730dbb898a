/*
 * Splits a URL into scheme, host and path, or lengthens its path, with libcurl doing the parsing.
 * Both entry points turn the text into a CURLU handle through parsed(), hold it until they return,
 * and read components through part(). Text that curl rejects gives nullopt; a failed handle
 * allocation throws instead.
 */
#include "palvex/platform/URLParts.hpp"

#include <curl/curl.h>

#include <memory>

namespace palvex {

namespace {

struct URLFree {
  void operator()(CURLU* handle) const { curl_url_cleanup(handle); }
};
using URL = std::unique_ptr<CURLU, URLFree>;

URL parsed(std::string_view text) {
  URL url(curl_url());
  if (!url) throw std::bad_alloc();
  const std::string copy(text);
  // curl takes a C string and would stop at an embedded NUL, judging only the text before it, so
  // such text is refused whole.
  if (copy.find('\0') != std::string::npos) return nullptr;
  if (curl_url_set(url.get(), CURLUPART_URL, copy.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) return nullptr;
  return url;
}

std::optional<std::string> part(CURLU* url, CURLUPart which) {
  char* value = nullptr;
  if (curl_url_get(url, which, &value, 0) != CURLUE_OK || !value) return std::nullopt;
  std::string text(value);
  curl_free(value);
  return text;
}

}  // namespace

std::optional<URLParts> URLParts::parse(std::string_view text) {
  const URL url = parsed(text);
  if (!url) return std::nullopt;
  URLParts result;
  auto scheme = part(url.get(), CURLUPART_SCHEME);
  if (!scheme) return std::nullopt;
  // curl hands the scheme back in lower case; the typed one is the text's start.
  result.scheme = std::string(text.substr(0, scheme->size()));
  auto host = part(url.get(), CURLUPART_HOST);
  if (host) {
    // curl keeps the brackets of an IPv6 literal: the five characters "[::1]" become "::1".
    if (host->size() >= 2 && host->front() == '[' && host->back() == ']') *host = host->substr(1, host->size() - 2);
    result.host = std::move(*host);
  }
  result.path = part(url.get(), CURLUPART_PATH).value_or("/");
  return result;
}

std::optional<std::string> URLParts::appendingToPath(std::string_view text, std::string_view suffix) {
  const URL url = parsed(text);
  if (!url) return std::nullopt;
  std::string path = part(url.get(), CURLUPART_PATH).value_or("");
  if (path == "/") path.clear();
  path += suffix;
  if (curl_url_set(url.get(), CURLUPART_PATH, path.c_str(), 0) != CURLUE_OK) return std::nullopt;
  return part(url.get(), CURLUPART_URL);
}

}  // namespace palvex
