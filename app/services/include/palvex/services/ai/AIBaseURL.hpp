#pragma once

// Base URLs of AI services: the checks a typed address passes before a key is
// sent to it, and the endpoints made from it. URLs are parsed with curl's URL
// parser, which keeps the host exactly as it was typed. Stateless; any thread.

#include <optional>
#include <string>
#include <string_view>

namespace palvex::AIBaseURL {

// The typed text as a base URL, or none. In this order: white space and line
// breaks trimmed (empty: none); one trailing "/chat/completions" removed;
// every trailing "/" removed; the text must parse as a URL with a scheme and a
// host; "https" (any case) is taken with any host, "http" (any case) only
// with the host written exactly "localhost", "127.0.0.1" or "::1"; every other
// scheme gives none. The result keeps path and case as typed.
std::optional<std::string> normalized(std::string_view text);

// `base` with "/" and `path` appended to its path (its query, if any, stays
// after the path). `path` is used as given: escape it first where needed.
// Returns none when `base` is not a URL.
std::optional<std::string> appendingPath(const std::string& base, std::string_view path);

// `text` escaped for use inside one URL path segment: every byte but the
// letters, digits, "-._~" and the sub-delimiters, ":" and "@" of a path
// segment becomes %XX ("/" included).
std::string escapedPathSegment(std::string_view text);

}  // namespace palvex::AIBaseURL
