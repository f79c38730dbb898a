#include "palvex/support/ByteCountFormat.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string_view>
#include <utility>

namespace palvex {

namespace {

// A number with at most `decimals` places, trailing zeros dropped, "." as
// the decimal point whatever the locale.
std::string decimal(double value, int decimals) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
  std::string text(buffer);
  // snprintf follows LC_NUMERIC; the program never sets it, but be sure.
  std::replace(text.begin(), text.end(), ',', '.');
  if (text.find('.') != std::string::npos) {
    while (text.back() == '0') text.pop_back();
    if (text.back() == '.') text.pop_back();
  }
  return text;
}

}  // namespace

std::string formatByteCount(std::int64_t bytes) {
  if (bytes == 1) return "1 byte";
  if (bytes < 1000 && bytes > -1000) return std::to_string(bytes) + " bytes";
  static constexpr std::pair<const char*, int> kUnits[] = {{"KB", 0}, {"MB", 1}, {"GB", 2}, {"TB", 2}, {"PB", 2}};
  double value = static_cast<double>(bytes);
  for (const auto& [unit, decimals] : kUnits) {
    value /= 1000.0;
    if (std::fabs(value) < 999.5 || std::string_view(unit) == "PB") return decimal(value, decimals) + " " + unit;
  }
  return std::to_string(bytes) + " bytes";
}

}  // namespace palvex
