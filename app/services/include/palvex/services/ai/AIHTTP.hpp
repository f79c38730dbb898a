#pragma once

// The three steps every provider shares around its POST: building the
// request, judging the reply's status, and reading the reply's JSON. Stateless;
// callable from any thread.

#include <string>
#include <string_view>

#include "palvex/platform/HTTPClient.hpp"
#include "palvex/support/Json.hpp"

namespace palvex::AIHTTP {

// A POST of `body` (compact JSON) to `url` with "Content-Type:
// application/json" and then `headers`; a given header replaces one of the
// same name (case-insensitive), "Content-Type" included. Text in the body that
// is not UTF-8 is sent with U+FFFD in its place. Never throws for a body.
HTTPRequest request(const std::string& url, const HTTPHeaders& headers, const Json& body);

// Returns for a status of 200 to 299. Throws AIError: unauthorized for 401 and
// 403, rateLimited for 429 (the body unread); server for any other status,
// with the "message" text of the body's "error" object, else its top-level
// "message" text, else the first 200 bytes of the body as plain text (invalid
// UTF-8 replaced by U+FFFD).
void check(const HTTPResponse& response);

// The reply body as a JSON object. Throws AIError::invalidResponse when it is
// not JSON or not an object.
Json json(std::string_view body);

}  // namespace palvex::AIHTTP
