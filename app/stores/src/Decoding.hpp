#pragma once

// Strict readers for the stores' documents: a value of the wrong JSON type
// fails the whole document rather than being converted. Integers are read by
// the support library's JSON helpers (requireInteger, integerOr), as in every
// other document.

#include <array>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "palvex/support/Json.hpp"

namespace palvex::decoding {

// An object whose members are all texts.
std::map<std::string, std::string> textMap(const Json& value, std::string_view key);
// The member as a text map, or an empty map when it is absent or null.
std::map<std::string, std::string> textMapOr(const Json& object, std::string_view key);

template <typename Enum, std::size_t N>
std::optional<Enum> fromRaw(const std::array<Enum, N>& all, std::string_view text) {
  for (Enum value : all)
    if (rawValue(value) == text) return value;
  return std::nullopt;
}

// One of the raw values of `all`; anything else throws.
template <typename Enum, std::size_t N>
Enum enumeration(const Json& json, const std::array<Enum, N>& all, std::string_view typeName) {
  if (!json.is_string()) throw DecodingError("Expected a text for " + std::string(typeName) + ".");
  const auto& text = json.get_ref<const std::string&>();
  if (auto value = fromRaw(all, text)) return *value;
  throw DecodingError("Cannot initialize " + std::string(typeName) + " from invalid String value " + text);
}

}  // namespace palvex::decoding
