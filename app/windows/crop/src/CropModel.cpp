/*
 * Turns pointer drags and zoom changes into a crop selection that fits the picture. A press is
 * classified by drag(), and apply() then derives a rectangle from that record and the translation.
 * Translations are divided by scale() because the selection is held in image space. Drag results
 * pass through clamped() and then store(), which notifies the listener only when the rectangle
 * differs.
 */
#include "palvex/windows/crop/CropModel.hpp"

#include <algorithm>
#include <cmath>

namespace palvex {

CropPoint handlePosition(CropHandle handle, const CropRect& rect) {
  const CropRect r = standardized(rect);
  const double minX = r.x, midX = r.x + r.width / 2, maxX = r.x + r.width;
  const double minY = r.y, midY = r.y + r.height / 2, maxY = r.y + r.height;
  switch (handle) {
    case CropHandle::topLeft:
      return {minX, minY};
    case CropHandle::top:
      return {midX, minY};
    case CropHandle::topRight:
      return {maxX, minY};
    case CropHandle::right:
      return {maxX, midY};
    case CropHandle::bottomRight:
      return {maxX, maxY};
    case CropHandle::bottom:
      return {midX, maxY};
    case CropHandle::bottomLeft:
      return {minX, maxY};
    case CropHandle::left:
      return {minX, midY};
  }
  return {};
}

bool movesLeft(CropHandle h) { return h == CropHandle::topLeft || h == CropHandle::left || h == CropHandle::bottomLeft; }
bool movesRight(CropHandle h) {
  return h == CropHandle::topRight || h == CropHandle::right || h == CropHandle::bottomRight;
}
bool movesTop(CropHandle h) { return h == CropHandle::topLeft || h == CropHandle::top || h == CropHandle::topRight; }
bool movesBottom(CropHandle h) {
  return h == CropHandle::bottomRight || h == CropHandle::bottom || h == CropHandle::bottomLeft;
}

// A negative width means the rectangle extends left of x: {10, 5, -4, 3} becomes {6, 5, 4, 3}.
CropRect standardized(const CropRect& rect) {
  return {std::min(rect.x, rect.x + rect.width), std::min(rect.y, rect.y + rect.height), std::abs(rect.width),
          std::abs(rect.height)};
}

// A null image is replaced by an empty raster, so image_ can be dereferenced everywhere without a
// check. Rounding goes outwards: 1001 pixels give left 100 and right 901, a width of 801.
CropModel::CropModel(FileURL url, std::shared_ptr<const CropRaster> image)
    : url_(std::move(url)), image_(image ? std::move(image) : std::make_shared<const CropRaster>()) {
  const CropSize size = pixelSize();
  const double left = std::floor(size.width * 0.1);
  const double top = std::floor(size.height * 0.1);
  const double right = std::ceil(size.width * 0.9);
  const double bottom = std::ceil(size.height * 0.9);
  selection_ = {left, top, right - left, bottom - top};
}

void CropModel::setZoom(double zoom) {
  // This must come before the clamp, which would let NaN through because every comparison with it
  // is false.
  if (std::isnan(zoom)) zoom = minZoom;
  zoom = std::clamp(zoom, minZoom, maxZoom);
  if (zoom == zoom_) return;
  zoom_ = zoom;
  if (onChange_) onChange_();
}

CropSize CropModel::pixelSize() const {
  return {static_cast<double>(image_->pixelWidth()), static_cast<double>(image_->pixelHeight())};
}

// Starting from 1 means small pictures are not enlarged. Zero sides are skipped, so the factor
// stays positive and dividing by scale() is possible. A 1280 x 1680 picture gives min(0.5, 0.25) =
// 0.25.
double CropModel::fitFactor() const {
  const CropSize size = pixelSize();
  double fit = 1;
  if (size.width > 0) fit = std::min(fit, fitWidth / size.width);
  if (size.height > 0) fit = std::min(fit, fitHeight / size.height);
  return fit;
}

CropSize CropModel::displaySize() const {
  const CropSize size = pixelSize();
  const double s = scale();
  return {size.width * s, size.height * s};
}

CropRect CropModel::viewRect() const {
  const CropRect r = standardized(selection_);
  const double s = scale();
  return {r.x * s, r.y * s, r.width * s, r.height * s};
}

void CropModel::store(const CropRect& rect) {
  if (rect == selection_) return;
  selection_ = rect;
  if (onChange_) onChange_();
}

void CropModel::selectAll() {
  const CropSize size = pixelSize();
  store({0, 0, size.width, size.height});
}

// The outer max calls decide when limits conflict: in a picture 5 pixels wide the width becomes 8
// and x becomes 0, not -3. Otherwise position yields to size: x 90 with width 30 in a 100 pixel
// picture moves to 70.
CropRect CropModel::clamped(const CropRect& rect) const {
  const CropSize size = pixelSize();
  const CropRect r = standardized(rect);
  const double x = std::round(r.x), y = std::round(r.y);
  const double width = std::max(minimumSide, std::min(size.width, std::round(r.width)));
  const double height = std::max(minimumSide, std::min(size.height, std::round(r.height)));
  return {std::max(0.0, std::min(size.width - width, x)), std::max(0.0, std::min(size.height - height, y)), width,
          height};
}

void CropModel::clamp() { store(clamped(selection_)); }

CropDrag CropModel::drag(CropPoint start) const {
  const CropRect r = viewRect();
  // Corners come first because reaches overlap on a small selection. With handles at x 100, 110
  // and 120, a press at 105 on the top edge is near both topLeft and top, and the corner wins.
  constexpr CropHandle order[] = {CropHandle::topLeft, CropHandle::topRight, CropHandle::bottomRight,
                                  CropHandle::bottomLeft, CropHandle::top, CropHandle::right,
                                  CropHandle::bottom, CropHandle::left};
  for (CropHandle handle : order) {
    const CropPoint at = handlePosition(handle, r);
    if (std::abs(at.x - start.x) <= handleReach && std::abs(at.y - start.y) <= handleReach) {
      return CropDrag::resize(handle, selection_);
    }
  }
  if (start.x >= r.x && start.x < r.x + r.width && start.y >= r.y && start.y < r.y + r.height) {
    return CropDrag::move(selection_);
  }
  return CropDrag::create(start);
}

void CropModel::apply(const CropDrag& drag, CropSize t) {
  const double s = scale();
  switch (drag.kind) {
    case CropDrag::Kind::move:
      store(clamped({drag.from.x + t.width / s, drag.from.y + t.height / s, drag.from.width, drag.from.height}));
      break;
    case CropDrag::Kind::resize:
      store(clamped(resized(drag.from, drag.handle, t)));
      break;
    case CropDrag::Kind::create:
      // Taking the smaller end lets a drag run up or left: origin 200 with translation -50 at
      // scale 0.5 gives x 300 and width 100.
      store(clamped({std::min(drag.origin.x, drag.origin.x + t.width) / s,
                     std::min(drag.origin.y, drag.origin.y + t.height) / s, std::abs(t.width) / s,
                     std::abs(t.height) / s}));
      break;
  }
}

// Starts from the present selection, so successive translations add up, unlike those given to
// apply().
void CropModel::resize(CropHandle handle, CropSize t) { store(clamped(resized(selection_, handle, t))); }

CropRect CropModel::resized(const CropRect& from, CropHandle handle, CropSize t) const {
  const CropRect current = standardized(from);
  const double s = scale();
  const double dx = t.width / s, dy = t.height / s;
  CropRect r = current;
  // Moving x and width by opposite amounts keeps the right edge still. Dragging past that edge
  // leaves a negative width, which clamped() later flips.
  if (movesLeft(handle)) {
    r.x += dx;
    r.width -= dx;
  }
  if (movesRight(handle)) r.width += dx;
  if (movesTop(handle)) {
    r.y += dy;
    r.height -= dy;
  }
  if (movesBottom(handle)) r.height += dy;
  if (std::abs(r.width) < minimumSide) {
    r.width = minimumSide;
    // Keeps the opposite edge in place. For 100 to 150 dragged by 46, x becomes 142, so the right
    // edge stays at 150; widening from 146 would push it to 154.
    if (movesLeft(handle)) r.x = current.x + current.width - minimumSide;
  }
  if (std::abs(r.height) < minimumSide) {
    r.height = minimumSide;
    if (movesTop(handle)) r.y = current.y + current.height - minimumSide;
  }
  return r;
}

CropRect CropModel::fileRect() const { return standardized(selection_); }

}  // namespace palvex
