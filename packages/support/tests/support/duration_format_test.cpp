/*
 * Checks a table of second counts against their clock text, with non-finite and negative input
 * reading as zero.
 */
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "palvex/support/DurationFormat.hpp"

namespace palvex {
namespace {

TEST(DurationFormatTest, RoundsToWholeSecondsAndAddsHoursFromOneHour) {
  struct Row {
    double seconds;
    std::string text;
  };
  // Rounding comes before the split into fields: 3599.5 becomes 3600 and reads 1:00:00, while
  // 3599.4 stays at 59:59.
  const Row rows[] = {
      {std::numeric_limits<double>::quiet_NaN(), "0:00"},
      {std::numeric_limits<double>::infinity(), "0:00"},
      {-1, "0:00"},
      {0, "0:00"},
      {0.4, "0:00"},
      {0.5, "0:01"},
      {7, "0:07"},
      {60, "1:00"},
      {750, "12:30"},
      {3599.4, "59:59"},
      {3599.5, "1:00:00"},
      {3723, "1:02:03"},
      {36000, "10:00:00"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.seconds);
    EXPECT_EQ(formatDuration(row.seconds), row.text);
  }
}

}  // namespace
}  // namespace palvex
