/*
 * Turns single lines of tool output into progress fractions from 0 to 1, with no value for a line
 * that doesn't parse as progress.
 */
#include "palvex/pipeline/ToolProgress.hpp"

#include <charconv>
#include <cmath>

#include "palvex/support/Text.hpp"

namespace palvex::ToolProgress {

std::optional<double> percentFraction(std::string_view line) {
  std::string_view text = withoutSpacesAndTabs(line);
  if (!text.ends_with('%')) return std::nullopt;
  text.remove_suffix(1);
  // from_chars rejects a leading plus sign, so it is removed first: "+45.5%" gives 0.455.
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  double value = 0;
  // from_chars reads the C locale's form whatever the process locale is.
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The number must fill the whole text, so "12abc%" is no progress line.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  const double fraction = value / 100.0;
  // from_chars also accepts "nan", which would slip past both range comparisons, so it is mapped
  // to 0 here.
  if (std::isnan(fraction) || fraction < 0) return 0.0;
  return fraction > 1 ? 1.0 : fraction;
}

std::optional<double> ffmpegFraction(std::string_view line, double duration) {
  constexpr std::string_view prefix = "out_time_us=";
  // The duration is a divisor in seconds, so it must be finite and above zero.
  if (!line.starts_with(prefix) || !std::isfinite(duration) || duration <= 0) return std::nullopt;
  std::string_view text = line.substr(prefix.size());
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.remove_suffix(1);
  if (text.empty()) return std::nullopt;
  long long micros = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), micros);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  // With a duration of 20, "out_time_us=5000000" is 5 seconds, or 0.25.
  const double fraction = static_cast<double>(micros) / 1e6 / duration;
  if (fraction < 0) return 0.0;
  return fraction > 1 ? 1.0 : fraction;
}

}  // namespace palvex::ToolProgress
