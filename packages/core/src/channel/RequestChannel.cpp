/*
 * Carries action requests and their results as JSON text, and builds and reads the URL that
 * announces a request by its id alone. IPCContracts::requestURL() and requestID() are
 * counterparts, as are the encode and decode functions. Encoding is strict for requests, where
 * text that is not UTF-8 raises an error, and lenient for results, where it is replaced. Decoding
 * fills a local record first, so a failed read yields no half-filled value.
 */
#include "palvex/core/channel/RequestChannel.hpp"

#include <cmath>
#include <string>

namespace palvex {

namespace IPCContracts {

std::string requestURL(const UUID& id) {
  return std::string(urlScheme) + "://" + std::string(requestHost) + "?id=" + id.string();
}

std::optional<UUID> requestID(std::string_view url) {
  for (char c : url) {
    const auto byte = static_cast<unsigned char>(c);
    // Spaces, control characters and non-ASCII bytes are refused; they may appear only as percent
    // escapes.
    if (byte <= 0x20 || byte >= 0x7f) return std::nullopt;
  }
  // Every percent escape of the whole text must be well formed.
  if (!percentDecoded(url)) return std::nullopt;

  const auto colon = url.find(':');
  // The scheme, like the host below, must match exactly, including case.
  if (colon == std::string_view::npos || url.substr(0, colon) != urlScheme) return std::nullopt;
  std::string_view rest = url.substr(colon + 1);
  if (!rest.starts_with("//")) return std::nullopt;
  rest.remove_prefix(2);
  // Everything up to the first "/", "?" or "#" is compared with the host, so a port or user name
  // in front of that point makes the URL fail.
  const auto authorityEnd = rest.find_first_of("/?#");
  if (rest.substr(0, authorityEnd) != requestHost) return std::nullopt;
  rest = authorityEnd == std::string_view::npos ? std::string_view() : rest.substr(authorityEnd);

  // The fragment is cut off before the search for "?", or an "?id=" inside it would pass for the
  // query. A path between host and query is ignored.
  const auto fragment = rest.find('#');
  if (fragment != std::string_view::npos) rest = rest.substr(0, fragment);
  const auto question = rest.find('?');
  if (question == std::string_view::npos) return std::nullopt;
  std::string_view query = rest.substr(question + 1);

  std::size_t start = 0;
  // Items are split at "&" before they are decoded, so an escaped "%26" stays part of its value.
  // In "a=1&id=X" the first pass skips "a" and the second parses X.
  for (;;) {
    const auto ampersand = query.find('&', start);
    const std::string_view item =
        query.substr(start, ampersand == std::string_view::npos ? std::string_view::npos : ampersand - start);
    const auto equals = item.find('=');
    // Without "=" the whole item is the name. Names are compared after decoding, so "%69d" also
    // counts as "id".
    const auto name = percentDecoded(item.substr(0, equals));
    if (name && *name == "id") {
      // The first "id" item decides, also when it has no value.
      if (equals == std::string_view::npos) return std::nullopt;
      const auto value = percentDecoded(item.substr(equals + 1));
      if (!value) return std::nullopt;
      return UUID::parse(*value);
    }
    if (ampersand == std::string_view::npos) break;
    start = ampersand + 1;
  }
  return std::nullopt;
}

}  // namespace IPCContracts

std::vector<FileURL> ActionRequest::inputURLs() const { return context.urls(); }

bool ActionRequest::isExpired(Date now) const {
  // A request whose age equals the limit exactly is not yet expired.
  return secondsBetween(createdAt, now) > IPCContracts::requestTimeToLive;
}

void to_json(Json& json, const ActionRequest& request) {
  json = Json::object();
  json["id"] = request.id;
  json["actionID"] = request.actionID;
  json["context"] = request.context;
  // The key is left out when there is no parameter, which reads back as none.
  if (request.parameter) json["parameter"] = *request.parameter;
  json["createdAt"] = request.createdAt;
  json["sourceVersion"] = request.sourceVersion;
}

void from_json(const Json& json, ActionRequest& request) {
  requireObject(json);
  ActionRequest decoded;
  decoded.id = requireValue<UUID>(json, "id");
  decoded.actionID = requireValue<ActionID>(json, "actionID");
  decoded.context = requireValue<PalvexContext>(json, "context");
  decoded.parameter = optionalValue<InvocationParameter>(json, "parameter");
  decoded.createdAt = requireValue<Date>(json, "createdAt");
  decoded.sourceVersion = requireValue<std::string>(json, "sourceVersion");
  request = std::move(decoded);
}

void to_json(Json& json, const ActionFailure& failure) {
  json = Json::object();
  if (failure.url) json["url"] = *failure.url;
  json["reason"] = failure.reason;
}

void from_json(const Json& json, ActionFailure& failure) {
  requireObject(json);
  ActionFailure decoded;
  decoded.url = optionalValue<FileURL>(json, "url");
  decoded.reason = requireValue<std::string>(json, "reason");
  failure = std::move(decoded);
}

void to_json(Json& json, const ActionResult& result) {
  json = Json::object();
  json["requestID"] = result.requestID;
  json["succeeded"] = result.succeeded;
  json["failures"] = result.failures;
  json["outputURLs"] = result.outputURLs;
  json["warnings"] = result.warnings;
  json["duration"] = result.duration;
}

void from_json(const Json& json, ActionResult& result) {
  requireObject(json);
  ActionResult decoded;
  decoded.requestID = requireValue<UUID>(json, "requestID");
  decoded.succeeded = requireValue<std::vector<FileURL>>(json, "succeeded");
  decoded.failures = requireValue<std::vector<ActionFailure>>(json, "failures");
  decoded.outputURLs = requireValue<std::vector<FileURL>>(json, "outputURLs");
  decoded.warnings = requireValue<std::vector<std::string>>(json, "warnings");
  const Json& duration = requireMember(json, "duration");
  // Whole numbers pass this test too, so a duration written as 2 reads as 2.0.
  if (!duration.is_number()) throw DecodingError("Expected a number for key \"duration\".");
  decoded.duration = duration.get<double>();
  result = std::move(decoded);
}

namespace {

// Every "/" in the text sits inside a string (keys included), where "\/" is
// the same character to every JSON reader.
std::string escapingSlashes(const std::string& text) {
  std::string out;
  out.reserve(text.size() + 16);
  for (char c : text) {
    // For example, "/tmp/a" goes out as "\/tmp\/a".
    if (c == '/') out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

// Walks the whole document and builds up the position of each value, so an error can name a spot
// such as "a.b[1]". Keys are checked before they become part of that position.
void requireUTF8Strings(const Json& json, const std::string& where) {
  if (json.is_string()) {
    requireUTF8(json.get_ref<const std::string&>(), "The request's value at \"" + where + "\"");
  } else if (json.is_object()) {
    for (const auto& [key, value] : json.items()) {
      requireUTF8(key, "A key of the request at \"" + where + "\"");
      requireUTF8Strings(value, where.empty() ? key : where + "." + key);
    }
  } else if (json.is_array()) {
    std::size_t index = 0;
    for (const auto& value : json) requireUTF8Strings(value, where + "[" + std::to_string(index++) + "]");
  }
}

template <typename Record>
Record decodeRecord(std::string_view bytes) {
  // Parsing stands outside the try block, so its exceptions reach the caller unchanged.
  const Json json = parseJson(bytes);
  try {
    return json.get<Record>();
  } catch (const DecodingError&) {
    throw;
  } catch (const std::exception& error) {
    // Errors the JSON library raises during conversion become a DecodingError, so callers need not
    // know the library's own types.
    throw DecodingError(error.what());
  }
}

}  // namespace

std::string encodeRequest(const ActionRequest& request) {
  const Json json = request;
  // This has to run before dump(), which would also throw on bad UTF-8 but without telling which
  // field holds it.
  requireUTF8Strings(json, "");
  return escapingSlashes(json.dump());
}

std::string encodeResult(const ActionResult& result) {
  // JSON has no infinity or NaN. The library would write null, which decodeResult() then refuses
  // as not a number.
  if (!std::isfinite(result.duration)) throw EncodingError("The result's duration is not a finite number.");
  const Json json = result;
  // Bytes that are not UTF-8 become the replacement character, so one odd file name does not lose
  // the whole result, though that path no longer reads back the same. The other arguments ask for
  // compact output with non-ASCII text left unescaped.
  return escapingSlashes(json.dump(-1, ' ', false, Json::error_handler_t::replace));
}

ActionRequest decodeRequest(std::string_view bytes) { return decodeRecord<ActionRequest>(bytes); }

ActionResult decodeResult(std::string_view bytes) { return decodeRecord<ActionResult>(bytes); }

}  // namespace palvex
