// One PDF made of pictures: libvips reads each picture as an upright
// thumbnail, cairo's PDF surface writes one page per picture.

#include <cairo-pdf.h>
#include <cairo.h>
#include <vips/vips.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <string_view>

#include "palvex/media/AtomicOutput.hpp"
#include "palvex/media/PDFService.hpp"
#include "palvex/support/Cancellation.hpp"

namespace palvex::PDFService {

namespace {

namespace fs = std::filesystem;

// Longer side, in pixels, of the picture a page shows.
constexpr int kThumbnailSize = 4096;

// The loaders a picture may go through, chosen by its bytes: the picture
// formats of the image service. Others (PDF, SVG and the like) would parse
// documents in this process.
constexpr std::array<std::string_view, 6> kPictureLoaders{
    "VipsForeignLoadJpegSource", "VipsForeignLoadPngSource",  "VipsForeignLoadWebpSource",
    "VipsForeignLoadTiffSource", "VipsForeignLoadHeifSource", "VipsForeignLoadNsgifSource",
};

void startVips() {
  // Pictures come from anywhere: loaders libvips marks as unsafe for
  // untrusted files stay off for the life of the process.
  static const bool started = [] {
    if (VIPS_INIT("palvex") != 0) return false;
    vips_block_untrusted_set(TRUE);
    return true;
  }();
  (void)started;
}

struct VipsRelease {
  void operator()(VipsImage* image) const { g_object_unref(image); }
};
using VipsPointer = std::unique_ptr<VipsImage, VipsRelease>;

// A decoded picture in cairo's layout: RGB24 when opaque, premultiplied
// ARGB32 with transparency.
struct Picture {
  int width = 0;
  int height = 0;
  cairo_format_t format = CAIRO_FORMAT_RGB24;
  int stride = 0;
  std::vector<unsigned char> data;
};

std::optional<Picture> loadPicture(const std::string& path) {
  // One source for choosing the loader and for reading, so the file cannot
  // change between the two.
  std::unique_ptr<VipsSource, decltype(&g_object_unref)> source(vips_source_new_from_file(path.c_str()),
                                                                g_object_unref);
  const char* loader = source ? vips_foreign_find_load_source(source.get()) : nullptr;
  if (loader == nullptr ||
      std::find(kPictureLoaders.begin(), kPictureLoaders.end(), std::string_view(loader)) == kPictureLoaders.end()) {
    vips_error_clear();
    return std::nullopt;
  }
  VipsImage* raw = nullptr;
  // The thumbnail turns the picture upright by its orientation tag and
  // shrinks it while decoding; a truncated file is an error, not a grey band.
  if (vips_thumbnail_source(source.get(), &raw, kThumbnailSize, "height", kThumbnailSize, "size", VIPS_SIZE_DOWN,
                            "fail_on", VIPS_FAIL_ON_TRUNCATED, nullptr) != 0) {
    vips_error_clear();
    return std::nullopt;
  }
  VipsPointer image(raw);
  if (vips_colourspace(image.get(), &raw, VIPS_INTERPRETATION_sRGB, nullptr) != 0) {
    vips_error_clear();
    return std::nullopt;
  }
  image.reset(raw);
  if (vips_image_get_format(image.get()) != VIPS_FORMAT_UCHAR) {
    if (vips_cast(image.get(), &raw, VIPS_FORMAT_UCHAR, nullptr) != 0) {
      vips_error_clear();
      return std::nullopt;
    }
    image.reset(raw);
  }
  const int bands = vips_image_get_bands(image.get());
  if (bands < 3) return std::nullopt;
  const bool hasAlpha = bands >= 4;
  const int kept = hasAlpha ? 4 : 3;
  if (bands != kept) {
    if (vips_extract_band(image.get(), &raw, 0, "n", kept, nullptr) != 0) {
      vips_error_clear();
      return std::nullopt;
    }
    image.reset(raw);
  }

  // Decodes the whole thumbnail now: a picture that fails half-way is left
  // out before anything is written.
  std::size_t size = 0;
  void* memory = vips_image_write_to_memory(image.get(), &size);
  if (memory == nullptr) {
    vips_error_clear();
    return std::nullopt;
  }
  std::unique_ptr<void, decltype(&g_free)> pixels(memory, g_free);

  Picture picture;
  picture.width = vips_image_get_width(image.get());
  picture.height = vips_image_get_height(image.get());
  picture.format = hasAlpha ? CAIRO_FORMAT_ARGB32 : CAIRO_FORMAT_RGB24;
  picture.stride = cairo_format_stride_for_width(picture.format, picture.width);
  if (picture.stride <= 0 || size != static_cast<std::size_t>(picture.width) * picture.height * kept) {
    return std::nullopt;
  }
  picture.data.resize(static_cast<std::size_t>(picture.stride) * picture.height);
  const auto* pixel = static_cast<const unsigned char*>(pixels.get());
  for (int y = 0; y < picture.height; ++y) {
    auto* row = reinterpret_cast<std::uint32_t*>(picture.data.data() + static_cast<std::size_t>(y) * picture.stride);
    for (int x = 0; x < picture.width; ++x, pixel += kept) {
      const std::uint32_t alpha = hasAlpha ? pixel[3] : 255;
      const auto premultiplied = [&](unsigned char value) { return (value * alpha + 127) / 255; };
      row[x] = alpha << 24 | premultiplied(pixel[0]) << 16 | premultiplied(pixel[1]) << 8 | premultiplied(pixel[2]);
    }
  }
  return picture;
}

// Draws every picture on a page of its own into a PDF at `path`; false when
// cairo reports a failure (the file could not be created or written).
bool writeDocument(const fs::path& path, std::vector<Picture>& pictures, double maxPagePoints) {
  std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)> document(
      cairo_pdf_surface_create(path.c_str(), 612, 792), cairo_surface_destroy);
  if (cairo_surface_status(document.get()) != CAIRO_STATUS_SUCCESS) return false;
  std::unique_ptr<cairo_t, decltype(&cairo_destroy)> context(cairo_create(document.get()), cairo_destroy);
  for (Picture& picture : pictures) {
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
  startVips();
  // Every picture is decoded before anything is written, so nothing is
  // written when none can be read.
  std::vector<Picture> pictures;
  for (const FileURL& image : images) {
    checkCancellation(stop);
    if (std::optional<Picture> picture = loadPicture(image.path())) pictures.push_back(std::move(*picture));
  }
  if (pictures.empty()) throw PDFServiceError::noImages();
  checkCancellation(stop);
  AtomicOutput::write(destination, [&](const fs::path& scratch) {
    if (!writeDocument(scratch, pictures, maxPagePoints)) throw PDFServiceError::writeFailed(destination);
  });
}

}  // namespace palvex::PDFService
