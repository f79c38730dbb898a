#pragma once

// The date formatters of one rename preview run. Building a formatter costs far
// more than writing a date with it, and a date rule writes one date for every
// file of the batch, so a run builds each formatter once, keyed by pattern and
// locale, and keeps it until the run ends. Not for concurrent use: one object
// per run, on the thread of that run.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "palvex/support/Date.hpp"

namespace palvex {

class RenameDateFormatters {
 public:
  RenameDateFormatters();
  ~RenameDateFormatters();
  RenameDateFormatters(const RenameDateFormatters&) = delete;
  RenameDateFormatters& operator=(const RenameDateFormatters&) = delete;

  // The date written with a pattern of Unicode date-field symbols in the
  // locale, in the time zone the process had when this pair was first used;
  // none when no formatter can be built for the pattern (remembered too).
  std::optional<std::string> format(std::string_view pattern, std::string_view locale, Date date);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace palvex
