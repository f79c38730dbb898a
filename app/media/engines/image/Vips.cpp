/*
 * Turns picture files, or bytes in memory, into libvips images and prepares their pixels for the
 * other engines. A file's leading bytes choose its type, and the type chooses the decoder: libvips
 * loaders for most, gdk-pixbuf for BMP. From there an image can be turned upright, shrunk to a
 * size or a pixel budget, converted to 8-bit sRGB or grey, and copied to or from a Picture. Each
 * step takes an Image and hands back a new one, and an empty Image means failure, so steps can be
 * chained and checked once at the end. When libvips was the one that failed, its message stays in
 * the library's error buffer until it is cleared.
 */
#include "Vips.hpp"

#include <fcntl.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <vector>

namespace palvex::vips {

namespace {

void ignoreMessage(const gchar*, GLogLevelFlags, const gchar*, gpointer) {}

// Reads the first bytes of a regular file; other kinds of file (a FIFO would
// block the open) and unreadable ones give nothing.
std::vector<unsigned char> firstBytes(const std::filesystem::path& path, std::size_t count) {
  // O_NONBLOCK lets the open return at once on a FIFO, so the file kind can be checked afterwards.
  // The check uses the open descriptor rather than the path, so it concerns the very file that is
  // read.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return {};
  std::vector<unsigned char> bytes;
  struct stat status {};
  if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode)) {
    bytes.resize(count);
    std::size_t filled = 0;
    while (filled < count) {
      const ssize_t got = ::read(fd, bytes.data() + filled, count - filled);
      // A signal can interrupt the read before any byte arrives; that is no end of file, so it is
      // tried again.
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;
      filled += static_cast<std::size_t>(got);
    }
    // A file shorter than count gives a shorter vector, so callers must check the size before they
    // index into it.
    bytes.resize(filled);
  }
  ::close(fd);
  return bytes;
}

bool startsWith(const std::vector<unsigned char>& bytes, std::size_t offset, std::string_view text) {
  // The size test comes first, so a short file simply does not match and memcmp stays within the
  // vector.
  return bytes.size() >= offset + text.size() && std::memcmp(bytes.data() + offset, text.data(), text.size()) == 0;
}

std::uint32_t readLE32(const std::vector<unsigned char>& b, std::size_t at) {
  // The caller must have checked that at + 4 bytes exist. The top byte is widened to unsigned
  // before its shift, since a value of 0x80 or more would otherwise land in the sign bit of an
  // int.
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

std::uint32_t readBE32(const std::vector<unsigned char>& b, std::size_t at) {
  return static_cast<std::uint32_t>(b[at]) << 24 | b[at + 1] << 16 | b[at + 2] << 8 | b[at + 3];
}

// An ISO media file (HEIF family): the major brand and the compatible ones
// of its "ftyp" box say which kind.
std::optional<SourceType> sniffFileTypeBox(const std::vector<unsigned char>& bytes) {
  // Bytes 0 to 3 hold the box size, 4 to 7 the box type and 8 to 11 the major brand, hence the
  // minimum of 12.
  if (!startsWith(bytes, 4, "ftyp") || bytes.size() < 12) return std::nullopt;
  const std::string major(bytes.begin() + 8, bytes.begin() + 12);
  for (const char* brand : {"heic", "heix", "hevc", "hevx", "heim", "heis", "hevm", "hevs"}) {
    if (major == brand) return SourceType::heic;
  }
  if (major == "avif" || major == "avis") return SourceType::avif;
  // These two brands name only the general container, not the codec, so the compatible brands have
  // to decide.
  if (major != "mif1" && major != "msf1") return std::nullopt;
  // The box may claim more than was read, so its end is cut to the bytes at hand; brands beyond
  // them are not seen.
  const std::size_t boxEnd = std::min<std::size_t>(readBE32(bytes, 0), bytes.size());
  bool heic = false;
  // Compatible brands start at 16, after the four-byte minor version. A box of 28 bytes has them
  // at 16, 20 and 24. "avif" settles the matter at once, while "heic" is only noted, because an
  // "avif" may still follow; with neither, the answer is the general heif.
  for (std::size_t at = 16; at + 4 <= boxEnd; at += 4) {
    if (startsWith(bytes, at, "avif")) return SourceType::avif;
    if (startsWith(bytes, at, "heic")) heic = true;
  }
  return heic ? SourceType::heic : SourceType::heif;
}

// The only BMP decoder we let near outside files is gdk-pixbuf's own; its
// loader is asked for by name, so no other gdk-pixbuf loader ever sees the
// bytes. A picture above maxPixels is scaled down while it is decoded.
struct BMPLimit {
  // Bound on width times height; zero or less means no bound, which is what load() and thumbnail()
  // pass.
  std::int64_t maxPixels = 0;
  // Decoded width over stored width; stays 1.0 when nothing is shrunk.
  double scale = 1.0;
};

// Runs inside gdk_pixbuf_loader_write, once the header is known and before the pixels are
// finished, the one moment at which a new size can be set. `data` points at a local of loadBMP.
void onSizePrepared(GdkPixbufLoader* loader, int width, int height, gpointer data) {
  auto* limit = static_cast<BMPLimit*>(data);
  // Multiplied as doubles, because the product of two large int sides could overflow.
  const double pixels = static_cast<double>(width) * height;
  if (limit->maxPixels <= 0 || pixels <= static_cast<double>(limit->maxPixels) || width <= 0) return;
  // Both sides shrink by the square root of the area ratio. With 4000 by 3000 and a bound of
  // 3,000,000 the ratio is 0.25, the factor 0.5 and the result 2000 by 1500.
  const double factor = std::sqrt(static_cast<double>(limit->maxPixels) / pixels);
  const int newWidth = std::max(1, static_cast<int>(std::floor(width * factor)));
  const int newHeight = std::max(1, static_cast<int>(std::floor(height * factor)));
  limit->scale = static_cast<double>(newWidth) / width;
  gdk_pixbuf_loader_set_size(loader, newWidth, newHeight);
}

// gdk-pixbuf shows a cut-off BMP with its missing rows left blank. For the
// uncompressed kinds the header says how long the file must be; a shorter
// file is damaged.
bool uncompressedBMPIsWhole(const std::filesystem::path& path) {
  // The fields read below end at byte 34, where the four compression bytes stop.
  const std::vector<unsigned char> header = firstBytes(path, 34);
  if (header.size() < 26) return false;
  const std::uint32_t infoSize = readLE32(header, 14);
  std::int64_t width = 0, height = 0, bitsPerPixel = 0;
  std::uint32_t compression = 0;
  // The 12-byte header stores its sides as 16-bit numbers and has no compression field, so 26
  // bytes are enough for it; the others use 32-bit sides.
  if (infoSize == 12) {
    width = header[18] | header[19] << 8;
    height = header[20] | header[21] << 8;
    bitsPerPixel = header[24] | header[25] << 8;
  } else {
    if (header.size() < 34) return false;
    width = static_cast<std::int32_t>(readLE32(header, 18));
    // A negative height marks rows stored from the top down, and only its size matters here.
    // Widening to 64 bits before abs keeps the smallest 32-bit value from overflowing.
    height = std::abs(static_cast<std::int64_t>(static_cast<std::int32_t>(readLE32(header, 22))));
    bitsPerPixel = header[28] | header[29] << 8;
    compression = readLE32(header, 30);
  }
  // The length of such data cannot be worked out from the sides, so the file passes here and the
  // decoder has to judge it.
  if (compression != 0 && compression != 3 && compression != 6) return true;  // run-length coded
  // Rows are padded to a multiple of four bytes. Ten pixels of 24 bits are 240 bits: (240 + 31) /
  // 32 is 8, times 4 gives 32 bytes for 30 bytes of colour.
  const std::int64_t stride = (width * bitsPerPixel + 31) / 32 * 4;
  std::error_code failed;
  const auto size = std::filesystem::file_size(path, failed);
  // Byte 10 holds the offset of the pixel data. With offset 54, a stride of 32 and 5 rows, the
  // file needs at least 214 bytes; extra bytes at the end do no harm.
  return !failed &&
         static_cast<std::int64_t>(size) >= static_cast<std::int64_t>(readLE32(header, 10)) + stride * height;
}

// Decodes the whole file at once, unlike the libvips loaders. `scale` may be null and is written
// only when a pixbuf in the expected format was obtained.
Image loadBMP(const std::filesystem::path& path, std::int64_t maxPixels, double* scale) {
  if (!uncompressedBMPIsWhole(path)) return {};
  GError* error = nullptr;
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("bmp", &error);
  if (!loader) {
    g_clear_error(&error);
    return {};
  }
  // The signal handler keeps a pointer to this local, so it has to live until the loader is
  // closed.
  BMPLimit limit{maxPixels, 1.0};
  g_signal_connect(loader, "size-prepared", G_CALLBACK(onSizePrepared), &limit);
  bool fed = true;
  {
    std::ifstream file(path, std::ios::binary);
    std::vector<char> block(1 << 16);
    while (fed && file) {
      file.read(block.data(), static_cast<std::streamsize>(block.size()));
      const std::streamsize got = file.gcount();
      if (got <= 0) break;
      fed = gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(block.data()), static_cast<gsize>(got),
                                    &error);
    }
    fed = fed && !file.bad();
  }
  // close() must run even after a failed write; it reports cut-off files.
  const bool closed = gdk_pixbuf_loader_close(loader, fed ? &error : nullptr);
  g_clear_error(&error);
  Image result;
  // The pixbuf belongs to the loader, so its pixels have to be copied out before the loader is
  // released below.
  GdkPixbuf* pixbuf = fed && closed ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
  if (pixbuf && gdk_pixbuf_get_bits_per_sample(pixbuf) == 8 &&
      gdk_pixbuf_get_colorspace(pixbuf) == GDK_COLORSPACE_RGB) {
    const int width = gdk_pixbuf_get_width(pixbuf);
    const int height = gdk_pixbuf_get_height(pixbuf);
    const int channels = gdk_pixbuf_get_n_channels(pixbuf);
    const int stride = gdk_pixbuf_get_rowstride(pixbuf);
    const guchar* pixels = gdk_pixbuf_read_pixels(pixbuf);
    const std::size_t row = static_cast<std::size_t>(width) * channels;
    std::vector<guchar> packed(row * height);
    // Pixbuf rows may carry padding, while libvips expects them back to back. A row of 5 pixels in
    // 3 channels has 15 bytes but may take 16 in the pixbuf, so each row is copied by itself.
    for (int y = 0; y < height; ++y) std::memcpy(packed.data() + row * y, pixels + std::size_t(stride) * y, row);
    VipsImage* memory =
        vips_image_new_from_memory_copy(packed.data(), packed.size(), width, height, channels, VIPS_FORMAT_UCHAR);
    VipsImage* tagged = nullptr;
    // Raw memory says nothing about its colours; the copy marks them as sRGB so that later
    // conversions read them correctly. It holds its own reference to `memory`, which can then be
    // dropped.
    if (memory && vips_copy(memory, &tagged, "interpretation", VIPS_INTERPRETATION_sRGB, nullptr) == 0) {
      result = Image(tagged);
    }
    if (memory) g_object_unref(memory);
    if (scale) *scale = limit.scale;
  }
  g_object_unref(loader);
  return result;
}

Image withOrientationOne(Image image) {
  if (!image) return {};
  VipsImage* copy = nullptr;
  // Metadata may only be changed on an image nobody else shares, so the tag is set on a copy; the
  // pixels are not duplicated for it. With the tag at 1, a later reader does not turn the picture
  // a second time.
  if (vips_copy(image.get(), &copy, nullptr) != 0) return {};
  vips_image_set_int(copy, VIPS_META_ORIENTATION, 1);
  return Image(copy);
}

// The loader a thumbnail must have used for a file of this type.
std::string_view loaderPrefix(SourceType type) {
  // These are prefixes because libvips names a loader after its input as well, such as
  // "jpegload_source". The empty BMP entry would match any loader, but thumbnail() returns before
  // the comparison for that type.
  switch (type) {
    case SourceType::jpeg:
      return "jpegload";
    case SourceType::png:
      return "pngload";
    case SourceType::heic:
    case SourceType::heif:
    case SourceType::avif:
      return "heifload";
    case SourceType::tiff:
      return "tiffload";
    case SourceType::gif:
      return "gifload";
    case SourceType::webp:
      return "webpload";
    case SourceType::bmp:
      return "";
  }
  return "";
}

}  // namespace

void start() {
  // The initialiser of a local static runs once, even when several threads arrive together, so
  // functions here can call start() each time at almost no cost.
  static const bool started = [] {
    // Initialisation has to come first: the block below works on the loader classes that it
    // registers.
    if (VIPS_INIT("palvex") != 0) return false;
    // Loaders of formats we never read (and ImageMagick above all) stay
    // blocked for the whole process, before the first file is opened.
    vips_block_untrusted_set(TRUE);
    // The cache would hand back a file's old pixels after it was rewritten
    // under the same name; every call reads afresh.
    vips_cache_set_max(0);
    // The services report through their errors and never write to the log.
    g_log_set_handler("VIPS", static_cast<GLogLevelFlags>(G_LOG_LEVEL_WARNING | G_LOG_LEVEL_MESSAGE | G_LOG_LEVEL_INFO),
                      ignoreMessage, nullptr);
    return true;
  }();
  (void)started;
}

std::optional<SourceType> sniff(const std::filesystem::path& path) {
  // 64 bytes cover every signature tested here and leave room for a dozen compatible brands of an
  // "ftyp" box.
  const std::vector<unsigned char> bytes = firstBytes(path, 64);
  if (bytes.size() >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF) return SourceType::jpeg;
  if (startsWith(bytes, 0, "\x89PNG\r\n\x1a\n")) return SourceType::png;
  if (startsWith(bytes, 0, "GIF87a") || startsWith(bytes, 0, "GIF89a")) return SourceType::gif;
  // These signatures contain a NUL, so their length is spelled out. Without it "MM\0*" would
  // shrink to "MM" and match far too much.
  if (startsWith(bytes, 0, std::string_view("II*\0", 4)) || startsWith(bytes, 0, std::string_view("MM\0*", 4)) ||
      startsWith(bytes, 0, std::string_view("II+\0", 4)) || startsWith(bytes, 0, std::string_view("MM\0+", 4))) {
    return SourceType::tiff;
  }
  if (startsWith(bytes, 0, "RIFF") && startsWith(bytes, 8, "WEBP")) return SourceType::webp;
  // Two letters are weak evidence, so the header size at byte 14 must also be one of the known
  // ones; reading it takes 18 bytes.
  if (startsWith(bytes, 0, "BM") && bytes.size() >= 18) {
    const std::uint32_t headerSize = readLE32(bytes, 14);
    for (std::uint32_t known : {12u, 40u, 52u, 56u, 64u, 108u, 124u}) {
      if (headerSize == known) return SourceType::bmp;
    }
    return std::nullopt;
  }
  return sniffFileTypeBox(bytes);
}

std::string_view mimeType(SourceType type) {
  switch (type) {
    case SourceType::jpeg:
      return "image/jpeg";
    case SourceType::png:
      return "image/png";
    case SourceType::heic:
      return "image/heic";
    case SourceType::heif:
      return "image/heif";
    case SourceType::tiff:
      return "image/tiff";
    case SourceType::gif:
      return "image/gif";
    case SourceType::bmp:
      return "image/bmp";
    case SourceType::webp:
      return "image/webp";
    case SourceType::avif:
      return "image/avif";
  }
  return "";
}

namespace {

// The first image of the source by the loader for `type` (not BMP); takes
// the source's reference.
Image loadSource(VipsSource* source, SourceType type, Access access) {
  if (!source) return {};
  // Sequential access can deliver rows only from top to bottom, but needs no full copy of the
  // picture; random access allows any order.
  const VipsAccess mode = access == Access::random ? VIPS_ACCESS_RANDOM : VIPS_ACCESS_SEQUENTIAL;
  // Makes a cut-off file fail instead of showing blank rows in place of the missing ones.
  const VipsFailOn failOn = VIPS_FAIL_ON_TRUNCATED;
  VipsImage* out = nullptr;
  // Stays -1 for a type without a case that loads, so BMP comes out as a failure.
  int status = -1;
  switch (type) {
    case SourceType::jpeg:
      status = vips_jpegload_source(source, &out, "access", mode, "fail_on", failOn, nullptr);
      break;
    case SourceType::png:
      status = vips_pngload_source(source, &out, "access", mode, "fail_on", failOn, nullptr);
      break;
    case SourceType::heic:
    case SourceType::heif:
    case SourceType::avif:
      status = vips_heifload_source(source, &out, "access", mode, "fail_on", failOn, nullptr);
      break;
    case SourceType::tiff:
      status = vips_tiffload_source(source, &out, "access", mode, "fail_on", failOn, nullptr);
      break;
    case SourceType::gif:
      status = vips_gifload_source(source, &out, "access", mode, "fail_on", failOn, nullptr);
      break;
    case SourceType::webp:
      status = vips_webpload_source(source, &out, "access", mode, "fail_on", failOn, nullptr);
      break;
    case SourceType::bmp:
      break;
  }
  // The loaded image keeps its own reference to the source, from which it still has to read
  // pixels, so only ours is given up, on success and failure alike.
  g_object_unref(source);
  if (status != 0) {
    if (out) g_object_unref(out);
    return {};
  }
  return Image(out);
}

}  // namespace

// For types other than BMP this reads little more than the header; pixels are decoded when
// something asks for them. Damage further on therefore shows up in a later step, not here. BMP is
// decoded at once and ignores `access`.
Image load(const std::filesystem::path& path, SourceType type, Access access) {
  start();
  if (type == SourceType::bmp) return loadBMP(path, 0, nullptr);
  return loadSource(vips_source_new_from_file(path.c_str()), type, access);
}

// The source refers to the caller's bytes without copying them, so they must outlive the returned
// Image and everything derived from it that still has pixels to compute.
Image loadBytes(std::string_view bytes, SourceType type, Access access) {
  start();
  if (type == SourceType::bmp) return {};
  return loadSource(vips_source_new_from_memory(bytes.data(), bytes.size()), type, access);
}

int orientation(VipsImage* image) {
  int value = 1;
  // The type is checked first, so a missing tag counts as 1 without leaving a message in the error
  // buffer.
  if (vips_image_get_typeof(image, VIPS_META_ORIENTATION) == G_TYPE_INT &&
      vips_image_get_int(image, VIPS_META_ORIENTATION, &value) == 0) {
    return value;
  }
  return 1;
}

Image upright(Image image, int tag) {
  if (!image) return {};
  const auto flip = [](Image in) -> Image {
    VipsImage* out = nullptr;
    if (!in || vips_flip(in.get(), &out, VIPS_DIRECTION_HORIZONTAL, nullptr) != 0) return {};
    return Image(out);
  };
  // The mirrored tags are flipped left to right first and turned afterwards. For tag 5, rows "a b"
  // and "c d" become "b a" and "d c", and the left turn gives "a c" and "b d", the picture
  // mirrored along its diagonal. Tag 1 and values outside 2 to 8 leave the pixels as they are.
  switch (tag) {
    case 2:
      image = flip(std::move(image));
      break;
    case 3:
      image = rotate(std::move(image), Rotation::half);
      break;
    case 4:
      image = rotate(flip(std::move(image)), Rotation::half);
      break;
    case 5:
      image = rotate(flip(std::move(image)), Rotation::left90);
      break;
    case 6:
      image = rotate(std::move(image), Rotation::right90);
      break;
    case 7:
      image = rotate(flip(std::move(image)), Rotation::right90);
      break;
    case 8:
      image = rotate(std::move(image), Rotation::left90);
      break;
    default:
      break;
  }
  return withOrientationOne(std::move(image));
}

Image rotate(Image image, Rotation rotation) {
  if (!image) return {};
  // vips turns clockwise.
  const VipsAngle angle = rotation == Rotation::right90  ? VIPS_ANGLE_D90
                          : rotation == Rotation::left90 ? VIPS_ANGLE_D270
                                                         : VIPS_ANGLE_D180;
  VipsImage* out = nullptr;
  if (vips_rot(image.get(), &out, angle, nullptr) != 0) return {};
  return Image(out);
}

// VIPS_SIZE_FORCE gives exactly width by height without keeping the proportions, so the caller
// must work out matching sides. They are the sides of the upright picture, because the thumbnail
// applies the orientation tag itself.
Image thumbnail(const std::filesystem::path& path, SourceType type, int width, int height) {
  start();
  VipsImage* out = nullptr;
  if (type == SourceType::bmp) {
    Image whole = loadBMP(path, 0, nullptr);
    if (!whole || vips_thumbnail_image(whole.get(), &out, width, "height", height, "size", VIPS_SIZE_FORCE, nullptr)) {
      return {};
    }
    return withOrientationOne(Image(out));
  }
  VipsSource* source = vips_source_new_from_file(path.c_str());
  if (!source) return {};
  // The loader option must travel in the option string too: this vips hands
  // the thumbnail's own fail_on to file loads only.
  const int status = vips_thumbnail_source(source, &out, width, "height", height, "size", VIPS_SIZE_FORCE, "fail_on",
                                           VIPS_FAIL_ON_TRUNCATED, "option_string", "fail_on=truncated", nullptr);
  g_object_unref(source);
  if (status != 0) return {};
  Image result(out);
  // The thumbnail finds its loader by the bytes as well; make sure it is the
  // one our own look at the bytes chose.
  const char* loader = nullptr;
  // `loader` points into the image's own metadata, so it is read while `result` still holds the
  // image.
  if (!vips_image_get_typeof(out, VIPS_META_LOADER) || vips_image_get_string(out, VIPS_META_LOADER, &loader) != 0 ||
      !loader || !std::string_view(loader).starts_with(loaderPrefix(type))) {
    return {};
  }
  return withOrientationOne(std::move(result));
}

Image uprightWithin(const std::filesystem::path& path, SourceType type, std::int64_t maxPixels, double& scale) {
  scale = 1.0;
  if (type == SourceType::bmp) return loadBMP(path, maxPixels, &scale);
  // Only the header is needed to choose between the two ways below.
  Image header = load(path, type, Access::sequential);
  if (!header) return {};
  const int tag = orientation(header.get());
  std::int64_t width = header.width(), height = header.height();
  // Changes nothing about the area, but the new width and `scale` must refer to the upright
  // picture.
  if (swapsSides(tag)) std::swap(width, height);
  if (width * height <= maxPixels) {
    // A turn that needs rows out of order cannot work on a sequential image, so the file is opened
    // again for random access. Otherwise the header image serves, as none of its pixels have been
    // read yet.
    Image whole = reordersRows(tag) ? load(path, type, Access::random) : std::move(header);
    return upright(std::move(whole), tag);
  }
  const double factor = std::sqrt(static_cast<double>(maxPixels) / (static_cast<double>(width) * height));
  const int newWidth = std::max(1, static_cast<int>(std::floor(width * factor)));
  const int newHeight = std::max(1, static_cast<int>(std::floor(height * factor)));
  // Taken from the rounded width, not from `factor`. For 101 by 100 and a budget of 5000 the
  // factor is about 0.7036, the result 71 by 70, and the scale 71 / 101, about 0.7030.
  scale = static_cast<double>(newWidth) / width;
  return thumbnail(path, type, newWidth, newHeight);
}

bool decodesCompletely(const std::filesystem::path& path, SourceType type) {
  Image image = load(path, type, Access::sequential);
  double average = 0;
  // An average needs every pixel, which forces the whole decode; the number itself is of no
  // interest.
  const bool decoded = image && vips_avg(image.get(), &average, nullptr) == 0;
  // A failed decode is an ordinary answer here, so its message must not linger and turn up in a
  // later takeError().
  vips_error_clear();
  return decoded;
}

Image toSRGB8(Image image) {
  if (!image) return {};
  VipsImage* out = nullptr;
  if (vips_colourspace_issupported(image.get())) {
    if (vips_colourspace(image.get(), &out, VIPS_INTERPRETATION_sRGB, nullptr) != 0) return {};
    image = Image(out);
  } else if (image->Bands < 3) {
    // Bands without a known meaning: one (and an alpha) is grey.
    VipsImage* grey = nullptr;
    if (vips_copy(image.get(), &grey, "interpretation", VIPS_INTERPRETATION_B_W, nullptr) != 0) return {};
    Image tagged(grey);
    if (vips_colourspace(tagged.get(), &out, VIPS_INTERPRETATION_sRGB, nullptr) != 0) return {};
    image = Image(out);
  }
  // Keeps at most colour and one alpha: five bands become four, and two become one, which loses
  // the alpha. After this step and the next, three or four bands remain.
  if (image->Bands > 4 || image->Bands == 2) {
    const int keep = image->Bands == 2 ? 1 : 4;
    if (vips_extract_band(image.get(), &out, 0, "n", keep, nullptr) != 0) return {};
    image = Image(out);
  }
  if (image->Bands == 1) {
    // The same grey band serves as red, green and blue.
    VipsImage* bands[3] = {image.get(), image.get(), image.get()};
    if (vips_bandjoin(bands, &out, 3, nullptr) != 0) return {};
    image = Image(out);
  }
  if (image->BandFmt != VIPS_FORMAT_UCHAR) {
    // The cast clips and does not rescale: 300 becomes 255.
    if (vips_cast_uchar(image.get(), &out, nullptr) != 0) return {};
    image = Image(out);
  }
  return image;
}

Image toGrey8(Image image) {
  image = toSRGB8(std::move(image));
  if (!image) return {};
  VipsImage* out = nullptr;
  // Text and codes on a transparent ground read as on white paper.
  image = flattenOnWhite(std::move(image));
  if (!image) return {};
  if (vips_colourspace(image.get(), &out, VIPS_INTERPRETATION_B_W, nullptr) != 0) return {};
  image = Image(out);
  // The conversion to grey carries extra bands along; only the first is the grey value.
  if (image->Bands != 1) {
    if (vips_extract_band(image.get(), &out, 0, "n", 1, nullptr) != 0) return {};
    image = Image(out);
  }
  if (image->BandFmt != VIPS_FORMAT_UCHAR) {
    if (vips_cast_uchar(image.get(), &out, nullptr) != 0) return {};
    image = Image(out);
  }
  return image;
}

Image flattenOnWhite(Image image) {
  // Two or four bands are taken to mean that the last is alpha. A four-band CMYK picture must be
  // converted first, or its black would be used as transparency.
  if (!image || (image->Bands != 2 && image->Bands != 4)) return image;
  const bool bytes = image->BandFmt == VIPS_FORMAT_UCHAR;
  // One background value per band other than alpha, 255 being white in 8 bits. Black at alpha 128
  // then comes out as 127.
  const std::vector<double> colour(static_cast<std::size_t>(image->Bands - 1), 255.0);
  VipsArrayDouble* white = vips_array_double_new(colour.data(), static_cast<int>(colour.size()));
  VipsImage* out = nullptr;
  const int status = vips_flatten(image.get(), &out, "background", white, nullptr);
  vips_area_unref(VIPS_AREA(white));
  if (status != 0) return {};
  image = Image(out);
  if (bytes && image->BandFmt != VIPS_FORMAT_UCHAR) {
    if (vips_cast_uchar(image.get(), &out, nullptr) != 0) return {};
    image = Image(out);
  }
  return image;
}

bool toPicture(VipsImage* image, Picture& picture) {
  // Checked before anything is written, so a refused image leaves `picture` untouched.
  if (image->BandFmt != VIPS_FORMAT_UCHAR || (image->Bands != 3 && image->Bands != 4)) return false;
  std::size_t size = 0;
  // This is where pending work on the image really runs, so damage in the source file can still
  // make it fail here.
  void* memory = vips_image_write_to_memory(image, &size);
  if (!memory) return false;
  picture.width = image->Xsize;
  picture.height = image->Ysize;
  picture.hasAlpha = image->Bands == 4;
  const auto* bytes = static_cast<const std::uint8_t*>(memory);
  picture.pixels.assign(bytes, bytes + size);
  g_free(memory);
  return true;
}

Image fromPicture(const Picture& picture) {
  start();
  const std::size_t expected =
      static_cast<std::size_t>(picture.width) * static_cast<std::size_t>(picture.height) * picture.bytesPerPixel();
  // libvips reads as many bytes as the sides imply, so the buffer must match exactly: 2 by 3
  // pixels of 4 bytes need 24. Sides of zero or less are refused as well, whatever the product
  // came to.
  if (picture.width <= 0 || picture.height <= 0 || picture.pixels.size() != expected) return {};
  // The pixels are copied, so the Image does not depend on `picture` staying alive.
  VipsImage* memory = vips_image_new_from_memory_copy(picture.pixels.data(), picture.pixels.size(), picture.width,
                                                      picture.height, picture.bytesPerPixel(), VIPS_FORMAT_UCHAR);
  if (!memory) return {};
  Image plain(memory);
  VipsImage* tagged = nullptr;
  if (vips_copy(plain.get(), &tagged, "interpretation", VIPS_INTERPRETATION_sRGB, nullptr) != 0) return {};
  return Image(tagged);
}

std::string takeError() {
  // The text is copied before the clear, which empties the buffer it comes from. libvips appends
  // its messages to one buffer, so callers also use this just to drop old ones after a failure.
  std::string text = vips_error_buffer();
  vips_error_clear();
  return text;
}

}  // namespace palvex::vips
