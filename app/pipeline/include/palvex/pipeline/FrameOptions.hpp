#pragma once

// How still frames are taken from a video: one every `interval` seconds from
// the start, at most `limit` of them per video. The frame-options window
// answers with one, and the frame export uses one for every video of a
// request. The defaults are what the window opens with.

#include <cstdint>

namespace palvex {

struct FrameOptions {
  double interval = 5;       // seconds between two frames
  std::int64_t limit = 100;  // most frames taken from one video

  bool operator==(const FrameOptions&) const = default;
};

}  // namespace palvex
