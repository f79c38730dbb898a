#pragma once

// Numbers typed into a field, read strictly and the same in every locale:
// spaces and tabs around the number are dropped (the Unicode space
// separators and the horizontal tab, not line breaks); anything else that is
// not part of the number makes the text unreadable. No function throws.

#include <cstdint>
#include <optional>
#include <string_view>

namespace palvex::TypedNumber {

// `text` without spaces and tabs at either end.
std::string_view trimmedSpacesAndTabs(std::string_view text);

// A whole number: an optional "+" or "-", then one or more ASCII digits and
// nothing else. None for anything else and for a value outside the signed
// 64-bit range.
std::optional<std::int64_t> wholeNumber(std::string_view text);

// A decimal number: an optional "+" or "-", digits with an optional "." (at
// least one digit in all), then an optional exponent ("e" or "E", an
// optional sign, digits). No decimal comma, no hexadecimal, no spelled-out
// infinity or not-a-number; a value too large for a double gives none.
std::optional<double> decimalNumber(std::string_view text);

}  // namespace palvex::TypedNumber
