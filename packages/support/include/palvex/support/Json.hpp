#pragma once

// JSON conventions shared by every document and record:
// - objects keep their members sorted by key (nlohmann::json's default map);
// - dates are "2026-12-16T02:53:01Z" texts, identifiers upper-case UUID texts,
//   file locations absolute "file:" URL texts;
// - enumerations with associated values use the keyed form: one member named
//   after the case holding an object of the associated values;
// - lists that users build are read leniently: unreadable elements are dropped;
// - a number with no fraction is an integer wherever an integer is expected
//   ("1.0" reads as 1), whatever document it stands in;
// - no document nests arrays and objects deeper than maxJsonDepth.

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "palvex/support/Base64.hpp"
#include "palvex/support/Date.hpp"
#include "palvex/support/FileURL.hpp"
#include "palvex/support/UUID.hpp"

namespace palvex {

using Json = nlohmann::json;

// A document or record that cannot be read: wrong shape, bad value, missing key.
class DecodingError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

inline constexpr std::string_view kInvalidKeyCountMessage = "Invalid number of keys found, expected one.";

// The deepest nesting of arrays and objects parseJson reads: "[]" is 1 deep.
inline constexpr std::size_t maxJsonDepth = 512;

// {"<name>": payload}; payload defaults to an empty object.
Json encodeKeyedCase(std::string_view name, Json payload = Json::object());

// The case found by decodeKeyedCase. `payload` refers to the member inside the
// decoded value (never a copy), so it lives as long as that value.
struct KeyedCase {
  std::string name;
  const Json& payload;
};

// Finds the one member of `value` that names one of `cases`; members naming
// no case are ignored. Throws DecodingError with kInvalidKeyCountMessage when
// none or several case members are present, or when `value` is not an object.
KeyedCase decodeKeyedCase(const Json& value, std::initializer_list<std::string_view> cases);
KeyedCase decodeKeyedCase(const Json& value, const std::vector<std::string>& cases);

// Reads every element of an array as T, dropping those that fail. A value that
// is not an array throws DecodingError.
template <typename T>
std::vector<T> decodeLenientList(const Json& value) {
  if (!value.is_array()) throw DecodingError("Expected to decode an array.");
  std::vector<T> out;
  out.reserve(value.size());
  for (const auto& element : value) {
    try {
      out.push_back(element.template get<T>());
    } catch (const std::exception&) {
      // unreadable elements are dropped
    }
  }
  return out;
}

// Required member: throws DecodingError naming the key when it is absent.
const Json& requireMember(const Json& object, std::string_view key);
// Optional member: none when it is absent or null. Throws DecodingError
// unless `object` is an object.
const Json* optionalMember(const Json& object, std::string_view key);
template <typename T>
T requireValue(const Json& object, std::string_view key) {
  const Json& member = requireMember(object, key);
  try {
    return member.template get<T>();
  } catch (const DecodingError&) {
    throw;
  } catch (const std::exception& error) {
    throw DecodingError("Bad value for key \"" + std::string(key) + "\": " + error.what());
  }
}
// Optional member: the fallback when absent or null; a present value of the
// wrong type still throws.
template <typename T>
T valueOr(const Json& object, std::string_view key, T fallback) {
  const Json* member = optionalMember(object, key);
  if (!member) return fallback;
  try {
    return member->template get<T>();
  } catch (const DecodingError&) {
    throw;
  } catch (const std::exception& error) {
    throw DecodingError("Bad value for key \"" + std::string(key) + "\": " + error.what());
  }
}
template <typename T>
std::optional<T> optionalValue(const Json& object, std::string_view key) {
  const Json* member = optionalMember(object, key);
  if (!member) return std::nullopt;
  try {
    return member->template get<T>();
  } catch (const DecodingError&) {
    throw;
  } catch (const std::exception& error) {
    throw DecodingError("Bad value for key \"" + std::string(key) + "\": " + error.what());
  }
}

// Strict numbers: nlohmann::json would quietly read true as 1 and 2.5 as 2;
// these refuse both, and an integer outside Int's range. A number written with
// a fraction of zero ("1.0", "1e2") is the integer it names.
template <typename Int = std::int64_t>
Int integerValue(const Json& member, std::string_view key) {
  const auto refuse = [&] { return DecodingError("Expected an integer for key \"" + std::string(key) + "\"."); };
  if (member.is_number_float()) {
    const double value = member.template get<double>();
    // Int's bounds are powers of two (or zero), exact as doubles.
    const double end = std::ldexp(1.0, std::numeric_limits<Int>::digits);
    const double start = std::numeric_limits<Int>::is_signed ? -end : 0.0;
    if (std::trunc(value) != value || value < start || value >= end) throw refuse();
    return static_cast<Int>(value);
  }
  if (!member.is_number_integer()) throw refuse();
  if (member.is_number_unsigned()) {
    const auto value = member.template get<std::uint64_t>();
    if (value > static_cast<std::uint64_t>(std::numeric_limits<Int>::max())) throw refuse();
    return static_cast<Int>(value);
  }
  const auto value = member.template get<std::int64_t>();
  if (value < static_cast<std::int64_t>(std::numeric_limits<Int>::min()) ||
      (value > 0 && static_cast<std::uint64_t>(value) > static_cast<std::uint64_t>(std::numeric_limits<Int>::max())))
    throw refuse();
  return static_cast<Int>(value);
}
// Throws unless `value` is an object.
void requireObject(const Json& value);
// The member's integer, or none when it is absent or null.
template <typename Int = std::int64_t>
std::optional<Int> optionalInteger(const Json& object, std::string_view key) {
  const Json* member = optionalMember(object, key);
  if (!member) return std::nullopt;
  return integerValue<Int>(*member, key);
}
template <typename Int = std::int64_t>
Int requireInteger(const Json& object, std::string_view key) {
  return integerValue<Int>(requireMember(object, key), key);
}
template <typename Int = std::int64_t>
Int integerOr(const Json& object, std::string_view key, Int fallback) {
  return optionalInteger<Int>(object, key).value_or(fallback);
}
// The member's number (integer or not, never a Boolean), or none when absent or null.
std::optional<double> optionalNumber(const Json& object, std::string_view key);

// Pretty-printed document text (sorted keys, one member per line). Throws on
// text that is not UTF-8 rather than writing invalid JSON.
std::string dumpPretty(const Json& value);
// Compact text with sorted keys.
std::string dumpCompact(const Json& value);
// Parses text; throws DecodingError on invalid JSON and on arrays and objects
// nested deeper than maxJsonDepth (refused before any value is built, so deep
// input never exhausts the stack of whoever copies, compares or prints it).
Json parseJson(std::string_view text);

}  // namespace palvex

namespace nlohmann {

template <>
struct adl_serializer<palvex::Date> {
  static void to_json(json& j, const palvex::Date& date) { j = palvex::formatISO8601(date); }
  static void from_json(const json& j, palvex::Date& date) {
    if (!j.is_string()) throw palvex::DecodingError("Expected date string to be ISO8601-formatted.");
    const auto& text = j.get_ref<const std::string&>();
    auto parsed = palvex::parseISO8601(text);
    if (parsed) {
      date = *parsed;
      return;
    }
    if (palvex::isISO8601OutOfRange(text))
      throw palvex::DecodingError("The date " + text + " lies outside the range 1677-09-21 to 2262-04-11.");
    throw palvex::DecodingError("Expected date string to be ISO8601-formatted.");
  }
};

template <>
struct adl_serializer<palvex::UUID> {
  static void to_json(json& j, const palvex::UUID& id) { j = id.string(); }
  static void from_json(const json& j, palvex::UUID& id) {
    if (!j.is_string()) throw palvex::DecodingError("Attempted to decode UUID from a non-string.");
    auto parsed = palvex::UUID::parse(j.get_ref<const std::string&>());
    if (!parsed) throw palvex::DecodingError("Attempted to decode UUID from invalid UUID string.");
    id = *parsed;
  }
};

template <>
struct adl_serializer<palvex::FileURL> {
  static void to_json(json& j, const palvex::FileURL& url) { j = url.string(); }
  static void from_json(const json& j, palvex::FileURL& url) {
    if (!j.is_string()) throw palvex::DecodingError("Expected a file URL string.");
    auto parsed = palvex::FileURL::parse(j.get_ref<const std::string&>());
    if (!parsed) throw palvex::DecodingError("Invalid file URL.");
    url = *parsed;
  }
};

template <typename T>
struct adl_serializer<std::optional<T>> {
  static void to_json(json& j, const std::optional<T>& value) {
    if (value) j = *value; else j = nullptr;
  }
  static void from_json(const json& j, std::optional<T>& value) {
    if (j.is_null()) value.reset(); else value = j.get<T>();
  }
};

}  // namespace nlohmann
