#include "palvex/windows/crop/CropRaster.hpp"

#include <cstring>

#include "palvex/media/Picture.hpp"

namespace palvex {

CropRaster CropRaster::from(const Picture& picture) {
  CropRaster raster;
  const int bytesPerPixel = picture.bytesPerPixel();
  const std::size_t sourceStride = static_cast<std::size_t>(picture.width) * bytesPerPixel;
  // A picture whose bytes do not cover its size is shown empty, never read past.
  if (picture.width <= 0 || picture.height <= 0 ||
      picture.pixels.size() < sourceStride * static_cast<std::size_t>(picture.height)) {
    return raster;
  }
  raster.width = picture.width;
  raster.height = picture.height;
  raster.stride = picture.width * 4;
  raster.scale = picture.scale > 0 ? picture.scale : 1.0;
  raster.rgba.resize(static_cast<std::size_t>(raster.stride) * raster.height);
  if (picture.hasAlpha) {
    std::memcpy(raster.rgba.data(), picture.pixels.data(), raster.rgba.size());
    return raster;
  }
  const std::uint8_t* from = picture.pixels.data();
  std::uint8_t* to = raster.rgba.data();
  const std::size_t pixels = static_cast<std::size_t>(picture.width) * picture.height;
  for (std::size_t index = 0; index < pixels; ++index, from += 3, to += 4) {
    to[0] = from[0];
    to[1] = from[1];
    to[2] = from[2];
    to[3] = 0xff;
  }
  return raster;
}

}  // namespace palvex
