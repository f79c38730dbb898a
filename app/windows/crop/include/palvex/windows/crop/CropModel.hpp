#pragma once

// The geometry of the crop window. Two spaces, neither flipped, origin at the
// top-left: image space (pixels of the picture file the raster shows; the
// selection lives here) and canvas space (points of the drawn canvas, the
// image at its top-left corner; pointer locations and drag translations
// arrive here). A canvas point is an image point times `scale()`.
//
// One pointer drag creates, moves or resizes (by one of eight handles) the
// selection; what it does is fixed when it starts (drag(startingAt:)), and
// every update starts again from the state captured then with the drag's
// total translation, so moving back restores the earlier rectangle. After
// each update the selection is rounded to whole pixels, kept at least 8
// pixels wide and high (also in a smaller image) and shifted inside the
// image without shrinking.
//
// Main thread (one model per window); nothing here fails or blocks.

#include <array>
#include <functional>
#include <memory>

#include "palvex/pipeline/CropDecision.hpp"
#include "palvex/support/FileURL.hpp"
#include "palvex/windows/crop/CropRaster.hpp"

namespace palvex {

using CropRect = CropDecision::Rect;

struct CropPoint {
  double x = 0;
  double y = 0;
  bool operator==(const CropPoint&) const = default;
};

struct CropSize {
  double width = 0;
  double height = 0;
  bool operator==(const CropSize&) const = default;
};

// In drawing order.
enum class CropHandle { topLeft, top, topRight, right, bottomRight, bottom, bottomLeft, left };
inline constexpr std::array<CropHandle, 8> allCropHandles = {
    CropHandle::topLeft,     CropHandle::top,    CropHandle::topRight,   CropHandle::right,
    CropHandle::bottomRight, CropHandle::bottom, CropHandle::bottomLeft, CropHandle::left};

// The handle's point on `rect` (read standardised).
CropPoint handlePosition(CropHandle handle, const CropRect& rect);
bool movesLeft(CropHandle handle);
bool movesRight(CropHandle handle);
bool movesTop(CropHandle handle);
bool movesBottom(CropHandle handle);

// `rect` with a non-negative width and height, covering the same area.
CropRect standardized(const CropRect& rect);

// What one drag does, fixed when it starts.
struct CropDrag {
  enum class Kind { move, resize, create };
  Kind kind = Kind::create;
  CropHandle handle = CropHandle::topLeft;  // resize
  CropRect from;                            // move, resize: the selection at the start (image space)
  CropPoint origin;                         // create: the start point (canvas space)

  static CropDrag move(CropRect from) { return {Kind::move, CropHandle::topLeft, from, {}}; }
  static CropDrag resize(CropHandle handle, CropRect from) { return {Kind::resize, handle, from, {}}; }
  static CropDrag create(CropPoint origin) { return {Kind::create, CropHandle::topLeft, {}, origin}; }
  bool operator==(const CropDrag&) const = default;
};

class CropModel {
 public:
  // The canvas area the image is fitted into at zoom 1, and the zoom range.
  static constexpr double fitWidth = 640;
  static constexpr double fitHeight = 420;
  static constexpr double minZoom = 1;
  static constexpr double maxZoom = 4;
  // How near (in canvas points, each way) a handle reacts; the least size.
  static constexpr double handleReach = 11;
  static constexpr double minimumSide = 8;

  // The selection starts 10 % inside each edge, widened to whole pixels.
  CropModel(FileURL url, std::shared_ptr<const CropRaster> image);

  // Called when the selection or the zoom changed.
  void setOnChange(std::function<void()> onChange) { onChange_ = std::move(onChange); }

  const FileURL& url() const { return url_; }
  const std::shared_ptr<const CropRaster>& image() const { return image_; }
  const CropRect& selection() const { return selection_; }
  double zoom() const { return zoom_; }
  // Held to 1...4; a value that is not a number is taken as 1.
  void setZoom(double zoom);

  CropSize pixelSize() const;
  double fitFactor() const;
  double scale() const { return fitFactor() * zoom_; }
  CropSize displaySize() const;
  // The selection in canvas space.
  CropRect viewRect() const;

  void selectAll();
  void clamp();
  CropDrag drag(CropPoint start) const;
  void apply(const CropDrag& drag, CropSize translation);
  void resize(CropHandle handle, CropSize translation);

  // The selection as the answer carries it: standardised, in file pixels.
  CropRect fileRect() const;

 private:
  void store(const CropRect& rect);
  CropRect clamped(const CropRect& rect) const;
  // `from` resized by `handle` dragged by `translation`; not yet clamped.
  CropRect resized(const CropRect& from, CropHandle handle, CropSize translation) const;

  FileURL url_;
  std::shared_ptr<const CropRaster> image_;
  CropRect selection_;
  double zoom_ = 1;
  std::function<void()> onChange_;
};

}  // namespace palvex
