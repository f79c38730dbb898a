#pragma once

// The format in which a picture file is written again when it keeps its own
// kind: compressing, resizing, turning or cleaning a picture, cropping it, or
// the crop window's save panel. Files of a kind we cannot write (WebP, GIF,
// BMP, a name without extension) come back as PNG. Lives in a small library
// of its own (palvex_executors_images_format) so that windows can use it
// without the executors.

#include "palvex/media/ImageFormat.hpp"
#include "palvex/support/FileURL.hpp"

namespace palvex {

// By the lower-cased extension: "png" PNG; "heic", "heif" HEIC; "tif",
// "tiff" TIFF; "avif" AVIF; "jpg", "jpeg" JPEG; anything else PNG. Pure;
// any thread.
ImageFormat imageFileFormat(const FileURL& file);

}  // namespace palvex
