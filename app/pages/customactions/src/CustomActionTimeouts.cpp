#include "palvex/pages/customactions/CustomActionTimeouts.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "palvex/core/catalogue/CustomActionParameters.hpp"
#include "palvex/core/l10n/L10n.hpp"

namespace palvex::CustomActionTimeouts {

namespace {

std::string unit(std::int64_t count, std::string_view one, std::string_view many) {
  return count == 1 ? L10n::string(one) : L10n::format(many, count);
}

}  // namespace

std::vector<double> choices(double current) {
  std::vector<double> values(standard.begin(), standard.end());
  if (std::find(values.begin(), values.end(), current) != values.end()) return values;
  values.push_back(current);
  // NaN has no place in an order: it goes last, where sorting cannot trip on it.
  std::stable_sort(values.begin(), values.end(), [](double a, double b) {
    if (std::isnan(a)) return false;
    if (std::isnan(b)) return true;
    return a < b;
  });
  return values;
}

std::string title(double seconds) {
  // 2^63 is exactly representable; anything from there on (or negative, or
  // not a number) has no 64-bit integer, and converting it would be undefined.
  constexpr double limit = 9223372036854775808.0;
  if (!std::isfinite(seconds) || seconds < 0 || seconds >= limit) {
    return L10n::format("customActions.timeout.seconds %@", CustomActionParameter::format(seconds));
  }
  const auto whole = static_cast<std::int64_t>(seconds);
  std::vector<std::string> parts;
  if (whole < 3600) {
    if (const auto minutes = whole / 60; minutes > 0) {
      parts.push_back(unit(minutes, "customActions.timeout.minute", "customActions.timeout.minutes %lld"));
    }
    if (const auto rest = whole % 60; rest > 0 || whole == 0) {
      parts.push_back(unit(rest, "customActions.timeout.second", "customActions.timeout.seconds %lld"));
    }
  } else {
    const auto hours = whole / 3600;
    parts.push_back(unit(hours, "customActions.timeout.hour", "customActions.timeout.hours %lld"));
    if (const auto minutes = whole % 3600 / 60; minutes > 0) {
      parts.push_back(unit(minutes, "customActions.timeout.minute", "customActions.timeout.minutes %lld"));
    }
  }
  std::string label = parts.front();
  for (std::size_t index = 1; index < parts.size(); ++index) label += ", " + parts[index];
  return label;
}

}  // namespace palvex::CustomActionTimeouts
