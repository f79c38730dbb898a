#include <mutex>

#include "Engines.hpp"
#include "Vips.hpp"

namespace palvex::ImageService::engine {

namespace {

// Encodes a small grey square in memory: the saver exists and, for HEIC and
// AVIF, the image library found an encoder for the codec.
bool canEncode(ImageFormat format) {
  vips::start();
  VipsImage* black = nullptr;
  if (vips_black(&black, 16, 16, "bands", 3, nullptr) != 0) return false;
  vips::Image square(black);
  VipsImage* pixels = nullptr;
  if (vips_cast_uchar(square.get(), &pixels, nullptr) != 0) return false;
  square = vips::Image(pixels);
  void* buffer = nullptr;
  std::size_t length = 0;
  int status = -1;
  switch (format) {
    case ImageFormat::jpeg:
      status = vips_jpegsave_buffer(square.get(), &buffer, &length, nullptr);
      break;
    case ImageFormat::png:
      status = vips_pngsave_buffer(square.get(), &buffer, &length, nullptr);
      break;
    case ImageFormat::heic:
      status = vips_heifsave_buffer(square.get(), &buffer, &length, "compression", VIPS_FOREIGN_HEIF_COMPRESSION_HEVC,
                                    nullptr);
      break;
    case ImageFormat::avif:
      status = vips_heifsave_buffer(square.get(), &buffer, &length, "compression", VIPS_FOREIGN_HEIF_COMPRESSION_AV1,
                                    nullptr);
      break;
    case ImageFormat::tiff:
      status = vips_tiffsave_buffer(square.get(), &buffer, &length, nullptr);
      break;
    case ImageFormat::webp:
      status = vips_webpsave_buffer(square.get(), &buffer, &length, nullptr);
      break;
  }
  g_free(buffer);
  vips_error_clear();
  return status == 0 && length > 0;
}

}  // namespace

bool isEncodable(ImageFormat format) {
  // The encoders come with the installed libraries and do not change while
  // the program runs, so each format is tried once.
  static std::once_flag once[allImageFormats.size()];
  static bool answers[allImageFormats.size()] = {};
  const auto index = static_cast<std::size_t>(format);
  std::call_once(once[index], [&] { answers[index] = canEncode(format); });
  return answers[index];
}

}  // namespace palvex::ImageService::engine
