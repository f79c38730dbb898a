#include <exiv2/exiv2.hpp>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <fstream>
#include <iterator>
#include <mutex>
#include <system_error>
#include <utility>

#include "Engines.hpp"
#include "PictureContainers.hpp"
#include "Vips.hpp"
#include "palvex/core/l10n/ErrorText.hpp"
#include "palvex/core/l10n/L10n.hpp"
#include "palvex/media/AtomicOutput.hpp"
#include "palvex/support/Error.hpp"
#include "palvex/support/FileSystem.hpp"

namespace palvex::ImageService::engine {

namespace fs = std::filesystem;

namespace {

// vips refuses sides beyond this.
constexpr std::int64_t kLargestSide = 10'000'000;

void refuseOwnSource(const FileURL& source, const FileURL& destination) {
  if (AtomicOutput::isSameFile(source.path(), destination.path())) {
    throw ImageServiceError::writeFailed(destination, L10n::string("image.error.destinationIsSource"));
  }
}

vips::SourceType sourceType(const FileURL& source) {
  vips::start();
  const auto type = vips::sniff(source.path());
  if (!type) throw ImageServiceError::unreadable(source);
  return *type;
}

// What every writer checks before it reads: a format it can write, and a
// destination that is not the source. The source's type.
vips::SourceType checkedForWriting(const FileURL& source, const FileURL& destination, ImageFormat format) {
  if (!engine::isEncodable(format)) throw ImageServiceError::unsupportedOutput(format);
  refuseOwnSource(source, destination);
  return sourceType(source);
}

// The picture opened to be read once from top to bottom; unreadable when it
// cannot be.
vips::Image loadHeader(const FileURL& source, vips::SourceType type) {
  vips::Image header = vips::load(source.path(), type, vips::Access::sequential);
  if (!header) {
    vips::takeError();
    throw ImageServiceError::unreadable(source);
  }
  return header;
}

int qualityPercent(double quality) {
  if (std::isnan(quality)) quality = 1.0;
  quality = std::max(std::min(quality, 1.0), 0.05);
  return static_cast<int>(std::lround(quality * 100.0));
}

// How hard the encoder works for a small file.
enum class Encoding {
  standard,
  // JPEG with optimised Huffman tables and progressive scans (what
  // "cjpeg -optimize -progressive" writes), PNG at zlib's highest level.
  compact,
};

bool save(VipsImage* image, const fs::path& scratch, ImageFormat format, std::optional<double> quality, bool stripped,
          Encoding encoding) {
  VipsTarget* target = vips_target_new_to_file(scratch.c_str());
  if (!target) return false;
  const bool lossy = quality && supportsLossyQuality(format);
  const int q = lossy ? qualityPercent(*quality) : 0;
  int status = -1;
  switch (format) {
    case ImageFormat::jpeg: {
      const gboolean compact = encoding == Encoding::compact;
      status =
          lossy ? vips_jpegsave_target(image, target, "Q", q, "optimize_coding", compact, "interlace", compact, nullptr)
                : vips_jpegsave_target(image, target, "optimize_coding", compact, "interlace", compact, nullptr);
      break;
    }
    case ImageFormat::png:
      status = encoding == Encoding::compact ? vips_pngsave_target(image, target, "compression", 9, nullptr)
                                             : vips_pngsave_target(image, target, nullptr);
      break;
    case ImageFormat::heic:
    case ImageFormat::avif: {
      const VipsForeignHeifCompression codec =
          format == ImageFormat::heic ? VIPS_FOREIGN_HEIF_COMPRESSION_HEVC : VIPS_FOREIGN_HEIF_COMPRESSION_AV1;
      // This saver adds an EXIF block of its own (resolution and version, no
      // camera or place) to every file, and its whole-sale strip would take
      // the colour profile too; so a stripped picture is saved bare only when
      // it has no profile to lose.
      const gboolean bare = stripped && !vips_image_get_typeof(image, VIPS_META_ICC_NAME);
      status = lossy ? vips_heifsave_target(image, target, "compression", codec, "Q", q, "strip", bare, nullptr)
                     : vips_heifsave_target(image, target, "compression", codec, "strip", bare, nullptr);
      break;
    }
    case ImageFormat::tiff:
      status = vips_tiffsave_target(image, target, nullptr);
      break;
    case ImageFormat::webp:
      status =
          lossy ? vips_webpsave_target(image, target, "Q", q, nullptr) : vips_webpsave_target(image, target, nullptr);
      break;
  }
  g_object_unref(target);
  return status == 0;
}

std::optional<std::string> readAll(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::string bytes(std::istreambuf_iterator<char>(in), {});
  if (in.bad()) return std::nullopt;
  return bytes;
}

bool writeAll(const fs::path& file, const std::string& bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  return static_cast<bool>(out);
}

// The JPEG and WebP savers write a fresh EXIF block of their own (resolution,
// version) even when the picture has none; a stripped picture must carry
// none, so libexiv2 cuts the block out of the finished file. Everything else
// is copied unchanged. The path is opened as a file: libexiv2 would take some
// names for URLs or standard input.
bool dropExif(const fs::path& file, ImageFormat format) {
  if (format != ImageFormat::jpeg && format != ImageFormat::webp) return true;
  static std::once_flag prepared;
  std::call_once(prepared, [] {
    // The XMP toolkit must be set up before several threads may use it; the
    // library's warnings would go to standard error.
    Exiv2::XmpParser::initialize();
    Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
  });
  try {
    Exiv2::BasicIo::AutoPtr io(new Exiv2::FileIo(file.string()));
    const auto image = Exiv2::ImageFactory::open(std::move(io));
    image->readMetadata();
    image->clearExifData();
    image->writeMetadata();
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

// A copy whose metadata says the pixels are upright; without `keep`, also
// without EXIF (GPS included), XMP and IPTC. The colour profile stays.
vips::Image withMetadata(vips::Image image, bool keep) {
  VipsImage* copy = nullptr;
  if (vips_copy(image.get(), &copy, nullptr) != 0) return {};
  vips_image_set_int(copy, VIPS_META_ORIENTATION, 1);
  if (!keep) {
    gchar** names = vips_image_get_fields(copy);
    for (gchar** name = names; *name; ++name) {
      const std::string_view field(*name);
      if (field.starts_with("exif-") || field == VIPS_META_XMP_NAME || field == VIPS_META_IPTC_NAME) {
        vips_image_remove(copy, *name);
      }
    }
    g_strfreev(names);
  }
  return vips::Image(copy);
}

// Encodes into a scratch sibling of the destination and puts it in place.
void write(VipsImage* image, const FileURL& source, vips::SourceType type, const FileURL& destination,
           ImageFormat format, std::optional<double> quality, bool stripped, Encoding encoding = Encoding::standard) {
  const fs::path target(destination.path());
  const fs::path scratch = AtomicOutput::scratchPath(target.parent_path(), fileExtension(format));
  const bool encoded =
      save(image, scratch, format, quality, stripped, encoding) && (!stripped || dropExif(scratch, format));
  if (!encoded) {
    vips::takeError();
    // A folder that takes no file is told as such.
    AtomicOutput::discardFailed(scratch);
    // Pixels are decoded while they are encoded, so a damaged source shows
    // only now; tell it apart from a failed write.
    if (!vips::decodesCompletely(source.path(), type)) throw ImageServiceError::unreadable(source);
    throw ImageServiceError::encodeFailed(destination);
  }
  try {
    AtomicOutput::place(scratch, target);
  } catch (const std::exception& error) {
    throw ImageServiceError::writeFailed(destination, userReasonOf(error));
  }
}

vips::Image uprightWhole(const FileURL& source, vips::SourceType type, vips::Image header, bool turnsLater) {
  const int tag = vips::orientation(header.get());
  vips::Image picture =
      vips::reordersRows(tag) || turnsLater ? vips::load(source.path(), type, vips::Access::random) : std::move(header);
  if (!picture) throw ImageServiceError::unreadable(source);
  picture = vips::upright(std::move(picture), tag);
  if (!picture) throw ImageServiceError::encodeFailed(FileURL());
  return picture;
}

}  // namespace

const std::vector<std::string>& inputTypes() {
  static const std::vector<std::string> types = [] {
    std::vector<std::string> list;
    for (vips::SourceType type : {vips::SourceType::jpeg, vips::SourceType::png, vips::SourceType::heic,
                                  vips::SourceType::heif, vips::SourceType::tiff, vips::SourceType::gif,
                                  vips::SourceType::bmp, vips::SourceType::webp, vips::SourceType::avif}) {
      list.emplace_back(vips::mimeType(type));
    }
    return list;
  }();
  return types;
}

ImageInfo info(const FileURL& source) {
  const vips::SourceType type = sourceType(source);
  ImageInfo info;
  info.format = std::string(vips::mimeType(type));
  if (type == vips::SourceType::bmp) {
    // BMP carries no metadata; its size is in the header. gdk-pixbuf only
    // reads it by decoding, so take it from the header ourselves.
    std::ifstream in(source.path(), std::ios::binary);
    unsigned char header[26] = {};
    if (!in.read(reinterpret_cast<char*>(header), sizeof header)) throw ImageServiceError::unreadable(source);
    const auto le32 = [&](int at) {
      return static_cast<std::int32_t>(header[at] | header[at + 1] << 8 | header[at + 2] << 16 |
                                       static_cast<std::uint32_t>(header[at + 3]) << 24);
    };
    const bool core = le32(14) == 12;
    const std::int64_t width = core ? (header[18] | header[19] << 8) : le32(18);
    const std::int64_t height = core ? (header[20] | header[21] << 8) : std::abs(static_cast<std::int64_t>(le32(22)));
    if (width <= 0 || height <= 0) throw ImageServiceError::unreadable(source);
    info.pixelSize = {static_cast<double>(width), static_cast<double>(height)};
    return info;
  }
  const vips::Image header = loadHeader(source, type);
  info.orientation = vips::orientation(header.get());
  const double width = header.width(), height = header.height();
  info.pixelSize = info.orientation > 4 ? ImageInfo::Size{height, width} : ImageInfo::Size{width, height};

  const auto has = [&](const char* field) { return vips_image_get_typeof(header.get(), field) != 0; };
  gchar** names = vips_image_get_fields(header.get());
  for (gchar** name = names; *name; ++name) {
    const std::string_view field(*name);
    if (field.starts_with("exif-ifd3-")) info.hasGPS = true;
    if (field.starts_with("exif-ifd2-")) info.hasEXIF = true;
  }
  g_strfreev(names);
  bool personal = info.hasGPS;
  for (const char* field :
       {"exif-ifd2-DateTimeOriginal", "exif-ifd2-UserComment", "exif-ifd2-LensModel", "exif-ifd2-BodySerialNumber",
        "exif-ifd2-CameraOwnerName", "exif-ifd0-Make", "exif-ifd0-Model", "exif-ifd0-Artist", "exif-ifd0-Copyright"}) {
    personal = personal || has(field);
  }
  info.hasPersonalMetadata = personal;
  return info;
}

namespace {

void processWith(const FileURL& source, const FileURL& destination, ImageFormat format,
                 const std::optional<ResizeRule>& resize, const std::optional<Rotation>& rotation,
                 std::optional<double> quality, bool stripMetadata, Encoding encoding) {
  const vips::SourceType type = checkedForWriting(source, destination, format);
  vips::Image header = loadHeader(source, type);
  const int tag = vips::orientation(header.get());
  std::int64_t width = header.width(), height = header.height();
  if (vips::swapsSides(tag)) std::swap(width, height);
  const bool quarterTurn = rotation && *rotation != Rotation::half;
  if (quarterTurn) std::swap(width, height);

  std::optional<PixelDimensions> target;
  if (resize) {
    const PixelDimensions size = resize->targetSize(width, height);
    if (size.width != width || size.height != height) target = size;
  }

  vips::Image picture;
  if (target) {
    if (target->width > kLargestSide || target->height > kLargestSide)
      throw ImageServiceError::encodeFailed(destination);
    header.reset();
    // Scaling first and turning after gives the same pixels as the other way
    // round, and lets the loader shrink while it decodes.
    const int uprightWidth = static_cast<int>(quarterTurn ? target->height : target->width);
    const int uprightHeight = static_cast<int>(quarterTurn ? target->width : target->height);
    picture = vips::thumbnail(source.path(), type, uprightWidth, uprightHeight);
    if (!picture) {
      vips::takeError();
      throw ImageServiceError::unreadable(source);
    }
    if (rotation) {
      // Turning reads out of order; the scaled picture is held in memory.
      VipsImage* memory = vips_image_copy_memory(picture.get());
      if (!memory) {
        vips::takeError();
        throw ImageServiceError::unreadable(source);
      }
      picture = vips::rotate(vips::Image(memory), *rotation);
    }
  } else {
    picture = uprightWhole(source, type, std::move(header), rotation.has_value());
    if (rotation) picture = vips::rotate(std::move(picture), *rotation);
  }
  if (!picture) throw ImageServiceError::encodeFailed(FileURL());
  picture = withMetadata(std::move(picture), !stripMetadata);
  if (!picture) throw ImageServiceError::encodeFailed(destination);
  write(picture.get(), source, type, destination, format, quality, stripMetadata, encoding);
}

}  // namespace

void process(const FileURL& source, const FileURL& destination, ImageFormat format,
             const std::optional<ResizeRule>& resize, const std::optional<Rotation>& rotation,
             std::optional<double> quality, bool stripMetadata) {
  processWith(source, destination, format, resize, rotation, quality, stripMetadata, Encoding::standard);
}

void removeMetadata(const FileURL& source, const FileURL& destination, ImageFormat format) {
  const vips::SourceType type = checkedForWriting(source, destination, format);
  const bool sameKind = (type == vips::SourceType::jpeg && format == ImageFormat::jpeg) ||
                        (type == vips::SourceType::png && format == ImageFormat::png) ||
                        (type == vips::SourceType::webp && format == ImageFormat::webp);
  if (sameKind) {
    // The orientation is the one tag kept: without it the picture would show
    // turned.
    const int orientation = info(source).orientation;
    const auto bytes = readAll(source.path());
    if (!bytes) throw ImageServiceError::unreadable(source);
    std::optional<std::string> clean;
    if (format == ImageFormat::jpeg) {
      clean = containers::jpegWithoutMetadata(*bytes, orientation);
    } else if (format == ImageFormat::png) {
      clean = containers::pngWithoutMetadata(*bytes, orientation);
    } else {
      clean = containers::webpWithoutMetadata(*bytes, orientation);
    }
    if (clean) {
      const fs::path target(destination.path());
      const fs::path scratch = AtomicOutput::scratchPath(target.parent_path(), fileExtension(format));
      if (!writeAll(scratch, *clean)) {
        removeQuietly(scratch);
        throw ImageServiceError::writeFailed(destination, std::generic_category().message(EIO));
      }
      try {
        AtomicOutput::place(scratch, target);
      } catch (const std::exception& error) {
        throw ImageServiceError::writeFailed(destination, userReasonOf(error));
      }
      return;
    }
    // A container that does not walk cleanly (cut off, damaged) is decoded
    // as before, and fails there when its pixels cannot be read.
  }
  process(source, destination, format, std::nullopt, std::nullopt, 0.95, true);
}

void compress(const FileURL& source, const FileURL& destination, ImageFormat format, std::optional<double> quality) {
  processWith(source, destination, format, std::nullopt, std::nullopt, quality, false, Encoding::compact);
}

Picture uprightImage(const FileURL& source, std::int64_t maxPixels) {
  const vips::SourceType type = sourceType(source);
  double scale = 1.0;
  vips::Image picture =
      vips::toSRGB8(vips::uprightWithin(source.path(), type, std::max<std::int64_t>(maxPixels, 1), scale));
  Picture result;
  if (!picture || !vips::toPicture(picture.get(), result)) {
    vips::takeError();
    throw ImageServiceError::unreadable(source);
  }
  result.scale = scale;
  return result;
}

void crop(const FileURL& source, const FileURL& destination, const Rect& rect, ImageFormat format, double quality) {
  const vips::SourceType type = checkedForWriting(source, destination, format);
  vips::Image header = loadHeader(source, type);
  vips::Image picture = uprightWhole(source, type, std::move(header), false);

  // Widen to whole pixels, then keep what lies on the picture.
  double x = rect.x, y = rect.y, w = rect.width, h = rect.height;
  if (w < 0) x += w, w = -w;
  if (h < 0) y += h, h = -h;
  const double left = std::max(std::floor(x), 0.0);
  const double top = std::max(std::floor(y), 0.0);
  const double right = std::min(std::ceil(x + w), static_cast<double>(picture.width()));
  const double bottom = std::min(std::ceil(y + h), static_cast<double>(picture.height()));
  if (!(right - left >= 1.0) || !(bottom - top >= 1.0)) throw ImageServiceError::encodeFailed(destination);

  VipsImage* cut = nullptr;
  if (vips_extract_area(picture.get(), &cut, static_cast<int>(left), static_cast<int>(top),
                        static_cast<int>(right - left), static_cast<int>(bottom - top), nullptr) != 0) {
    vips::takeError();
    throw ImageServiceError::encodeFailed(destination);
  }
  vips::Image result = withMetadata(vips::Image(cut), false);
  if (!result) throw ImageServiceError::encodeFailed(destination);
  write(result.get(), source, type, destination, format, quality, true);
}

void write(const Picture& picture, const FileURL& destination, ImageFormat format, std::optional<double> quality) {
  if (!engine::isEncodable(format)) throw ImageServiceError::unsupportedOutput(format);
  vips::Image image = vips::fromPicture(picture);
  if (!image) throw ImageServiceError::encodeFailed(destination);
  const fs::path target(destination.path());
  const fs::path scratch = AtomicOutput::scratchPath(target.parent_path(), fileExtension(format));
  if (!save(image.get(), scratch, format, quality, true, Encoding::standard)) {
    removeQuietly(scratch);
    vips::takeError();
    throw ImageServiceError::encodeFailed(destination);
  }
  try {
    AtomicOutput::place(scratch, target);
  } catch (const std::exception& error) {
    throw ImageServiceError::writeFailed(destination, userReasonOf(error));
  }
}

Picture draw(const Picture& picture, int width, int height) {
  vips::Image image = vips::fromPicture(picture);
  VipsImage* scaled = nullptr;
  if (!image || width < 1 || height < 1 ||
      vips_thumbnail_image(image.get(), &scaled, width, "height", height, "size", VIPS_SIZE_FORCE, nullptr) != 0) {
    vips::takeError();
    throw ImageServiceError::encodeFailed(FileURL());
  }
  vips::Image converted = vips::toSRGB8(vips::Image(scaled));
  Picture result;
  if (!converted || !vips::toPicture(converted.get(), result)) {
    vips::takeError();
    throw ImageServiceError::encodeFailed(FileURL());
  }
  result.scale = picture.scale * static_cast<double>(width) / picture.width;
  return result;
}

}  // namespace palvex::ImageService::engine
