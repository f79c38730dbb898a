#pragma once

// Reads facts from picture files and writes new ones: convert, resize, turn,
// re-encode, strip metadata, crop. No state; every call runs on the caller's
// thread and blocks it, and any number may run at once on different files.
//
// Pictures are read only as JPEG, PNG, HEIC, HEIF, TIFF, GIF, BMP, WebP or
// AVIF, chosen by the file's first bytes (never by its name), and only the
// first image of a file is used. A file that is none of these, or is cut off
// or damaged, is unreadable. Every picture is turned upright by its
// orientation tag before anything else happens to it.
//
// Results go through a hidden ".palvex-tmp-" sibling of the destination that
// takes the destination's name only once complete (replacing an existing
// file in one step); no call writes over its own source.

#include <optional>
#include <string>
#include <vector>

#include "palvex/media/ImageFormat.hpp"
#include "palvex/media/ImageInfo.hpp"
#include "palvex/media/ImageServiceError.hpp"
#include "palvex/media/Picture.hpp"
#include "palvex/media/ResizeRule.hpp"
#include "palvex/media/Rotation.hpp"
#include "palvex/support/FileURL.hpp"

namespace palvex::ImageService {

// A rectangle in pixels of the upright picture, origin at the top-left corner.
struct Rect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
};

// The MIME types the service reads, in this order: JPEG, PNG, HEIC, HEIF,
// TIFF, GIF, BMP, WebP, AVIF.
const std::vector<std::string>& inputTypes();

// The picture's facts, from its header only. Throws ImageServiceError
// unreadable.
ImageInfo info(const FileURL& source);

// Writes `source` to `destination` as `format`: upright, then turned by
// `rotation`, then resized by `resize` (worked out on the turned size; a
// target equal to the current size keeps the pixels), encoded with `quality`
// (0...1, held to 0.05...1, for lossy formats only; none: the encoder's
// default). Unless `stripMetadata`, the EXIF (with GPS), IPTC and XMP blocks
// are kept with the orientation set to 1; with it they are all removed. The
// colour profile is always kept. The destination's folder must exist; an
// existing destination is replaced. Throws ImageServiceError:
// unsupportedOutput before anything is read, writeFailed when the destination
// is the source itself, unreadable, encodeFailed, or writeFailed when the
// result cannot take the destination's place.
void process(const FileURL& source, const FileURL& destination, ImageFormat format,
             const std::optional<ResizeRule>& resize, const std::optional<Rotation>& rotation,
             std::optional<double> quality, bool stripMetadata);

// Writes `source` to `destination` as `format` without its metadata. A JPEG,
// PNG or WebP written in its own format keeps every pixel as it was stored:
// its blocks are copied without the EXIF (GPS included), XMP, IPTC, comment,
// text and time blocks, and a turned picture keeps only its orientation tag.
// Every other picture is written as process() does with the metadata
// stripped, at quality 0.95. The colour profile is always kept. Throws as
// process().
void removeMetadata(const FileURL& source, const FileURL& destination, ImageFormat format);

// As process() without resize or rotation and with the metadata kept, but
// encoded for the smallest file at `quality`: a JPEG with optimised Huffman
// tables and progressive scans, a PNG at zlib's highest level. Streams the
// picture through; nothing decoded is written anywhere. Throws as process().
void compress(const FileURL& source, const FileURL& destination, ImageFormat format, std::optional<double> quality);

// The first image of `source`, upright, decoded. Above `maxPixels` (the
// bitmap limit; tests lower it) it is shrunk while read to fit, and its
// `scale` says by how much. Throws ImageServiceError unreadable.
Picture uprightImage(const FileURL& source, std::int64_t maxPixels = Picture::maxPixels);

// Cuts `rect` out of the upright `source` at full size and writes it to
// `destination` as `format` with `quality` (as in process). The rectangle is
// first widened outwards to whole pixels, then clipped to the picture; less
// than one pixel left is encodeFailed for the destination. No metadata but
// the colour profile is carried over. Throws ImageServiceError as process does.
void crop(const FileURL& source, const FileURL& destination, const Rect& rect, ImageFormat format, double quality);

// Encodes a decoded picture to `destination` as `format` with `quality` (as
// in process; no metadata). Throws ImageServiceError: unsupportedOutput
// before anything is written, encodeFailed, or writeFailed when the result
// cannot take the destination's place.
void write(const Picture& picture, const FileURL& destination, ImageFormat format, std::optional<double> quality);

// `picture` scaled to exactly width x height (each at least 1). Throws
// ImageServiceError encodeFailed for the root folder when it cannot be drawn.
Picture draw(const Picture& picture, int width, int height);

}  // namespace palvex::ImageService
