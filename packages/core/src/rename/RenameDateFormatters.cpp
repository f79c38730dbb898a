#include "palvex/core/rename/RenameDateFormatters.hpp"

#include <unicode/calendar.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/unistr.h>

#include <chrono>
#include <map>
#include <string_view>
#include <utility>

namespace palvex {

namespace {

// Whether a pattern writes nothing but fields of the calendar day (era, year,
// quarter, month, week, day, weekday) and quoted or other literal text: its
// text is then the same for every moment of one day.
bool writesDayOnly(std::string_view pattern) {
  constexpr std::string_view dayFields = "GyYuUrQqMLlwWdDFgEec";
  bool quoted = false;
  for (const char c : pattern) {
    if (c == '\'') {
      quoted = !quoted;  // "''" is a literal quote, inside quotes or out
    } else if (!quoted && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) &&
               dayFields.find(c) == std::string_view::npos) {
      return false;
    }
  }
  return true;
}

constexpr UDate kTwoDays = 2.0 * 24 * 60 * 60 * 1000;

}  // namespace

struct RenameDateFormatters::Impl {
  struct Formatter {
    std::unique_ptr<icu::SimpleDateFormat> format;  // none when it could not be built
    // The last date written and its text: a rule stamping today's date writes
    // the same one for every file.
    std::optional<UDate> lastDate;
    std::string lastText;
    // For a pattern that writes only the day: the calendar of the formatter
    // and the local day [dayStart, dayEnd) that lastText stands for, so that
    // the files of one day (a folder of photos) are written once. Empty when
    // dayStart == dayEnd.
    std::unique_ptr<icu::Calendar> calendar;
    UDate dayStart = 0;
    UDate dayEnd = 0;

    // Finds the local day around `when`. It is kept only when the calendar
    // agrees that its first and last millisecond have the day number of
    // `when`: day numbers only grow, so every moment between has that day.
    void rememberDay(UDate when) {
      dayStart = dayEnd = 0;
      if (!calendar) return;
      UErrorCode status = U_ZERO_ERROR;
      const auto dayNumber = [&](UDate moment) {
        calendar->setTime(moment, status);
        return calendar->get(UCAL_JULIAN_DAY, status);
      };
      const int32_t day = dayNumber(when);
      calendar->set(UCAL_HOUR_OF_DAY, 0);
      calendar->set(UCAL_MINUTE, 0);
      calendar->set(UCAL_SECOND, 0);
      calendar->set(UCAL_MILLISECOND, 0);
      const UDate start = calendar->getTime(status);
      calendar->add(UCAL_DATE, 1, status);
      const UDate end = calendar->getTime(status);
      if (U_FAILURE(status) || !(start <= when && when < end) || end - start > kTwoDays) return;
      if (dayNumber(start) != day || dayNumber(end - 1) != day || U_FAILURE(status)) return;
      dayStart = start;
      dayEnd = end;
    }
  };
  using Formatters = std::map<std::pair<std::string, std::string>, Formatter>;
  Formatters formatters;                         // by pattern and locale
  Formatters::iterator last = formatters.end();  // the one used last
};

RenameDateFormatters::RenameDateFormatters() : impl_(std::make_unique<Impl>()) {}

RenameDateFormatters::~RenameDateFormatters() = default;

std::optional<std::string> RenameDateFormatters::format(std::string_view pattern, std::string_view locale,
                                                        Date date) {
  // A run mostly asks for the pattern it asked for last: one per date rule.
  auto found = impl_->last;
  if (found == impl_->formatters.end() || found->first.first != pattern || found->first.second != locale) {
    found = impl_->formatters.find(std::make_pair(std::string(pattern), std::string(locale)));
  }
  if (found == impl_->formatters.end()) {
    auto key = std::make_pair(std::string(pattern), std::string(locale));
    UErrorCode status = U_ZERO_ERROR;
    auto formatter = std::make_unique<icu::SimpleDateFormat>(
        icu::UnicodeString::fromUTF8(icu::StringPiece(pattern.data(), static_cast<int32_t>(pattern.size()))),
        icu::Locale(key.second.c_str()), status);
    if (U_FAILURE(status)) formatter.reset();
    Impl::Formatter made;
    if (formatter && writesDayOnly(pattern)) made.calendar.reset(formatter->getCalendar()->clone());
    made.format = std::move(formatter);
    found = impl_->formatters.emplace(std::move(key), std::move(made)).first;
  }
  impl_->last = found;
  Impl::Formatter& formatter = found->second;
  if (!formatter.format) return std::nullopt;
  const auto milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(date.time_since_epoch());
  const auto when = static_cast<UDate>(milliseconds.count());
  if (formatter.lastDate == when || (formatter.dayStart <= when && when < formatter.dayEnd)) return formatter.lastText;
  icu::UnicodeString formatted;
  formatter.format->format(when, formatted);
  formatter.lastText.clear();
  formatted.toUTF8String(formatter.lastText);
  formatter.lastDate = when;
  formatter.rememberDay(when);
  return formatter.lastText;
}

}  // namespace palvex
