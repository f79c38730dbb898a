// One PDF made of pictures: the image service's loaders read each picture as
// an upright thumbnail, cairo's PDF surface writes one page per picture.

#include <cairo-pdf.h>
#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "image/Vips.hpp"
#include "palvex/media/AtomicOutput.hpp"
#include "palvex/media/ImageService.hpp"
#include "palvex/media/PDFService.hpp"
#include "palvex/support/Cancellation.hpp"

namespace palvex::PDFService {

namespace {

namespace fs = std::filesystem;

// Longer side, in pixels, of the picture a page shows.
constexpr int kThumbnailSize = 4096;

// A decoded picture in cairo's layout: RGB24 when opaque, premultiplied
// ARGB32 with transparency.
struct PagePicture {
  int width = 0;
  int height = 0;
  cairo_format_t format = CAIRO_FORMAT_RGB24;
  int stride = 0;
  std::vector<unsigned char> data;
};

// The picture upright and at most kThumbnailSize on its longer side, read by
// the image service's loaders (the type its bytes say, damage and truncation
// refused); none when it cannot be read.
std::optional<Picture> loadPicture(const FileURL& file) {
  const std::optional<vips::SourceType> type = vips::sniff(file.path());
  if (!type) return std::nullopt;
  double width = 0, height = 0;
  try {
    const ImageInfo facts = ImageService::info(file);
    width = facts.pixelSize.width;
    height = facts.pixelSize.height;
  } catch (const ImageServiceError&) {
    return std::nullopt;
  }
  if (!(width >= 1 && height >= 1)) return std::nullopt;
  // Never enlarged; shrunk while decoding where the format allows.
  const double factor = std::min(kThumbnailSize / std::max(width, height), 1.0);
  const int thumbnailWidth = std::max(1, static_cast<int>(std::lround(width * factor)));
  const int thumbnailHeight = std::max(1, static_cast<int>(std::lround(height * factor)));
  vips::Image image = vips::toSRGB8(vips::thumbnail(file.path(), *type, thumbnailWidth, thumbnailHeight));
  // Decodes the whole thumbnail now: a picture that fails half-way is left
  // out before anything is written.
  Picture picture;
  if (!image || !vips::toPicture(image.get(), picture)) {
    vips::takeError();
    return std::nullopt;
  }
  return picture;
}

PagePicture forCairo(const Picture& picture) {
  PagePicture page;
  page.width = picture.width;
  page.height = picture.height;
  page.format = picture.hasAlpha ? CAIRO_FORMAT_ARGB32 : CAIRO_FORMAT_RGB24;
  page.stride = cairo_format_stride_for_width(page.format, page.width);
  page.data.resize(static_cast<std::size_t>(page.stride) * page.height);
  const int bytes = picture.bytesPerPixel();
  const std::uint8_t* pixel = picture.pixels.data();
  for (int y = 0; y < page.height; ++y) {
    auto* row = reinterpret_cast<std::uint32_t*>(page.data.data() + static_cast<std::size_t>(y) * page.stride);
    for (int x = 0; x < page.width; ++x, pixel += bytes) {
      const std::uint32_t alpha = picture.hasAlpha ? pixel[3] : 255;
      const auto premultiplied = [&](std::uint8_t value) { return (value * alpha + 127) / 255; };
      row[x] = alpha << 24 | premultiplied(pixel[0]) << 16 | premultiplied(pixel[1]) << 8 | premultiplied(pixel[2]);
    }
  }
  return page;
}

// Draws every picture on a page of its own into a PDF at `path`; false when
// cairo reports a failure (the file could not be created or written).
bool writeDocument(const fs::path& path, std::vector<PagePicture>& pictures, double maxPagePoints) {
  std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)> document(
      cairo_pdf_surface_create(path.c_str(), 612, 792), cairo_surface_destroy);
  if (cairo_surface_status(document.get()) != CAIRO_STATUS_SUCCESS) return false;
  std::unique_ptr<cairo_t, decltype(&cairo_destroy)> context(cairo_create(document.get()), cairo_destroy);
  for (PagePicture& picture : pictures) {
    // Never enlarged: one point per pixel, less when the longer side exceeds the limit.
    const double factor = std::min(maxPagePoints / std::max(picture.width, picture.height), 1.0);
    cairo_pdf_surface_set_size(document.get(), picture.width * factor, picture.height * factor);
    std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)> image(
        cairo_image_surface_create_for_data(picture.data.data(), picture.format, picture.width, picture.height,
                                            picture.stride),
        cairo_surface_destroy);
    cairo_save(context.get());
    cairo_scale(context.get(), factor, factor);
    cairo_set_source_surface(context.get(), image.get(), 0, 0);
    cairo_paint(context.get());
    cairo_restore(context.get());
    cairo_show_page(context.get());
    if (cairo_status(context.get()) != CAIRO_STATUS_SUCCESS) return false;
  }
  context.reset();
  cairo_surface_finish(document.get());
  return cairo_surface_status(document.get()) == CAIRO_STATUS_SUCCESS;
}

}  // namespace

void makePDF(const std::vector<FileURL>& images, const FileURL& destination, double maxPagePoints,
             std::stop_token stop) {
  for (const FileURL& image : images) {
    if (AtomicOutput::isSameFile(image.path(), destination.path())) throw PDFServiceError::writeFailed(destination);
  }
  // Every picture is decoded before anything is written, so nothing is
  // written when none can be read.
  std::vector<PagePicture> pictures;
  for (const FileURL& image : images) {
    checkCancellation(stop);
    if (const std::optional<Picture> picture = loadPicture(image)) pictures.push_back(forCairo(*picture));
  }
  if (pictures.empty()) throw PDFServiceError::noImages();
  checkCancellation(stop);
  AtomicOutput::write(destination, [&](const fs::path& scratch) {
    if (!writeDocument(scratch, pictures, maxPagePoints)) throw PDFServiceError::writeFailed(destination);
  });
}

}  // namespace palvex::PDFService
