#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace palvex {

// A point in time. Documents store dates to the whole second in UTC.
using Date = std::chrono::system_clock::time_point;

// "2026-12-16T02:53:01Z": UTC, whole seconds (any fraction is dropped).
std::string formatISO8601(Date date);

// Strict reader of the form above: exactly "YYYY-MM-DDTHH:MM:SSZ" with a valid
// calendar date and time. Fractions, offsets and lower-case letters are refused.
std::optional<Date> parseISO8601(std::string_view text);

// The same form with every ':' replaced by '-', for use inside file names.
std::string formatISO8601ForFileName(Date date);

// The date truncated to the whole second, as it comes back from a document.
Date wholeSeconds(Date date);

}  // namespace palvex
