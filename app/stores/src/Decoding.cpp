#include "Decoding.hpp"

#include <cmath>
#include <limits>

namespace palvex::decoding {

namespace {

const Json* member(const Json& object, std::string_view key) {
  if (!object.is_object()) throw DecodingError("Expected to decode an object.");
  auto it = object.find(key);
  return it == object.end() || it->is_null() ? nullptr : &*it;
}

}  // namespace

std::int64_t integer(const Json& value, std::string_view key) {
  if (value.is_number_unsigned()) {
    if (value.get<std::uint64_t>() <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
      return static_cast<std::int64_t>(value.get<std::uint64_t>());
  } else if (value.is_number_integer()) {
    return value.get<std::int64_t>();
  } else if (value.is_number_float()) {
    const double number = value.get<double>();
    if (std::trunc(number) == number && std::abs(number) < 9.2e18) return static_cast<std::int64_t>(number);
  }
  throw DecodingError("Expected an integer for key \"" + std::string(key) + "\".");
}

std::int64_t integerOr(const Json& object, std::string_view key, std::int64_t fallback) {
  const Json* value = member(object, key);
  return value == nullptr ? fallback : integer(*value, key);
}

std::map<std::string, std::string> textMap(const Json& value, std::string_view key) {
  if (!value.is_object()) throw DecodingError("Expected an object for key \"" + std::string(key) + "\".");
  std::map<std::string, std::string> out;
  for (const auto& [name, text] : value.items()) {
    if (!text.is_string()) throw DecodingError("Expected text values under \"" + std::string(key) + "\".");
    out.emplace(name, text.get<std::string>());
  }
  return out;
}

std::map<std::string, std::string> textMapOr(const Json& object, std::string_view key) {
  const Json* value = member(object, key);
  return value == nullptr ? std::map<std::string, std::string>{} : textMap(*value, key);
}

}  // namespace palvex::decoding
