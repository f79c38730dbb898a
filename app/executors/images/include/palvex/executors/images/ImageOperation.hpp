#pragma once

// What one request of the picture actions does to every picture it is given:
// compress at a quality, resize by a rule, convert to a format, turn, or
// write again without metadata. Fixed once per request.

#include <optional>
#include <string_view>

#include "palvex/media/ImageFormat.hpp"
#include "palvex/media/ResizeRule.hpp"
#include "palvex/media/Rotation.hpp"

namespace palvex {

struct ImageOperation {
  enum class Case { compress, resize, convert, rotate, strip };

  // Re-encode in the picture's own format at `quality` (0...1).
  static ImageOperation compress(double quality) { return {Case::compress, quality, {}, {}, {}}; }
  static ImageOperation resize(ResizeRule size) { return {Case::resize, 0, size, {}, {}}; }
  static ImageOperation convert(ImageFormat format) { return {Case::convert, 0, {}, format, {}}; }
  static ImageOperation rotate(Rotation rotation) { return {Case::rotate, 0, {}, {}, rotation}; }
  static ImageOperation strip() { return {Case::strip, 0, {}, {}, {}}; }

  // The text key of the suffix in output names ("image.suffix.compressed",
  // ...); none for convert, whose outputs differ by extension alone.
  std::optional<std::string_view> suffixKey() const;
  // The key of the notice's main line ("feedback.imagesCompressed", ...).
  std::string_view feedbackKey() const;
  // Whether results may take the place of their sources; never for convert.
  bool canOverwrite() const { return operationCase != Case::convert; }

  Case operationCase = Case::strip;
  double quality = 0;                     // compress
  ResizeRule size;                        // resize
  ImageFormat format = ImageFormat::png;  // convert
  Rotation rotation = Rotation::right90;  // rotate

  bool operator==(const ImageOperation&) const = default;
};

}  // namespace palvex
