/*
 * Works out the pixel size of a resized picture. A rule is reduced to one factor applied to both
 * sides, which keeps the proportions up to rounding.
 */
#include "palvex/media/ResizeRule.hpp"

#include <algorithm>
#include <cmath>

namespace palvex {

namespace {

constexpr double kLargestSide = 2147483647.0;

// The result lies between 1 and kLargestSide, so a very thin picture never loses a side: 0.1 × 3
// rounds to 0 and becomes 1.
std::int64_t scaled(double factor, std::int64_t side) {
  double value = std::round(factor * static_cast<double>(side));  // halves away from zero
  if (!(value >= 1.0)) value = 1.0;                               // also a factor that is not a number
  return static_cast<std::int64_t>(std::min(value, kLargestSide));
}

double ratio(std::int64_t limit, std::int64_t side) {
  return side > 0 ? static_cast<double>(limit) / static_cast<double>(side) : 1.0;
}

}  // namespace

PixelDimensions ResizeRule::targetSize(std::int64_t pictureWidth, std::int64_t pictureHeight) const {
  double factor = 1.0;
  switch (kind) {
    case Kind::percent:
      factor = fraction;
      break;
    case Kind::maxWidth:
      factor = std::min(ratio(width, pictureWidth), 1.0);
      break;
    case Kind::maxHeight:
      factor = std::min(ratio(height, pictureHeight), 1.0);
      break;
    case Kind::fit:
      // The tighter limit wins, and 1.0 prevents enlarging: 4000×3000 in 1000×1000 takes
      // min(0.333, 0.25, 1) and gives 1000×750.
      factor = std::min({ratio(height, pictureHeight), ratio(width, pictureWidth), 1.0});
      break;
  }
  return {scaled(factor, pictureWidth), scaled(factor, pictureHeight)};
}

}  // namespace palvex
