#pragma once

// Small JPEG pictures made in memory, for sending a look at a file to another
// program (an AI service) rather than for writing files. Every result is
// 8-bit sRGB, opaque (transparent parts lie on white) and carries no
// metadata: no EXIF, XMP, IPTC or colour profile.
//
// No state; each call blocks its caller's thread (a worker) and any number
// may run at once. Nothing is written to disk.

#include <cstdint>
#include <vector>

#include "palvex/media/Picture.hpp"
#include "palvex/support/FileURL.hpp"

namespace palvex::ImageService {

// The upright first image of `source`, scaled down (never up) so that its
// longer side is at most `maxPixelSize` (at least 1), encoded as JPEG with
// `quality` (0...1). The picture is shrunk while it is read, so a very large
// file never sits decoded in memory whole. Throws ImageServiceError
// unreadable for a file the image service does not read, encodeFailed when
// the picture cannot be made or encoded.
std::vector<std::uint8_t> jpegPreview(const FileURL& source, int maxPixelSize, double quality);

// `picture` as it stands, encoded as JPEG with `quality` (0...1). Throws
// ImageServiceError encodeFailed (for the root folder).
std::vector<std::uint8_t> encodeJPEG(const Picture& picture, double quality);

}  // namespace palvex::ImageService
