#pragma once

// How a picture's pixel size changes. percent scales by its fraction (above 1
// enlarges); maxWidth, maxHeight and fit only ever shrink. Equal when case and
// payload are equal.

#include <cstdint>

namespace palvex {

// A whole-pixel size.
struct PixelDimensions {
  std::int64_t width = 0;
  std::int64_t height = 0;
  bool operator==(const PixelDimensions&) const = default;
};

struct ResizeRule {
  enum class Kind { percent, maxWidth, maxHeight, fit };

  static ResizeRule percent(double fraction) { return {Kind::percent, fraction, 0, 0}; }
  static ResizeRule maxWidth(std::int64_t width) { return {Kind::maxWidth, 0, width, 0}; }
  static ResizeRule maxHeight(std::int64_t height) { return {Kind::maxHeight, 0, 0, height}; }
  static ResizeRule fit(std::int64_t width, std::int64_t height) { return {Kind::fit, 0, width, height}; }

  // The size of a width x height picture after the change: each side scaled
  // by the case's factor, rounded to the nearest whole number (halves away
  // from zero) and at least 1. A factor that is not a number counts as 0;
  // sides are capped at 2^31 - 1, which no picture reaches.
  PixelDimensions targetSize(std::int64_t width, std::int64_t height) const;

  Kind kind = Kind::percent;
  double fraction = 1.0;    // percent
  std::int64_t width = 0;   // maxWidth, fit
  std::int64_t height = 0;  // maxHeight, fit

  bool operator==(const ResizeRule&) const = default;
};

}  // namespace palvex
