#include "palvex/windows/typedinput/TypedNumber.hpp"

#include <charconv>
#include <cmath>
#include <system_error>

namespace palvex::TypedNumber {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The length of the space or tab that `text` starts with (a UTF-8
// sequence), 0 when it starts with something else.
std::size_t leadingSpace(std::string_view text) {
  if (text.empty()) return 0;
  if (text[0] == ' ' || text[0] == '\t') return 1;
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  if (text.size() >= 2 && byte(0) == 0xC2 && byte(1) == 0xA0) return 2;  // U+00A0
  if (text.size() >= 3) {
    const char32_t c = ((byte(0) & 0x0F) << 12) | ((byte(1) & 0x3F) << 6) | (byte(2) & 0x3F);
    const bool threeBytes = (byte(0) & 0xF0) == 0xE0 && (byte(1) & 0xC0) == 0x80 && (byte(2) & 0xC0) == 0x80;
    if (threeBytes && (c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x202F || c == 0x205F || c == 0x3000)) {
      return 3;
    }
  }
  return 0;
}

// The same at the end of `text`.
std::size_t trailingSpace(std::string_view text) {
  for (std::size_t length : {std::size_t{1}, std::size_t{2}, std::size_t{3}}) {
    if (text.size() < length) break;
    if (leadingSpace(text.substr(text.size() - length)) == length) return length;
  }
  return 0;
}

// Splits off one leading sign; the digits must follow it directly.
std::string_view unsigned_(std::string_view text, bool& negative) {
  negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  return text;
}

}  // namespace

std::string_view trimmedSpacesAndTabs(std::string_view text) {
  while (const std::size_t length = leadingSpace(text)) text.remove_prefix(length);
  while (const std::size_t length = trailingSpace(text)) text.remove_suffix(length);
  return text;
}

std::optional<std::int64_t> wholeNumber(std::string_view text) {
  bool negative = false;
  const std::string_view digits = unsigned_(trimmedSpacesAndTabs(text), negative);
  if (digits.empty()) return std::nullopt;
  for (char c : digits) {
    if (!isDigit(c)) return std::nullopt;
  }
  // Read as unsigned so that the most negative value is reachable too.
  std::uint64_t magnitude = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude);
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  constexpr std::uint64_t largest = static_cast<std::uint64_t>(INT64_MAX);
  if (!negative) {
    if (magnitude > largest) return std::nullopt;
    return static_cast<std::int64_t>(magnitude);
  }
  if (magnitude > largest + 1) return std::nullopt;
  return magnitude == largest + 1 ? INT64_MIN : -static_cast<std::int64_t>(magnitude);
}

std::optional<double> decimalNumber(std::string_view text) {
  bool negative = false;
  const std::string_view number = unsigned_(trimmedSpacesAndTabs(text), negative);
  // Mantissa: digits with at most one point, at least one digit.
  std::size_t at = 0;
  std::size_t digits = 0;
  bool point = false;
  for (; at < number.size(); ++at) {
    if (isDigit(number[at])) {
      ++digits;
    } else if (number[at] == '.' && !point) {
      point = true;
    } else {
      break;
    }
  }
  if (digits == 0) return std::nullopt;
  if (at < number.size()) {
    if (number[at] != 'e' && number[at] != 'E') return std::nullopt;
    std::size_t exponent = at + 1;
    if (exponent < number.size() && (number[exponent] == '+' || number[exponent] == '-')) ++exponent;
    if (exponent == number.size()) return std::nullopt;
    for (std::size_t i = exponent; i < number.size(); ++i) {
      if (!isDigit(number[i])) return std::nullopt;
    }
  }
  // Only the checked notation reaches from_chars, so its own extras
  // (infinity, not-a-number) never apply.
  double value = 0;
  const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
  if (error != std::errc() || end != number.data() + number.size() || !std::isfinite(value)) return std::nullopt;
  return negative ? -value : value;
}

}  // namespace palvex::TypedNumber
