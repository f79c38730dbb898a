#pragma once

// A decoded picture in memory: 8-bit sRGB, rows packed without padding, three
// bytes a pixel (RGB) or four (RGBA, straight alpha) when it has alpha.
//
// The image service never hands out a bitmap above maxPixels: a larger
// picture is shrunk while it is read, and `scale` says by how much, so a
// caller that works in the file's pixels (the crop rectangle) can convert.

#include <cstdint>
#include <vector>

namespace palvex {

struct Picture {
  // The most pixels a decoded picture may hold (100 megapixels).
  static constexpr std::int64_t maxPixels = 100'000'000;

  int width = 0;
  int height = 0;
  bool hasAlpha = false;
  std::vector<std::uint8_t> pixels;  // height rows of width * bytesPerPixel() bytes
  // Pixels of this picture per pixel of the upright file (1 unless shrunk):
  // a point (x, y) here is (x / scale, y / scale) in the file.
  double scale = 1.0;

  int bytesPerPixel() const { return hasAlpha ? 4 : 3; }
};

}  // namespace palvex
