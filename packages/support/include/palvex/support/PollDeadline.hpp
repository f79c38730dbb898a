#pragma once

// Time limits of work that waits in poll(2): the moment a limit given in
// seconds runs out, and how long one poll may wait for it.

#include <algorithm>
#include <chrono>

namespace palvex {

// `seconds` after `start`: zero, negative or NaN is `start` itself; more than
// 1e9 (infinity included) is no limit, the clock's largest time point.
inline std::chrono::steady_clock::time_point deadlineAfter(std::chrono::steady_clock::time_point start,
                                                           double seconds) {
  using Clock = std::chrono::steady_clock;
  if (!(seconds > 0)) return start;
  if (seconds > 1e9) return Clock::time_point::max();
  return start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

// The poll(2) timeout until `deadline`: -1 for no limit, else whole
// milliseconds rounded up, at most a day.
inline int pollTimeout(std::chrono::steady_clock::time_point deadline, std::chrono::steady_clock::time_point now) {
  if (deadline == std::chrono::steady_clock::time_point::max()) return -1;
  if (deadline <= now) return 0;
  const auto wait = std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count();
  return static_cast<int>(std::min<decltype(wait)>(wait, 24 * 3600 * 1000));
}

}  // namespace palvex
