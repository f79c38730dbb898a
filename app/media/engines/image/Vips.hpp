#pragma once

// Our layer over libvips, shared by the image, text-recognition and subject
// services; nothing outside src/ sees it.
//
// Every entry point starts vips first (once per process). Files are opened
// only by the loader their first bytes call for, among the picture types we
// read, with truncation and damage treated as errors; BMP goes through
// gdk-pixbuf's BMP loader alone, since vips would hand it to a loader we keep
// blocked. Pictures stay lazy vips images until a saver or a bitmap needs
// their pixels.

#include <vips/vips.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "palvex/media/Picture.hpp"
#include "palvex/media/Rotation.hpp"

namespace palvex::vips {

// Starts vips with untrusted loaders blocked and the operation cache off (a
// file rewritten under the same name must be read afresh). Safe to call from
// any thread, any number of times.
void start();

// Holds one reference to a vips image.
class Image {
 public:
  Image() = default;
  explicit Image(VipsImage* adopted) : image_(adopted) {}
  Image(Image&& other) noexcept : image_(other.image_) { other.image_ = nullptr; }
  Image& operator=(Image&& other) noexcept {
    if (this != &other) {
      reset();
      image_ = other.image_;
      other.image_ = nullptr;
    }
    return *this;
  }
  Image(const Image&) = delete;
  Image& operator=(const Image&) = delete;
  ~Image() { reset(); }

  VipsImage* get() const { return image_; }
  VipsImage* operator->() const { return image_; }
  explicit operator bool() const { return image_ != nullptr; }
  int width() const { return image_->Xsize; }
  int height() const { return image_->Ysize; }
  void reset() {
    if (image_) g_object_unref(image_);
    image_ = nullptr;
  }

 private:
  VipsImage* image_ = nullptr;
};

// What a file's first bytes say it is, among the types we read.
enum class SourceType { jpeg, png, heic, heif, tiff, gif, bmp, webp, avif };

std::optional<SourceType> sniff(const std::filesystem::path& path);
std::string_view mimeType(SourceType type);

enum class Access { sequential, random };

// The first image of the file as stored (orientation not applied), by the
// loader for `type`. Only the header is read now; pixels come when asked for.
// Empty when the file cannot be opened as that type.
Image load(const std::filesystem::path& path, SourceType type, Access access);
// The same over bytes in memory, which must outlive the image (BMP: always
// empty).
Image loadBytes(std::string_view bytes, SourceType type, Access access);

// The orientation tag (1 to 8), 1 when there is none.
int orientation(VipsImage* image);

// Whether a quarter turn is needed to make a picture with this tag upright.
inline bool swapsSides(int orientation) { return orientation >= 5 && orientation <= 8; }
// Whether applying the tag reads the picture out of order (needs random access).
inline bool reordersRows(int orientation) { return orientation >= 3 && orientation <= 8; }

// The picture turned and mirrored as its tag says, with the tag set to 1.
// Empty on failure.
Image upright(Image image, int orientation);
Image rotate(Image image, Rotation rotation);

// The upright first image of the file scaled to exactly width x height,
// shrunk while it is read where the format allows. Empty on failure.
Image thumbnail(const std::filesystem::path& path, SourceType type, int width, int height);

// The upright first image of the file whole, or, when that is over
// `maxPixels`, shrunk while read to fit; `scale` is set to the factor.
Image uprightWithin(const std::filesystem::path& path, SourceType type, std::int64_t maxPixels, double& scale);

// Whether every pixel of the file decodes (used after a failed save to tell a
// damaged source from a failed write).
bool decodesCompletely(const std::filesystem::path& path, SourceType type);

// The image as 8-bit sRGB (with alpha when it has one), or one 8-bit grey
// band; empty on failure.
Image toSRGB8(Image image);
Image toGrey8(Image image);
// The image with its transparency laid on white (8-bit stays 8-bit); an
// image without alpha as it is; empty on failure.
Image flattenOnWhite(Image image);

// Copies the pixels of an 8-bit RGB/RGBA image into a Picture; false on failure.
bool toPicture(VipsImage* image, Picture& picture);
// A vips image over a copy of the picture's pixels.
Image fromPicture(const Picture& picture);

// The text vips has collected about the last failures, cleared.
std::string takeError();

}  // namespace palvex::vips
