/*
 * Converts between Date values and UTC text such as 2024-01-31T08:05:09Z, and does rounding and
 * subtraction on dates. Reading has two stages: the text is checked and counted in whole seconds,
 * then that count is compared with what Date can hold. Both public readers share these stages, so
 * malformed text gives none from one and false from the other, while a real moment beyond the
 * range gives none and true.
 */
#include "palvex/support/Date.hpp"

#include <algorithm>
#include <cstdio>

namespace palvex {

std::string formatISO8601(Date date) {
  using namespace std::chrono;
  // Rounds towards the past, also before 1970: half a second before the epoch becomes 23:59:59 on
  // 1969-12-31, where truncation would give midnight of the next day.
  const auto secs = floor<seconds>(date);
  const auto days = floor<std::chrono::days>(secs);
  const year_month_day ymd{days};
  const hh_mm_ss<seconds> hms{secs - days};
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02u%c%02d:%02d:%02dZ", static_cast<int>(ymd.year()),
                static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()), 'T',
                static_cast<int>(hms.hours().count()), static_cast<int>(hms.minutes().count()),
                static_cast<int>(hms.seconds().count()));
  return buffer;
}

std::string formatISO8601ForFileName(Date date) {
  std::string text = formatISO8601(date);
  std::replace(text.begin(), text.end(), ':', '-');
  return text;
}

Date wholeSeconds(Date date) {
  return std::chrono::floor<std::chrono::seconds>(date);
}

double secondsBetween(Date from, Date to) {
  // The difference of two 64-bit counts needs 65 bits.
  const __int128 nanoseconds = static_cast<__int128>(std::chrono::nanoseconds(to.time_since_epoch()).count()) -
                               std::chrono::nanoseconds(from.time_since_epoch()).count();
  return static_cast<double>(nanoseconds) / 1e9;
}

namespace {
// The caller must have checked the length, since text[i] is not bounds-checked here. On failure
// out may hold a partial number.
bool digits(std::string_view text, size_t from, size_t count, int& out) {
  out = 0;
  for (size_t i = from; i < from + count; ++i) {
    const char c = text[i];
    if (c < '0' || c > '9') return false;
    out = out * 10 + (c - '0');
  }
  return true;
}

// The second named by text of the strict form, counted in seconds (which hold
// every year from 0000 to 9999), or none when the text is not of that form.
std::optional<std::chrono::sys_seconds> parseSeconds(std::string_view text) {
  using namespace std::chrono;
  // 0123456789012345678 9
  // YYYY-MM-DDTHH:MM:SSZ
  if (text.size() != 20) return std::nullopt;
  if (text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' || text[16] != ':' ||
      text[19] != 'Z')
    return std::nullopt;
  int y, mo, d, h, mi, s;
  if (!digits(text, 0, 4, y) || !digits(text, 5, 2, mo) || !digits(text, 8, 2, d) ||
      !digits(text, 11, 2, h) || !digits(text, 14, 2, mi) || !digits(text, 17, 2, s))
    return std::nullopt;
  const year_month_day ymd{year{y}, month{static_cast<unsigned>(mo)}, day{static_cast<unsigned>(d)}};
  // Rejects days the calendar lacks, such as 2023-02-29, and a leap second written as 60.
  if (!ymd.ok() || h > 23 || mi > 59 || s > 59) return std::nullopt;
  return sys_seconds{sys_days{ymd} + hours{h} + minutes{mi} + seconds{s}};
}

bool fitsInDate(std::chrono::sys_seconds time) {
  using namespace std::chrono;
  // Compared in seconds, because converting to a finer Date first could overflow. Both limits are
  // rounded inwards, so every accepted second converts.
  return time >= ceil<seconds>(Date::min()) && time <= floor<seconds>(Date::max());
}

}  // namespace

std::optional<Date> parseISO8601(std::string_view text) {
  const auto time = parseSeconds(text);
  if (!time || !fitsInDate(*time)) return std::nullopt;
  return Date{*time};
}

bool isISO8601OutOfRange(std::string_view text) {
  const auto time = parseSeconds(text);
  return time && !fitsInDate(*time);
}

}  // namespace palvex
