// The frame plan of an extraction, worked out before any file is read: the
// frame options window shows it while the user picks an interval.

#include <cmath>

#include "palvex/media/MediaService.hpp"

namespace palvex::MediaService {

namespace {

bool isPositiveNumber(double value) { return std::isfinite(value) && value > 0; }

}  // namespace

int projectedFrameCount(double duration, double interval) {
  if (!isPositiveNumber(interval) || !(duration > 0) || !std::isfinite(duration)) return 0;
  const double count = std::ceil(duration / interval);
  return count >= 2147483647.0 ? 2147483647 : static_cast<int>(count);
}

std::vector<double> plannedFrameTimes(double duration, double interval, int limit) {
  std::vector<double> times;
  if (!isPositiveNumber(interval)) return times;  // 0, a negative or NaN step would never get past the end
  for (double t = 0; static_cast<int>(times.size()) < limit; t += interval) {
    const bool within = duration <= 0.001 ? t < 0.001 : t < duration;
    if (!within) break;
    times.push_back(t);
  }
  return times;
}

}  // namespace palvex::MediaService
