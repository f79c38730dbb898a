#pragma once

// Strict number members for the channel's records and documents: a JSON
// number with a fraction is not an integer, and true is not a number.

#include <string>
#include <string_view>

#include "palvex/support/Json.hpp"

namespace palvex::channel {

inline int integerValue(const Json& member, std::string_view key) {
  if (!member.is_number_integer()) throw DecodingError("Expected an integer for key \"" + std::string(key) + "\".");
  try {
    return member.get<int>();
  } catch (const std::exception&) {
    throw DecodingError("Number out of range for key \"" + std::string(key) + "\".");
  }
}

inline int requireInteger(const Json& object, std::string_view key) {
  return integerValue(requireMember(object, key), key);
}

// The member's integer; the fallback when it is missing or null.
inline int integerOr(const Json& object, std::string_view key, int fallback) {
  if (!object.is_object()) throw DecodingError("Expected to decode an object.");
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return fallback;
  return integerValue(*it, key);
}

inline void requireObject(const Json& json) {
  if (!json.is_object()) throw DecodingError("Expected to decode an object.");
}

}  // namespace palvex::channel
