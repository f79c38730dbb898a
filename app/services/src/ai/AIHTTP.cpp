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

// Whether the text needs no escaping in JSON: printable ASCII other than the
// quote and the backslash. Base64 images, the bulk of a request, are.
bool isPlainASCII(std::string_view text) {
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte >= 0x7F || c == '"' || c == '\\') return false;
  }
  return true;
}

// Compact JSON, the same text as the library's own writer with invalid UTF-8
// replaced, but plain strings are copied in one piece: the library writes
// every string byte by byte, which for a request holding a few hundred
// kilobytes of Base64 costs milliseconds.
void writeCompact(const Json& value, std::string& out) {
  switch (value.type()) {
    case Json::value_t::object: {
      out += '{';
      bool first = true;
      for (const auto& [key, member] : value.items()) {
        if (!first) out += ',';
        first = false;
        writeCompact(Json(key), out);
        out += ':';
        writeCompact(member, out);
      }
      out += '}';
      return;
    }
    case Json::value_t::array: {
      out += '[';
      bool first = true;
      for (const auto& element : value) {
        if (!first) out += ',';
        first = false;
        writeCompact(element, out);
      }
      out += ']';
      return;
    }
    case Json::value_t::string: {
      const auto& text = value.get_ref<const std::string&>();
      if (isPlainASCII(text)) {
        out += '"';
        out += text;
        out += '"';
        return;
      }
      break;
    }
    default:
      break;
  }
  out += value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// Roughly how long the compact text will be, so it is written into one
// block instead of growing (and copying) step by step.
std::size_t estimatedSize(const Json& value) {
  switch (value.type()) {
    case Json::value_t::object: {
      std::size_t size = 2;
      for (const auto& [key, member] : value.items()) size += key.size() + 4 + estimatedSize(member);
      return size;
    }
    case Json::value_t::array: {
      std::size_t size = 2;
      for (const auto& element : value) size += 1 + estimatedSize(element);
      return size;
    }
    case Json::value_t::string:
      return value.get_ref<const std::string&>().size() + 2;
    default:
      return 24;
  }
}

}  // namespace

HTTPRequest request(const std::string& url, const HTTPHeaders& headers, const Json& body) {
  HTTPRequest result;
  result.method = HTTPRequest::Method::post;
  result.url = url;
  result.headers.emplace_back("Content-Type", "application/json");
  for (const auto& given : headers) {
    const std::string name = lowercased(given.first);
    const auto same = std::find_if(result.headers.begin(), result.headers.end(),
                                   [&](const auto& header) { return lowercased(header.first) == name; });
    if (same != result.headers.end()) {
      same->second = given.second;
    } else {
      result.headers.push_back(given);
    }
  }
  // A file name that is not UTF-8 must not stop the request: its bad bytes
  // travel as U+FFFD.
  result.body.reserve(estimatedSize(body) + 64);
  writeCompact(body, result.body);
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
