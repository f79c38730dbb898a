#pragma once

// Facts about one picture file, read from its header without decoding pixels.

#include <optional>
#include <string>

namespace palvex {

struct ImageInfo {
  struct Size {
    double width = 0;
    double height = 0;
    bool operator==(const Size&) const = default;
  };

  // The upright size: width and height of the stored pixels, swapped when
  // the orientation tag turns the picture a quarter.
  Size pixelSize;
  // The MIME type of what the file's bytes are ("image/jpeg", ...).
  std::optional<std::string> format;
  bool hasGPS = false;   // a GPS block
  bool hasEXIF = false;  // an EXIF block with at least one camera entry
  // GPS, or a capture date, user comment, lens, body serial number or owner
  // name, or a camera make, model, artist or copyright.
  bool hasPersonalMetadata = false;
  // The EXIF orientation tag (1 to 8); 1 when there is none.
  int orientation = 1;

  bool operator==(const ImageInfo&) const = default;
};

}  // namespace palvex
