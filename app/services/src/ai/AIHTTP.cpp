#include "palvex/services/ai/AIHTTP.hpp"

#include <algorithm>

#include "palvex/services/ai/AIError.hpp"
#include "palvex/support/Text.hpp"

namespace palvex::AIHTTP {

namespace {

// Error texts from a service are shown to the user: never more than this.
constexpr std::size_t kMessageBytes = 200;

std::string serverMessage(std::string_view body) {
  try {
    const Json value = parseJson(body);
    if (value.is_object()) {
      const auto error = value.find("error");
      if (error != value.end() && error->is_object()) {
        const auto message = error->find("message");
        if (message != error->end() && message->is_string()) {
          return truncateToUTF8Bytes(lossyUTF8(message->get_ref<const std::string&>()), kMessageBytes);
        }
      }
      const auto message = value.find("message");
      if (message != value.end() && message->is_string()) {
        return truncateToUTF8Bytes(lossyUTF8(message->get_ref<const std::string&>()), kMessageBytes);
      }
    }
  } catch (const std::exception&) {
    // not JSON: the body itself
  }
  return lossyUTF8(body.substr(0, kMessageBytes));
}

}  // namespace

HTTPRequest request(const std::string& url, const HTTPHeaders& headers, const Json& body) {
  HTTPRequest result;
  result.method = HTTPRequest::Method::post;
  result.url = url;
  result.headers.emplace_back("Content-Type", "application/json");
  for (const auto& [name, value] : headers) {
    const auto same = std::find_if(result.headers.begin(), result.headers.end(), [&](const auto& header) {
      return lowercased(header.first) == lowercased(name);
    });
    if (same != result.headers.end()) {
      same->second = value;
    } else {
      result.headers.emplace_back(name, value);
    }
  }
  // A file name that is not UTF-8 must not stop the request: its bad bytes
  // travel as U+FFFD.
  result.body = body.dump(-1, ' ', false, Json::error_handler_t::replace);
  return result;
}

void check(const HTTPResponse& response) {
  const int status = response.head.status;
  if (status >= 200 && status <= 299) return;
  if (status == 401 || status == 403) throw AIError::unauthorized();
  if (status == 429) throw AIError::rateLimited();
  throw AIError::server(status, serverMessage(response.body));
}

Json json(std::string_view body) {
  Json value;
  try {
    value = parseJson(body);
  } catch (const std::exception&) {
    throw AIError::invalidResponse();
  }
  if (!value.is_object()) throw AIError::invalidResponse();
  return value;
}

}  // namespace palvex::AIHTTP
