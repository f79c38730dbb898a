/*
 * Fits text and pictures into byte budgets. Both picture paths wrap their source in an encoder
 * callback and hand it to shrinkToFit(), which alone decides the next quality and size and holds
 * no state between calls. The callbacks bound the pixel size and turn encoding failures into
 * unreadableImage, which ends the loop at once.
 */
#include "palvex/ai/content/PayloadLimiter.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "palvex/media/ImageService.hpp"
#include "palvex/media/ImageServiceError.hpp"
#include "palvex/media/JPEGPreview.hpp"
#include "palvex/support/Text.hpp"

namespace palvex::PayloadLimiter {

namespace {

constexpr int kMostReencodings = 6;
constexpr double kQualityStep = 0.15;
constexpr double kQualityFloor = 0.35;
constexpr std::int64_t kSmallestSide = 256;

int pixelBound(std::int64_t size) {
  return static_cast<int>(std::clamp<std::int64_t>(size, 1, std::numeric_limits<int>::max()));
}

// A 4000 by 1 strip bounded to 1024 scales by 0.256: its short side rounds to 0 and is raised to
// 1.
int scaledSide(int side, double scale) { return std::max(1, static_cast<int>(std::lround(side * scale))); }

}  // namespace

std::string limitText(std::string_view text, std::int64_t maxBytes) {
  if (maxBytes <= 0) return {};
  // The check above leaves maxBytes positive, so the unsigned cast keeps its value.
  if (static_cast<std::uint64_t>(maxBytes) >= text.size()) return std::string(text);
  return truncateToUTF8Bytes(text, static_cast<std::size_t>(maxBytes));
}

AIRequest::Attachment shrinkToFit(const Encoder& encode, std::int64_t maxPixelSize, double quality,
                                  std::int64_t maxBytes) {
  std::int64_t size = maxPixelSize;
  Bytes data = encode(size, quality);
  for (int reencodings = 0; static_cast<std::int64_t>(data.size()) > maxBytes && reencodings < kMostReencodings;
       ++reencodings) {
    // The floor is tested before the step, so the quality may end below it: 0.45 passes and
    // becomes 0.3, which then stays.
    if (quality > kQualityFloor) {
      quality -= kQualityStep;
    } else {
      // 342 still gives 256 by division, but 341 would give 255, so the smallest side takes over
      // there.
      size = size * 3 < 1024 ? kSmallestSide : size * 3 / 4;
    }
    data = encode(size, quality);
  }
  if (static_cast<std::int64_t>(data.size()) > maxBytes) {
    throw PayloadLimiterError::cannotFit(static_cast<std::int64_t>(data.size()));
  }
  return AIRequest::Attachment{"image/jpeg", std::move(data)};
}

AIRequest::Attachment attachment(const FileURL& source, std::int64_t maxPixelSize, double quality,
                                 std::int64_t maxBytes) {
  return shrinkToFit(
      [&](std::int64_t size, double q) -> Bytes {
        try {
          return ImageService::jpegPreview(source, pixelBound(size), q);
        } catch (const ImageServiceError&) {
          throw PayloadLimiterError::unreadableImage();
        }
      },
      maxPixelSize, quality, maxBytes);
}

AIRequest::Attachment imageAttachment(const FileURL& source, const PayloadLimits& limits) {
  return attachment(source, limits.imageMaxPixelSize, limits.imageQuality, limits.imageMaxBytes);
}

AIRequest::Attachment imageAttachment(const Picture& picture, const PayloadLimits& limits,
                                      std::optional<std::int64_t> maxBytes) {
  // Also keeps a zero side out of the scale divisions below.
  if (picture.width < 1 || picture.height < 1) throw PayloadLimiterError::unreadableImage();
  const auto encode = [&](std::int64_t size, double q) -> Bytes {
    const int bound = pixelBound(size);
    std::optional<Picture> smaller;
    if (std::max(picture.width, picture.height) > bound) {
      // The smaller ratio keeps both sides within the bound: 2048 by 1536 at 1024 takes 0.5, not
      // 0.67, and becomes 1024 by 768.
      const double scale =
          std::min(static_cast<double>(bound) / picture.width, static_cast<double>(bound) / picture.height);
      // A failed redraw reaches the caller as the image service's own error.
      smaller = ImageService::draw(picture, scaledSide(picture.width, scale), scaledSide(picture.height, scale));
    }
    try {
      return ImageService::encodeJPEG(smaller ? *smaller : picture, q);
    } catch (const ImageServiceError&) {
      throw PayloadLimiterError::unreadableImage();
    }
  };
  return shrinkToFit(encode, limits.imageMaxPixelSize, limits.imageQuality, maxBytes.value_or(limits.imageMaxBytes));
}

}  // namespace palvex::PayloadLimiter
