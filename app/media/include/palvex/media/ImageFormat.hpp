#pragma once

// The picture formats the image service writes. The raw value is the case's
// name ("jpeg", "png", ...), which is also how a format is stored in JSON.

#include <array>
#include <optional>
#include <string_view>

namespace palvex {

enum class ImageFormat { jpeg, png, heic, tiff, avif, webp };

// Every format, in this order.
inline constexpr std::array<ImageFormat, 6> allImageFormats = {ImageFormat::jpeg, ImageFormat::png,  ImageFormat::heic,
                                                               ImageFormat::tiff, ImageFormat::avif, ImageFormat::webp};

std::string_view rawValue(ImageFormat format);
// The format whose raw value is exactly `raw`; none otherwise.
std::optional<ImageFormat> imageFormatFromRawValue(std::string_view raw);

// The format's MIME type ("image/jpeg", ...), for save dialogs and the like.
std::string_view mimeType(ImageFormat format);
// "jpg", "png", "heic", "tiff", "avif" or "webp".
std::string_view fileExtension(ImageFormat format);
// JPEG, HEIC, AVIF and WebP take a quality; PNG and TIFF do not.
bool supportsLossyQuality(ImageFormat format);
// Whether this computer's image library can write the format. HEIC and AVIF
// depend on the encoders installed with it; the answer is found once per
// process (a tiny picture is encoded in memory) and kept. Any thread.
bool isEncodable(ImageFormat format);

}  // namespace palvex
