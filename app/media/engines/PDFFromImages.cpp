// One PDF made of pictures: cairo's PDF surface writes one page per picture.
// A JPEG goes in as it is, its compressed data embedded unchanged (DCT) and
// turned upright by the page's drawing matrix; every other picture is read
// by the image service's loaders as an upright thumbnail and stored
// losslessly.

#include <cairo-pdf.h>
#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "Engines.hpp"
#include "image/PictureContainers.hpp"
#include "image/Vips.hpp"
#include "palvex/media/AtomicOutput.hpp"
#include "palvex/support/Cancellation.hpp"
#include "palvex/support/FileSystem.hpp"

namespace palvex::PDFService::engine {

namespace {

namespace fs = std::filesystem;

// Longer side, in pixels, of the picture a page shows.
constexpr int kThumbnailSize = 4096;

// A decoded picture in cairo's layout: RGB24 when opaque, premultiplied
// ARGB32 with transparency; or a JPEG's own bytes with the size and
// orientation of its stored pixels.
struct PagePicture {
  int width = 0;  // of the stored pixels
  int height = 0;
  cairo_format_t format = CAIRO_FORMAT_RGB24;
  int stride = 0;
  std::vector<unsigned char> data;
  // The page's picture size (upright), before the page limit.
  double shownWidth = 0;
  double shownHeight = 0;
  std::string jpeg;     // not empty: passed through as it is
  int orientation = 1;  // of the stored JPEG pixels
};

// The upright size a picture is shown at: never enlarged, at most
// kThumbnailSize on its longer side.
std::pair<int, int> shownSize(double width, double height) {
  const double factor = std::min(kThumbnailSize / std::max(width, height), 1.0);
  return {std::max(1, static_cast<int>(std::lround(width * factor))),
          std::max(1, static_cast<int>(std::lround(height * factor)))};
}

// Largest JPEG taken into a page as it is; a larger one is decoded.
constexpr std::size_t kMaxPassedThrough = std::size_t{1} << 30;

// A JPEG that a PDF reader shows as it is: one (grey) or three (YCbCr)
// components of 8 bits and no colour profile (the page would show its
// colours unmanaged). Four-component (CMYK) files and the rest are decoded.
// Its bytes are read once; their header gives the size, colour space and
// orientation, and their markers show them whole (every scan ended, up to the
// end marker), so no pixel is decoded. A file whose markers run past its end,
// which does not end in an end marker either, is cut short: it sets `cutShort`
// and is left out, since a decoder's report of the missing data does not
// always reach us. Other oddities go to the decoder.
std::optional<PagePicture> passedThrough(const FileURL& file, bool& cutShort) {
  std::string bytes;
  try {
    bytes = readWholeFile(file.path(), kMaxPassedThrough);
  } catch (const std::exception&) {
    return std::nullopt;
  }
  if (!containers::isCompleteJPEG(bytes)) {
    cutShort = !bytes.ends_with("\xFF\xD9");
    return std::nullopt;
  }
  PagePicture page;
  {
    const vips::Image header = vips::loadBytes(bytes, vips::SourceType::jpeg, vips::Access::sequential);
    if (!header) {
      vips::takeError();
      return std::nullopt;
    }
    const VipsInterpretation interpretation = header->Type;
    if ((header->Bands != 1 && header->Bands != 3) || header->BandFmt != VIPS_FORMAT_UCHAR ||
        (interpretation != VIPS_INTERPRETATION_sRGB && interpretation != VIPS_INTERPRETATION_B_W) ||
        vips_image_get_typeof(header.get(), VIPS_META_ICC_NAME)) {
      return std::nullopt;
    }
    page.width = header.width();
    page.height = header.height();
    page.orientation = vips::orientation(header.get());
  }
  const bool sideways = vips::swapsSides(page.orientation);
  std::tie(page.shownWidth, page.shownHeight) =
      shownSize(sideways ? page.height : page.width, sideways ? page.width : page.height);
  page.jpeg = std::move(bytes);
  return page;
}

PagePicture forCairo(const Picture& picture) {
  PagePicture page;
  page.width = picture.width;
  page.height = picture.height;
  page.shownWidth = picture.width;
  page.shownHeight = picture.height;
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

// The page's picture: a JPEG as it is where it can be, else the picture
// upright and at most kThumbnailSize on its longer side, read by the image
// service's loaders (the type its bytes say, damage and truncation refused);
// none when it cannot be read.
std::optional<PagePicture> loadPicture(const FileURL& file) {
  const std::optional<vips::SourceType> type = vips::sniff(file.path());
  if (!type) return std::nullopt;
  if (*type == vips::SourceType::jpeg) {
    bool cutShort = false;
    if (auto page = passedThrough(file, cutShort)) return page;
    if (cutShort) return std::nullopt;
  }
  double width = 0, height = 0;
  try {
    const ImageInfo facts = ImageService::engine::info(file);
    width = facts.pixelSize.width;
    height = facts.pixelSize.height;
  } catch (const ImageServiceError&) {
    return std::nullopt;
  }
  if (!(width >= 1 && height >= 1)) return std::nullopt;
  // Never enlarged; shrunk while decoding where the format allows.
  const auto [thumbnailWidth, thumbnailHeight] = shownSize(width, height);
  vips::Image image = vips::toSRGB8(vips::thumbnail(file.path(), *type, thumbnailWidth, thumbnailHeight));
  // Decodes the whole thumbnail now: a picture that fails half-way is left
  // out before anything is written.
  Picture picture;
  if (!image || !vips::toPicture(image.get(), picture)) {
    vips::takeError();
    return std::nullopt;
  }
  return forCairo(picture);
}

// Maps the stored pixels of a picture with the orientation tag onto its
// upright place: (x, y) of the stored pixels lands at (u, v).
cairo_matrix_t uprightMatrix(int orientation, double width, double height) {
  // Per tag: u = xx·x + xy·y + x0 and v = yx·x + yy·y + y0, x0 and y0 in
  // widths and heights of the stored pixels. 2 mirrored, 3 a half turn,
  // 4 mirrored upside down, 5 transposed, 6 a quarter turn clockwise,
  // 7 transversed, 8 a quarter turn anticlockwise.
  struct Map {
    double xx, yx, xy, yy, x0Widths, x0Heights, y0Widths, y0Heights;
  };
  static constexpr Map maps[] = {
      {1, 0, 0, 1, 0, 0, 0, 0}, {-1, 0, 0, 1, 1, 0, 0, 0}, {-1, 0, 0, -1, 1, 0, 0, 1}, {1, 0, 0, -1, 0, 0, 0, 1},
      {0, 1, 1, 0, 0, 0, 0, 0}, {0, 1, -1, 0, 0, 1, 0, 0}, {0, -1, -1, 0, 0, 1, 1, 0}, {0, -1, 1, 0, 0, 0, 1, 0},
  };
  const Map& map = maps[orientation >= 1 && orientation <= 8 ? orientation - 1 : 0];
  cairo_matrix_t matrix;
  cairo_matrix_init(&matrix, map.xx, map.yx, map.xy, map.yy, map.x0Widths * width + map.x0Heights * height,
                    map.y0Widths * width + map.y0Heights * height);
  return matrix;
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
    const double factor = std::min(maxPagePoints / std::max(picture.shownWidth, picture.shownHeight), 1.0);
    cairo_pdf_surface_set_size(document.get(), picture.shownWidth * factor, picture.shownHeight * factor);
    std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)> image(nullptr, cairo_surface_destroy);
    cairo_save(context.get());
    cairo_scale(context.get(), factor, factor);
    if (picture.jpeg.empty()) {
      image.reset(cairo_image_surface_create_for_data(picture.data.data(), picture.format, picture.width,
                                                      picture.height, picture.stride));
    } else {
      // The PDF surface embeds the JPEG data attached to the surface, at the
      // JPEG's own size, and never reads the surface's pixels: one pixel
      // drawn over the picture's whole place stands for them. A surface of
      // the picture's size would cost its pixels in memory, which cairo
      // copies when the surface goes.
      image.reset(cairo_image_surface_create(CAIRO_FORMAT_RGB24, 1, 1));
      const auto* data = reinterpret_cast<const unsigned char*>(picture.jpeg.data());
      if (cairo_surface_set_mime_data(image.get(), CAIRO_MIME_TYPE_JPEG, data, picture.jpeg.size(), nullptr, nullptr) !=
          CAIRO_STATUS_SUCCESS) {
        return false;
      }
      const bool sideways = vips::swapsSides(picture.orientation);
      const double uprightWidth = sideways ? picture.height : picture.width;
      const double uprightHeight = sideways ? picture.width : picture.height;
      cairo_scale(context.get(), picture.shownWidth / uprightWidth, picture.shownHeight / uprightHeight);
      const cairo_matrix_t upright = uprightMatrix(picture.orientation, picture.width, picture.height);
      cairo_transform(context.get(), &upright);
      cairo_scale(context.get(), picture.width, picture.height);
    }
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
  // Every picture is read (and all but JPEGs passed through decoded) before
  // anything is written, so nothing is written when none can be read.
  std::vector<PagePicture> pictures;
  for (const FileURL& image : images) {
    checkCancellation(stop);
    if (std::optional<PagePicture> picture = loadPicture(image)) pictures.push_back(std::move(*picture));
  }
  if (pictures.empty()) {
    // One picture is named, with the reason the user can act on.
    if (images.size() == 1 && fileSize(images.front().path()) == 0) throw PDFServiceError::emptyImage(images.front());
    throw PDFServiceError::noImages();
  }
  checkCancellation(stop);
  AtomicOutput::write(destination, [&](const fs::path& scratch) {
    if (!writeDocument(scratch, pictures, maxPagePoints)) throw PDFServiceError::writeFailed(destination);
  });
}

}  // namespace palvex::PDFService::engine
