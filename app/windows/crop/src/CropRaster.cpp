/*
 * Converts a picture into the four-byte pixels the crop window draws, shrinking it when it exceeds
 * the given limits. CropRaster::from() works out the file size, picks one whole factor for both
 * axes and sizes the buffer. It then either copies the pixels or hands them to averageDown(),
 * which passes factor 2 on to halve(). Both helpers rely on the raster's dimensions, stride and
 * buffer being set beforehand.
 */
#include "palvex/windows/crop/CropRaster.hpp"

#include <algorithm>
#include <cmath>

#include "palvex/media/Picture.hpp"

namespace palvex {

namespace {

// Each held pixel is the mean of a factor x factor block of the source (cut
// at the right and bottom edges). One pass over the source, row by row.
// The common case of a large photo: each held pixel from two source rows at
// once, with no running sums.
template <int channels>
void halve(const std::uint8_t* pixels, int width, int height, CropRaster& raster) {
  const std::size_t sourceStride = static_cast<std::size_t>(width) * channels;
  for (int row = 0; row < raster.height; ++row) {
    const std::uint8_t* upper = pixels + static_cast<std::size_t>(row) * 2 * sourceStride;
    // With an odd height the last row has no partner and is paired with itself: for height 5, row
    // 2 reads source row 4 twice.
    const std::uint8_t* lower = row * 2 + 1 < height ? upper + sourceStride : upper;
    std::uint8_t* to = raster.rgba.data() + static_cast<std::size_t>(row) * raster.stride;
    int x = 0;
    for (; x + 1 < width; x += 2, upper += 2 * channels, lower += 2 * channels, to += 4) {
      for (int channel = 0; channel < 3; ++channel) {
        // Adding 2 before dividing by 4 rounds to nearest. The sum is computed as int, and four
        // values of 255 still give 255.
        to[channel] = static_cast<std::uint8_t>(
            (upper[channel] + upper[channels + channel] + lower[channel] + lower[channels + channel] + 2) / 4);
      }
      to[3] = channels == 4 ? static_cast<std::uint8_t>((upper[3] + upper[7] + lower[3] + lower[7] + 2) / 4) : 0xff;
    }
    // An odd width leaves one source column, averaged over its two rows only.
    if (x < width) {
      for (int channel = 0; channel < 3; ++channel) {
        to[channel] = static_cast<std::uint8_t>((upper[channel] + lower[channel] + 1) / 2);
      }
      to[3] = channels == 4 ? static_cast<std::uint8_t>((upper[3] + lower[3] + 1) / 2) : 0xff;
    }
  }
}

template <int channels>
void averageDown(const std::uint8_t* pixels, int width, int height, int factor, CropRaster& raster) {
  if (factor == 2) {
    halve<channels>(pixels, width, height, raster);
    return;
  }
  const std::size_t sourceStride = static_cast<std::size_t>(width) * channels;
  // Four running totals per held pixel, reused for each output row and therefore cleared at its
  // start. 32 bits are enough for factors into the thousands.
  std::vector<std::uint32_t> sums(static_cast<std::size_t>(raster.width) * 4);
  for (int row = 0; row < raster.height; ++row) {
    std::fill(sums.begin(), sums.end(), 0);
    const int top = row * factor;
    const int bottom = std::min(height, top + factor);
    for (int y = top; y < bottom; ++y) {
      const std::uint8_t* from = pixels + y * sourceStride;
      std::uint32_t* sum = sums.data();
      for (int left = 0; left < width; left += factor, sum += 4) {
        const int right = std::min(width, left + factor);
        // The source pointer is not reset between blocks; it runs along the whole row while sum
        // steps from block to block.
        for (int x = left; x < right; ++x, from += channels) {
          sum[0] += from[0];
          sum[1] += from[1];
          sum[2] += from[2];
          sum[3] += channels == 4 ? from[3] : 0xff;
        }
      }
    }
    std::uint8_t* to = raster.rgba.data() + static_cast<std::size_t>(row) * raster.stride;
    const std::uint32_t* sum = sums.data();
    for (int left = 0; left < width; left += factor, sum += 4, to += 4) {
      // Counts the pixels really summed, since edge blocks are cut. Width 10 with factor 4 gives
      // blocks 4, 4 and 2 wide, so a full-height last block divides by 8, not 16. Half the count
      // is added below to round to nearest.
      const auto count = static_cast<std::uint32_t>((std::min(width, left + factor) - left) * (bottom - top));
      for (int channel = 0; channel < 4; ++channel) {
        to[channel] = static_cast<std::uint8_t>((sum[channel] + count / 2) / count);
      }
    }
  }
}

}  // namespace

CropRaster CropRaster::from(const Picture& picture, int maxWidth, int maxHeight) {
  CropRaster raster;
  const int channels = picture.bytesPerPixel();
  const std::size_t sourceStride = static_cast<std::size_t>(picture.width) * channels;
  // A picture whose bytes do not cover its size is shown empty, never read past.
  if (picture.width <= 0 || picture.height <= 0 ||
      picture.pixels.size() < sourceStride * static_cast<std::size_t>(picture.height)) {
    return raster;
  }
  // A scale that is zero, negative or not finite counts as 1. Otherwise dividing by it recovers
  // the file size: 2500 pixels at scale 0.25 stand for 10000. The result is kept at 1 or more
  // because 0 in fileWidth or fileHeight means "use the held size".
  const double shrunk = picture.scale > 0 && std::isfinite(picture.scale) ? picture.scale : 1.0;
  raster.fileWidth = std::max(1, static_cast<int>(std::lround(picture.width / shrunk)));
  raster.fileHeight = std::max(1, static_cast<int>(std::lround(picture.height / shrunk)));

  // Each division rounds up and the larger result serves both axes, keeping the proportions. For
  // 6000 x 4000 within 2560 x 1680 both give 3, so the raster is 2000 x 1334; the size also rounds
  // up so that leftover pixels get a block of their own.
  const int factor = std::max({1, (picture.width + std::max(1, maxWidth) - 1) / std::max(1, maxWidth),
                               (picture.height + std::max(1, maxHeight) - 1) / std::max(1, maxHeight)});
  raster.width = (picture.width + factor - 1) / factor;
  raster.height = (picture.height + factor - 1) / factor;
  raster.stride = raster.width * 4;
  raster.opaque = !picture.hasAlpha;
  raster.rgba.resize(static_cast<std::size_t>(raster.stride) * raster.height);
  const std::uint8_t* pixels = picture.pixels.data();
  if (factor == 1) {
    for (int y = 0; y < picture.height; ++y) {
      const std::uint8_t* from = pixels + y * sourceStride;
      std::uint8_t* to = raster.rgba.data() + static_cast<std::size_t>(y) * raster.stride;
      for (int x = 0; x < picture.width; ++x, from += channels, to += 4) {
        to[0] = from[0];
        to[1] = from[1];
        to[2] = from[2];
        to[3] = channels == 4 ? from[3] : 0xff;
      }
    }
    return raster;
  }
  // The channel count becomes a template argument, so the tests on it inside the pixel loops are
  // constants.
  if (channels == 4) {
    averageDown<4>(pixels, picture.width, picture.height, factor, raster);
  } else {
    averageDown<3>(pixels, picture.width, picture.height, factor, raster);
  }
  return raster;
}

}  // namespace palvex
