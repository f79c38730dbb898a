#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "palvex/support/ByteCountFormat.hpp"

namespace palvex {
namespace {

// A need set against the room on a drive never reads as the same figure
// when the counts differ, and never reads smaller than it is.
TEST(ByteCountFormatTest, ANeedAndTheRoomReadApartAndTheNeedIsNeverRoundedDown) {
  struct Row {
    std::int64_t needed;
    std::int64_t available;
    std::string neededText;
    std::string availableText;
  };
  const Row rows[] = {
      {1222620, 1215488, "1.223 MB", "1.215 MB"},
      {2000000, 1500000, "2 MB", "1.5 MB"},
      {7200000, 1200000, "7.2 MB", "1.2 MB"},
      {1240001, 1200000, "1.25 MB", "1.2 MB"},
      {1200001, 1200000, "1.200001 MB", "1.2 MB"},
      {12345, 12000, "12.4 KB", "12 KB"},
      {999001, 998000, "1 MB", "998 KB"},
      {5000, 5000, "5 KB", "5 KB"},
      {900, 10, "900 bytes", "10 bytes"},
      {3450000001, 3440000000, "3.46 GB", "3.44 GB"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.needed) + " against " + std::to_string(row.available));
    const NeedAndRoomText text = formatNeedAndRoom(row.needed, row.available);
    EXPECT_EQ(text.needed, row.neededText);
    EXPECT_EQ(text.available, row.availableText);
  }
}

}  // namespace
}  // namespace palvex
