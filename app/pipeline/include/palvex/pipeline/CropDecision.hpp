#pragma once

// What the crop window answers: the part of the picture to keep and where the
// result goes.

#include <optional>

#include "palvex/support/FileURL.hpp"

namespace palvex {

struct CropDecision {
  // A rectangle in pixels of the upright picture file (not of a shrunk copy
  // the window may show), origin at the top-left corner.
  struct Rect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    bool operator==(const Rect&) const = default;
  };

  Rect rect;
  // The file the user named in the window's save dialog; none when the user
  // chose to write over the picture itself.
  std::optional<FileURL> saveAs;

  static CropDecision overwrite(Rect rect) { return CropDecision{rect, std::nullopt}; }
  static CropDecision savingAs(Rect rect, FileURL destination) { return CropDecision{rect, std::move(destination)}; }

  bool operator==(const CropDecision&) const = default;
};

}  // namespace palvex
