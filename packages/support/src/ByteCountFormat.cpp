#include "palvex/support/ByteCountFormat.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string_view>
#include <utility>

namespace palvex {

namespace {

struct Unit {
  const char* name;
  int decimals;  // shown by default
};
constexpr Unit kUnits[] = {{"KB", 0}, {"MB", 1}, {"GB", 2}, {"TB", 2}, {"PB", 2}};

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

std::string smallCount(std::int64_t bytes) { return bytes == 1 ? "1 byte" : std::to_string(bytes) + " bytes"; }

// `bytes` (not negative) in its unit with `extra` more decimals than the
// unit shows by default (at most the exact count), rounded up when `up`,
// else to the nearest figure. Counted in whole quanta of the last decimal,
// so that no binary fraction turns a rounded-up figure into a smaller one.
std::string formatInUnit(std::uint64_t bytes, bool up, int extra) {
  if (bytes < 1000) return smallCount(static_cast<std::int64_t>(bytes));
  std::uint64_t scale = 1;
  for (std::size_t index = 0; index < std::size(kUnits); ++index) {
    scale *= 1000;
    const int exactDecimals = 3 * static_cast<int>(index + 1);
    const int decimals = std::min(kUnits[index].decimals + extra, exactDecimals);
    std::uint64_t places = 1;
    for (int i = 0; i < decimals; ++i) places *= 10;
    const std::uint64_t quantum = scale / places;
    const std::uint64_t count = up ? bytes / quantum + (bytes % quantum != 0) : (bytes + quantum / 2) / quantum;
    // A count that reaches 1000 of this unit is shown in the next one.
    if (count >= 1000 * places && index + 1 < std::size(kUnits)) continue;
    std::string text = std::to_string(count / places);
    if (decimals > 0) {
      std::string fraction = std::to_string(count % places);
      fraction.insert(0, static_cast<std::size_t>(decimals) - fraction.size(), '0');
      while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
      if (!fraction.empty()) text += "." + fraction;
    }
    return text + " " + kUnits[index].name;
  }
  return std::to_string(bytes) + " bytes";
}

}  // namespace

std::string formatByteCount(std::int64_t bytes) {
  if (bytes < 1000 && bytes > -1000) return smallCount(bytes);
  double value = static_cast<double>(bytes);
  for (const auto& [unit, decimals] : kUnits) {
    value /= 1000.0;
    if (std::fabs(value) < 999.5 || std::string_view(unit) == "PB") return decimal(value, decimals) + " " + unit;
  }
  return std::to_string(bytes) + " bytes";
}

NeedAndRoomText formatNeedAndRoom(std::int64_t needed, std::int64_t available) {
  if (needed < 0 || available < 0) return {formatByteCount(needed), formatByteCount(available)};
  // Beyond the largest unit's exact count no decimal is left to add.
  constexpr int kMostExtra = 3 * static_cast<int>(std::size(kUnits));
  const auto need = static_cast<std::uint64_t>(needed);
  const auto room = static_cast<std::uint64_t>(available);
  // The decimals are those at which the two counts, each rounded to the
  // nearest figure, read apart; the need is then rounded up, which keeps
  // it apart (and above the room, when it is larger).
  int extra = 0;
  while (extra < kMostExtra && need != room && formatInUnit(need, false, extra) == formatInUnit(room, false, extra)) {
    ++extra;
  }
  return {formatInUnit(need, true, extra), formatInUnit(room, false, extra)};
}

}  // namespace palvex
