#pragma once

// A URL taken apart by curl's URL parser, which accepts any scheme and keeps
// scheme, host and path as they were written (no case folding). Stateless;
// any thread.

#include <optional>
#include <string>
#include <string_view>

namespace palvex {

struct URLParts {
  std::string scheme;  // as written
  std::string host;    // as written; an IPv6 address without its brackets
  std::string path;    // "/" when the URL has none

  // The parts of `text`, or none when it is not an absolute URL with a
  // scheme (text without "scheme://" is refused, never guessed).
  static std::optional<URLParts> parse(std::string_view text);

  // `url` with `suffix` added to the end of its path (before any query or
  // fragment). None when `url` is not a URL or the result is not one.
  static std::optional<std::string> appendingToPath(std::string_view url, std::string_view suffix);
};

}  // namespace palvex
