/*
 * Turns a length in seconds into clock text, such as 1:02:05 for 3725, or a dash when it is not
 * finite, negative or too large.
 */
#include "palvex/media/DurationText.hpp"

#include <cmath>
#include <cstdint>
#include <cstdio>

namespace palvex {

std::string durationText(double seconds) {
  // Beyond about 3 million years the whole seconds no longer fit the counter.
  if (!std::isfinite(seconds) || seconds < 0 || seconds > 1e17) return "\u2014";
  // Rounded once, before the split, so that a carry reaches every unit: 59.6 becomes 60 and prints
  // 1:00.
  const auto total = static_cast<std::int64_t>(std::llround(seconds));
  const std::int64_t hours = total / 3600;
  const std::int64_t minutes = total / 60 % 60;
  const std::int64_t rest = total % 60;
  char text[64];
  if (hours > 0) {
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", static_cast<long long>(hours),
                  static_cast<long long>(minutes), static_cast<long long>(rest));
  } else {
    std::snprintf(text, sizeof text, "%lld:%02lld", static_cast<long long>(minutes), static_cast<long long>(rest));
  }
  return text;
}

}  // namespace palvex
