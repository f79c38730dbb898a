// Numbers typed into option fields.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "palvex/windows/typedinput/TypedNumber.hpp"

namespace palvex {
namespace {

// The rows at the edge of the range trace the limits: 9223372036854775807 passes as the largest
// magnitude, one more is refused when positive, and the same magnitude after a minus sign becomes
// INT64_MIN. The 23-digit row fails earlier, since it does not fit the unsigned 64-bit value
// either.
TEST(TypedNumberTest, WholeNumbers) {
  struct Case {
    std::string text;
    std::optional<std::int64_t> expected;
  };
  // The no-break space and the 12 stand in separate literals because a hex escape takes in every
  // hex digit that follows it; joined, the digits would become part of the escape.
  const std::vector<Case> cases = {
      {"250", 250},
      {" \t64 \t", 64},
      {"\xC2\xA0"
       "12\xE2\x80\x83",
       12},  // no-break space, em space
      {"+8", 8},
      {"-5", -5},
      {"007", 7},
      {"9223372036854775807", INT64_MAX},
      {"-9223372036854775808", INT64_MIN},
      {"9223372036854775808", std::nullopt},
      {"99999999999999999999999", std::nullopt},
      {"", std::nullopt},
      {"+", std::nullopt},
      {"+-3", std::nullopt},
      {"1 000", std::nullopt},
      {"1.5", std::nullopt},
      {"12 MB", std::nullopt},
      {"0x10", std::nullopt},
      {"3\n", std::nullopt},           // line breaks are not trimmed
      {"\xEF\xBC\x93", std::nullopt},  // a full-width digit
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(TypedNumber::wholeNumber(c.text), c.expected);
  }
}

// Exact comparison of doubles works here because the parser and the compiler's literals both round
// to the nearest double.
TEST(TypedNumberTest, DecimalNumbers) {
  struct Case {
    std::string text;
    std::optional<double> expected;
  };
  // "1 e1" is refused although its outer ends are fine: the mantissa scan stops at the inner
  // space, which is no exponent letter. "inf" and "nan" stop at once with no digit counted.
  const std::vector<Case> cases = {
      {"0.1", 0.1},
      {"2.5", 2.5},
      {"\t2 ", 2},
      {"+3", 3},
      {"-1", -1},
      {".5", 0.5},
      {"5.", 5},
      {"1e1", 10},
      {"1E-1", 0.1},
      {"2e+2", 200},
      {"", std::nullopt},
      {"2,5", std::nullopt},
      {"abc", std::nullopt},
      {"inf", std::nullopt},
      {"+inf", std::nullopt},
      {"infinity", std::nullopt},
      {"nan", std::nullopt},
      {"NaN", std::nullopt},
      {"0x1p3", std::nullopt},
      {"0x10", std::nullopt},
      {"1e400", std::nullopt},
      {"1e", std::nullopt},
      {".", std::nullopt},
      {"1..2", std::nullopt},
      {"++1", std::nullopt},
      {"1 e1", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(TypedNumber::decimalNumber(c.text), c.expected);
  }
}

}  // namespace
}  // namespace palvex
