#pragma once

// The pixels the crop window shows: 8-bit RGBA rows with straight alpha,
// `stride` bytes apart. The window owns its copy, made on the request's
// thread, so the main thread does no per-pixel work to open it and never
// reads the caller's picture.

#include <cstdint>
#include <vector>

namespace palvex {

struct Picture;

struct CropRaster {
  int width = 0;
  int height = 0;
  int stride = 0;                  // bytes per row, at least width * 4
  std::vector<std::uint8_t> rgba;  // height rows of stride bytes
  // Pixels of this raster per pixel of the picture file (1 unless the
  // picture was shrunk when it was read): a rectangle here is one of the
  // file divided by it.
  double scale = 1.0;

  // The picture's pixels as RGBA (opaque where it has no alpha). Any thread.
  static CropRaster from(const Picture& picture);
};

}  // namespace palvex
