/*
 * Builds the message of a picture failure and keeps its parts for handlers. Unlike a plain lookup,
 * the message can depend on the disk: an unreadable file is measured while the error is being
 * constructed, so the text reflects its size at that moment.
 */
#include "palvex/media/ImageServiceError.hpp"

#include <algorithm>
#include <cctype>

#include "palvex/core/l10n/L10n.hpp"
#include "palvex/support/FileSystem.hpp"

namespace palvex {

namespace {

std::string describe(ImageServiceError::Kind kind, const FileURL& file, ImageFormat format, const std::string& reason) {
  switch (kind) {
    case ImageServiceError::Kind::unreadable:
      // An empty file is the likeliest unreadable one (a copy that failed).
      if (fileSize(file.path()) == 0) return L10n::format("image.error.empty %@", file.lastPathComponent());
      return L10n::format("image.error.unreadable %@", file.lastPathComponent());
    case ImageServiceError::Kind::unsupportedOutput: {
      // A copy of the raw value, since the view it comes from cannot be changed in place: "heic"
      // becomes "HEIC".
      std::string name(rawValue(format));
      // The unsigned char parameter matters, as toupper() is undefined for negative char values.
      std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::toupper(c); });
      return L10n::format("image.error.unsupportedOutput %@", name);
    }
    case ImageServiceError::Kind::encodeFailed:
      return L10n::format("image.error.encodeFailed %@", file.lastPathComponent());
    case ImageServiceError::Kind::writeFailed:
      return L10n::format("image.error.writeFailed %@ %@", file.lastPathComponent(), reason);
  }
  return {};
}

}  // namespace

// The message is made first, from arguments that have not been moved from yet.
ImageServiceError::ImageServiceError(Kind kind, FileURL file, ImageFormat format, std::string reason)
    : std::runtime_error(describe(kind, file, format, reason)),
      kind_(kind),
      file_(std::move(file)),
      format_(format),
      reason_(std::move(reason)) {}

}  // namespace palvex
