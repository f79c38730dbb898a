/*
 * Looks up one key in a JSON object and separates three outcomes: a missing or null member gives
 * nullopt, a number of the wanted kind gives its value, and other content throws a DecodingError
 * that names the key.
 */
#pragma once

// Number readers for documents that refuse what nlohmann::json would quietly
// convert (a Boolean read as 1, 2.5 read as 2).

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "palvex/support/Json.hpp"

namespace palvex::detail {

inline std::optional<std::int64_t> optionalInteger(const Json& object, std::string_view key) {
  if (!object.is_object()) throw DecodingError("Expected to decode an object.");
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return std::nullopt;
  // The JSON library can hold a non-negative integer as unsigned 64-bit. 9223372036854775808 is
  // one above the signed maximum and would come out negative from get, so it is refused here.
  if (it->is_number_integer() && !(it->is_number_unsigned() &&
                                   it->get<std::uint64_t>() > std::uint64_t(std::numeric_limits<std::int64_t>::max())))
    return it->get<std::int64_t>();
  throw DecodingError("Expected an integer for key \"" + std::string(key) + "\".");
}

// Integers count as numbers here, so 3 gives 3.0; very large ones may be rounded to the nearest
// double.
inline std::optional<double> optionalNumber(const Json& object, std::string_view key) {
  if (!object.is_object()) throw DecodingError("Expected to decode an object.");
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return std::nullopt;
  if (it->is_number()) return it->get<double>();
  throw DecodingError("Expected a number for key \"" + std::string(key) + "\".");
}

}  // namespace palvex::detail
