#include <algorithm>
#include <cmath>
#include <utility>

#include "Engines.hpp"
#include "Vips.hpp"
#include "palvex/media/ImageServiceError.hpp"

namespace palvex::ImageService::engine {

namespace {

int qualityPercent(double quality) {
  if (!std::isfinite(quality)) quality = 1.0;
  return std::clamp(static_cast<int>(std::lround(quality * 100.0)), 1, 100);
}

// A side scaled by `scale`, rounded half away from zero, at least one pixel.
int scaledSide(double side, double scale) { return std::max(1, static_cast<int>(std::lround(side * scale))); }

// Opaque sRGB in memory as JPEG; empty on failure. Converting to sRGB first
// means dropping the profile (which vips's strip does too) keeps the colours.
std::vector<std::uint8_t> encode(vips::Image image, double quality) {
  image = vips::toSRGB8(std::move(image));
  image = vips::flattenOnWhite(std::move(image));
  if (!image) return {};
  void* buffer = nullptr;
  std::size_t length = 0;
  if (vips_jpegsave_buffer(image.get(), &buffer, &length, "Q", qualityPercent(quality), "strip", TRUE, nullptr) != 0) {
    return {};
  }
  const auto* bytes = static_cast<const std::uint8_t*>(buffer);
  std::vector<std::uint8_t> result(bytes, bytes + length);
  g_free(buffer);
  return result;
}

}  // namespace

std::vector<std::uint8_t> jpegPreview(const FileURL& source, int maxPixelSize, double quality) {
  vips::start();
  const auto type = vips::sniff(source.path());
  if (!type) throw ImageServiceError::unreadable(source);
  // The header alone gives the stored size and the orientation tag.
  vips::Image header = vips::load(source.path(), *type, vips::Access::sequential);
  if (!header) {
    vips::takeError();
    throw ImageServiceError::unreadable(source);
  }
  double width = header.width(), height = header.height();
  if (vips::swapsSides(vips::orientation(header.get()))) std::swap(width, height);
  header.reset();
  const double bound = std::max(maxPixelSize, 1);
  const double scale = std::min({bound / width, bound / height, 1.0});
  vips::Image picture = vips::thumbnail(source.path(), *type, scaledSide(width, scale), scaledSide(height, scale));
  if (!picture) {
    vips::takeError();
    throw ImageServiceError::unreadable(source);
  }
  std::vector<std::uint8_t> bytes = encode(std::move(picture), quality);
  if (bytes.empty()) {
    vips::takeError();
    throw ImageServiceError::encodeFailed(source);
  }
  return bytes;
}

std::vector<std::uint8_t> encodeJPEG(const Picture& picture, double quality) {
  std::vector<std::uint8_t> bytes = encode(vips::fromPicture(picture), quality);
  if (bytes.empty()) {
    vips::takeError();
    throw ImageServiceError::encodeFailed(FileURL());
  }
  return bytes;
}

}  // namespace palvex::ImageService::engine
