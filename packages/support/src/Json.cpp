/*
 * Wraps nlohmann::json with the checks the decoders share and reports bad input as DecodingError.
 * Text passes a nesting check before it is parsed; the resulting values are then read through the
 * member helpers, or through decodeKeyedCase for an object whose key names the case.
 */
#include "palvex/support/Json.hpp"

namespace palvex {

// The inverse of decodeKeyedCase: name "a" with payload 1 becomes {"a":1}.
Json encodeKeyedCase(std::string_view name, Json payload) {
  Json object = Json::object();
  object[std::string(name)] = std::move(payload);
  return object;
}

namespace {
template <typename Cases>
KeyedCase decodeKeyed(const Json& value, const Cases& cases) {
  if (!value.is_object()) throw DecodingError(std::string(kInvalidKeyCountMessage));
  const Json* found = nullptr;
  std::string name;
  // Walks the known cases, not the object's keys, so unknown keys are ignored. With cases "a" and
  // "b", {"a":1,"x":2} gives "a", while {"a":1,"b":2} and {"x":2} both throw.
  for (const auto& candidate : cases) {
    auto it = value.find(std::string(candidate));
    if (it == value.end()) continue;
    if (found) throw DecodingError(std::string(kInvalidKeyCountMessage));
    found = &*it;
    name = std::string(candidate);
  }
  if (!found) throw DecodingError(std::string(kInvalidKeyCountMessage));
  return {std::move(name), *found};
}

// Counts the nesting of arrays and objects outside strings, so that text
// nested too deep is refused before nlohmann::json builds a value from it
// (copying, comparing and printing a value recurse once per level). Text
// that is not JSON may be miscounted; the parser refuses it anyway.
void requireModestNesting(std::string_view text) {
  std::size_t depth = 0;
  bool inString = false;
  bool escaped = false;
  for (const char c : text) {
    if (inString) {
      // The character after a backslash is passed over, so an escaped quote does not end the
      // string and a bracket behind it is not counted.
      if (escaped) escaped = false;
      else if (c == '\\') escaped = true;
      else if (c == '"') inString = false;
      continue;
    }
    switch (c) {
      case '"': inString = true; break;
      case '[':
      case '{':
        if (++depth > maxJsonDepth)
          throw DecodingError("The data is not valid JSON: arrays and objects nest deeper than " +
                              std::to_string(maxJsonDepth) + " levels.");
        break;
      case ']':
      case '}':
        // A stray closing bracket must not take the unsigned depth below zero, where it would wrap
        // to a huge number.
        if (depth > 0) --depth;
        break;
      default: break;
    }
  }
}

}  // namespace

KeyedCase decodeKeyedCase(const Json& value, std::initializer_list<std::string_view> cases) {
  return decodeKeyed(value, cases);
}

KeyedCase decodeKeyedCase(const Json& value, const std::vector<std::string>& cases) {
  return decodeKeyed(value, cases);
}

// A member that is null is returned as it is; optionalMember treats it as absent. The reference
// points into `object`.
const Json& requireMember(const Json& object, std::string_view key) {
  if (!object.is_object()) throw DecodingError("Expected to decode an object.");
  auto it = object.find(key);
  if (it == object.end()) throw DecodingError("No value associated with key \"" + std::string(key) + "\".");
  return *it;
}

// The pointer refers into `object` and is valid as long as that value is unchanged.
const Json* optionalMember(const Json& object, std::string_view key) {
  requireObject(object);
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return nullptr;
  return &*it;
}

void requireObject(const Json& value) {
  if (!value.is_object()) throw DecodingError("Expected to decode an object.");
}

// A missing or null member gives nullopt, but one of another type, such as the string "5", throws.
std::optional<double> optionalNumber(const Json& object, std::string_view key) {
  const Json* member = optionalMember(object, key);
  if (!member) return std::nullopt;
  if (member->is_number()) return member->get<double>();
  throw DecodingError("Expected a number for key \"" + std::string(key) + "\".");
}

// dump throws on strings that are not valid UTF-8, here and in dumpCompact.
std::string dumpPretty(const Json& value) {
  return value.dump(2);
}

std::string dumpCompact(const Json& value) {
  return value.dump();
}

Json parseJson(std::string_view text) {
  requireModestNesting(text);
  try {
    return Json::parse(text.begin(), text.end());
  } catch (const Json::exception& error) {
    // Library exceptions are translated so that callers have one error type to handle for bad
    // text.
    throw DecodingError(std::string("The data is not valid JSON: ") + error.what());
  }
}

}  // namespace palvex
