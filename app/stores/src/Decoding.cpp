/*
 * Reads JSON objects into text maps, throwing at the first value that is not text, so a caller
 * never receives a partly filled map.
 */
#include "Decoding.hpp"

namespace palvex::decoding {

std::map<std::string, std::string> textMap(const Json& value, std::string_view key) {
  // The key is only used in the error messages; the value passed in is already the member itself.
  if (!value.is_object()) throw DecodingError("Expected an object for key \"" + std::string(key) + "\".");
  std::map<std::string, std::string> out;
  for (const auto& [name, text] : value.items()) {
    if (!text.is_string()) throw DecodingError("Expected text values under \"" + std::string(key) + "\".");
    out.emplace(name, text.get<std::string>());
  }
  return out;
}

std::map<std::string, std::string> textMapOr(const Json& object, std::string_view key) {
  const Json* value = optionalMember(object, key);
  return value == nullptr ? std::map<std::string, std::string>{} : textMap(*value, key);
}

}  // namespace palvex::decoding
