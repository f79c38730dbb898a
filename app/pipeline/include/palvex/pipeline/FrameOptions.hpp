#pragma once

// What the frame-options window answers for the frames action: the seconds
// between two saved frames and the most frames to save.

#include <cstdint>

namespace palvex {

struct FrameOptions {
  double interval = 5;
  std::int64_t limit = 100;

  bool operator==(const FrameOptions&) const = default;
};

}  // namespace palvex
