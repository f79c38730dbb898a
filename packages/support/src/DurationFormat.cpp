#include "palvex/support/DurationFormat.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include <fmt/format.h>

namespace palvex {

std::string formatDuration(double seconds) {
  if (!std::isfinite(seconds) || seconds < 0) return "0:00";
  // std::round rounds halves away from zero; beyond this the count of hours
  // still fits, and no recording is that long.
  const auto total = static_cast<std::int64_t>(std::round(std::min(seconds, 9.0e15)));
  const std::int64_t minutes = (total % 3600) / 60;
  const std::int64_t rest = total % 60;
  if (total < 3600) return fmt::format("{}:{:02}", minutes, rest);
  return fmt::format("{}:{:02}:{:02}", total / 3600, minutes, rest);
}

}  // namespace palvex
