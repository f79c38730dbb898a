#pragma once

// What the crop window shows of a picture: 8-bit RGBA rows with straight
// alpha, `stride` bytes apart, and the size of the picture file in pixels,
// which is what the selection is measured in. The pixels may be fewer than
// the file's (the image service shrinks very large pictures, and the window
// never draws more than 4 x 640 by 4 x 420 points): they are drawn stretched
// to the canvas. The window owns its copy, made on the request's thread, so
// the main thread does no per-pixel work beyond scaling for the zoom and never
// reads the caller's picture.

#include <cstdint>
#include <vector>

namespace palvex {

struct Picture;

struct CropRaster {
  int width = 0;                   // pixels held
  int height = 0;
  int stride = 0;                  // bytes per row, at least width * 4
  std::vector<std::uint8_t> rgba;  // height rows of stride bytes
  // The picture file's size in pixels; 0 means width and height.
  int fileWidth = 0;
  int fileHeight = 0;
  // Every alpha byte is 255 (the picture had no alpha channel).
  bool opaque = true;

  int pixelWidth() const { return fileWidth > 0 ? fileWidth : width; }
  int pixelHeight() const { return fileHeight > 0 ? fileHeight : height; }

  // The picture's pixels as RGBA (opaque where it has no alpha), averaged
  // down by a whole factor when that keeps them within `maxWidth` by
  // `maxHeight` (never below it by more than that factor's rounding). The
  // file size undoes the picture's own shrinking. Any thread.
  static CropRaster from(const Picture& picture, int maxWidth = 2560, int maxHeight = 1680);
};

}  // namespace palvex
