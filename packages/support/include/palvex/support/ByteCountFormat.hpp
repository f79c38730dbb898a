#pragma once

// A number of bytes as people read it: "1 byte", "512 bytes", "1.5 KB",
// "12.3 MB", "4.21 GB" (decimal units of 1000; KB without decimals, MB with
// one, larger units with two; trailing zeros dropped; "." as the decimal
// point whatever the locale). Pure; any thread.

#include <cstdint>
#include <string>

namespace palvex {

// The count rounded to the nearest figure of its unit.
std::string formatByteCount(std::int64_t bytes);

// What an item needs beside what its drive has free, as formatByteCount
// words them, for a sentence that sets one against the other.
struct NeedAndRoomText {
  std::string needed;
  std::string available;
};

// When the two counts differ, both take as many more decimals than their
// units show as it takes for them to read apart (up to the exact count:
// "1.223 MB" beside "1.215 MB", never "1.2 MB" beside "1.2 MB"). The room
// is rounded to the nearest figure, the need up, so that it never reads
// smaller than it is. Negative counts are worded as formatByteCount words
// them.
NeedAndRoomText formatNeedAndRoom(std::int64_t needed, std::int64_t available);

}  // namespace palvex
