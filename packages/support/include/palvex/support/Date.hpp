#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace palvex {

// A point in time. Documents store dates to the whole second in UTC. The
// clock counts nanoseconds in 64 bits, so a Date lies between 1677-09-21 and
// 2262-04-11; arithmetic on dates must stay inside that range.
using Date = std::chrono::system_clock::time_point;

// "2026-12-16T02:53:01Z": UTC, whole seconds (any fraction is dropped).
std::string formatISO8601(Date date);

// Strict reader of the form above: exactly "YYYY-MM-DDTHH:MM:SSZ" with a valid
// calendar date and time. Fractions, offsets and lower-case letters are refused,
// and so is a date a Date cannot hold (see isISO8601OutOfRange).
std::optional<Date> parseISO8601(std::string_view text);
// True when `text` has the form above but names a second outside the range
// of Date (before 1677-09-21T00:12:44Z or after 2262-04-11T23:47:16Z), so that
// readers can say why they refuse it.
bool isISO8601OutOfRange(std::string_view text);

// The same form with every ':' replaced by '-', for use inside file names.
std::string formatISO8601ForFileName(Date date);

// The date truncated to the whole second, as it comes back from a document.
Date wholeSeconds(Date date);

// The seconds from `from` to `to` (negative when `to` is earlier), taken from
// the exact difference in nanoseconds: never overflows, for any two dates.
double secondsBetween(Date from, Date to);

}  // namespace palvex
