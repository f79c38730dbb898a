/*
 * Gives each picture format its raw value, MIME type and file extension, and finds a format again
 * from its raw value. Raw value and extension differ for JPEG alone.
 */
#include "palvex/media/ImageFormat.hpp"

namespace palvex {

std::string_view rawValue(ImageFormat format) {
  switch (format) {
    case ImageFormat::jpeg:
      return "jpeg";
    case ImageFormat::png:
      return "png";
    case ImageFormat::heic:
      return "heic";
    case ImageFormat::tiff:
      return "tiff";
    case ImageFormat::avif:
      return "avif";
    case ImageFormat::webp:
      return "webp";
  }
  return "";
}

// Takes raw values, not extensions: "jpeg" is found, "jpg" and "JPEG" give nullopt.
std::optional<ImageFormat> imageFormatFromRawValue(std::string_view raw) {
  for (ImageFormat format : allImageFormats) {
    if (rawValue(format) == raw) return format;
  }
  return std::nullopt;
}

std::string_view mimeType(ImageFormat format) {
  switch (format) {
    case ImageFormat::jpeg:
      return "image/jpeg";
    case ImageFormat::png:
      return "image/png";
    case ImageFormat::heic:
      return "image/heic";
    case ImageFormat::tiff:
      return "image/tiff";
    case ImageFormat::avif:
      return "image/avif";
    case ImageFormat::webp:
      return "image/webp";
  }
  return "";
}

// JPEG files end in "jpg" although the raw value is "jpeg"; the other formats use their raw value
// unchanged.
std::string_view fileExtension(ImageFormat format) { return format == ImageFormat::jpeg ? "jpg" : rawValue(format); }

// False for PNG and TIFF.
bool supportsLossyQuality(ImageFormat format) {
  return format == ImageFormat::jpeg || format == ImageFormat::heic || format == ImageFormat::avif ||
         format == ImageFormat::webp;
}

}  // namespace palvex
