/*
 * Produces the documents, pictures and recordings the extractor tests read, and decodes JPEGs so
 * that their size and brightness can be checked. PDFs are drawn in-process with cairo, pictures go
 * through libvips, and audio and video come from runs of the ffmpeg program. The functions that
 * use libvips start it on demand through startVips and hand its status codes to check. Failed
 * libvips steps and ffmpeg runs end in a std::runtime_error, so a test stops there instead of
 * going on with an incomplete file.
 */
#include "AIFixtures.hpp"

#include <cairo-pdf.h>
#include <cairo.h>
#include <gtest/gtest.h>
#include <vips/vips.h>

#include <stdexcept>

#include "palvex/support/FileURL.hpp"
#include "palvex/support/ProcessRunner.hpp"

namespace palvex::aitest {

namespace {

// The local static runs the start once, even with several threads, and remembers a failure, so
// later calls throw as well.
void startVips() {
  static const bool started = VIPS_INIT("palvex-ai-tests") == 0;
  if (!started) throw std::runtime_error("vips did not start");
}

void check(int status, const char* what) {
  if (status != 0) {
    // The text is copied before the buffer is cleared, as the pointer refers to libvips' own
    // storage. Without clearing, old messages would be mixed into the next error.
    std::string text = vips_error_buffer();
    vips_error_clear();
    throw std::runtime_error(std::string(what) + ": " + text);
  }
}

void ffmpeg(std::vector<std::string> arguments) {
  ProcessRunner::Options options;
  options.executable = FileURL::path("/usr/bin/ffmpeg");
  // The common options go in front of the caller's. -y overwrites an existing file without asking,
  // and the error log level keeps standardError down to what belongs in the exception.
  arguments.insert(arguments.begin(), {"-hide_banner", "-loglevel", "error", "-y"});
  options.arguments = std::move(arguments);
  options.timeout = 120;
  const ProcessRunner::Output output = ProcessRunner::run(options);
  if (!output.isSuccess()) throw std::runtime_error("ffmpeg failed: " + output.standardError);
}

}  // namespace

void writeTextPDF(const std::filesystem::path& path, const std::vector<std::string>& pageTexts,
                  const std::optional<std::string>& title) {
  cairo_surface_t* surface = cairo_pdf_surface_create(path.c_str(), 612, 792);
  if (title) cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_TITLE, title->c_str());
  cairo_t* cr = cairo_create(surface);
  for (const std::string& text : pageTexts) {
    cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, 12);
    cairo_move_to(cr, 36, 72);
    cairo_show_text(cr, text.c_str());
    // Ends the page and starts a fresh one, so the document has as many pages as there are texts.
    cairo_show_page(cr);
  }
  cairo_destroy(cr);
  cairo_surface_finish(surface);
  // Finishing writes out the rest of the document, so a write error may show up as late as here;
  // the status has to be read before the surface is released.
  const bool ok = cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(surface);
  if (!ok) throw std::runtime_error("cairo could not write the PDF");
}

void writeScanPDF(const std::filesystem::path& path) {
  cairo_surface_t* surface = cairo_pdf_surface_create(path.c_str(), 612, 792);
  cairo_t* cr = cairo_create(surface);
  cairo_set_source_rgb(cr, 0.2, 0.3, 0.8);
  for (int row = 0; row < 10; ++row) {
    // The rectangles gather in one path that a single fill paints below. Widths shrink from 400 to
    // 220, and the last one ends at 72 + 540 + 30 = 642, inside the 792-point page.
    cairo_rectangle(cr, 36, 72 + row * 60, 400 - row * 20, 30);
  }
  cairo_fill(cr);
  cairo_show_page(cr);
  cairo_destroy(cr);
  cairo_surface_finish(surface);
  cairo_surface_destroy(surface);
}

void writeNoisePicture(const std::filesystem::path& path, int width, int height) {
  startVips();
  VipsImage* noise = nullptr;
  // The noise is floating point around 128, so some values fall outside 0..255; the cast further
  // down clips them, 270 becoming 255.
  check(vips_gaussnoise(&noise, width, height, "mean", 128.0, "sigma", 40.0, nullptr), "gaussnoise");
  VipsImage* bands[3] = {noise, noise, noise};
  VipsImage* joined = nullptr;
  // Three shifted copies give colour noise without three noise images.
  VipsImage* shifted = nullptr;
  check(vips_wrap(noise, &shifted, "x", width / 3, "y", height / 5, nullptr), "wrap");
  bands[1] = shifted;
  check(vips_bandjoin(bands, &joined, 3, nullptr), "bandjoin");
  VipsImage* bytes = nullptr;
  check(vips_cast_uchar(joined, &bytes, nullptr), "cast");
  VipsImage* tagged = nullptr;
  // Marks the three bands as sRGB, so that the writer takes them for colour.
  check(vips_copy(bytes, &tagged, "interpretation", VIPS_INTERPRETATION_sRGB, nullptr), "copy");
  check(vips_image_write_to_file(tagged, path.c_str(), nullptr), "write");
  // libvips operations hold references to their inputs, so these five are dropped together once
  // the file is written.
  for (VipsImage* image : {noise, shifted, joined, bytes, tagged}) g_object_unref(image);
}

void writeLargeBlankPNG(const std::filesystem::path& path, int width, int height) {
  startVips();
  VipsImage* black = nullptr;
  check(vips_black(&black, width, height, nullptr), "black");
  VipsImage* bytes = nullptr;
  check(vips_cast_uchar(black, &bytes, nullptr), "cast");
  // libvips computes the picture piece by piece while saving. At one bit a pixel, 30000 by 30000
  // is 112.5 MB before compression rather than 900 MB, and the uniform black then shrinks to very
  // little.
  check(vips_pngsave(bytes, path.c_str(), "bitdepth", 1, "compression", 1, nullptr), "pngsave");
  g_object_unref(bytes);
  g_object_unref(black);
}

void writeMarkedClip(const std::filesystem::path& path, double seconds) {
  const std::string length = std::to_string(seconds);
  // The white box covers the whole frame while t is within 5.5 and 6.5, so a clip shorter than 5.5
  // s stays black. The inner single quotes are for ffmpeg's filter parser, which would otherwise
  // take the commas as the start of another filter.
  ffmpeg({"-f",        "lavfi",
          "-i",        "color=c=black:s=64x48:r=10:d=" + length,
          "-f",        "lavfi",
          "-i",        "sine=frequency=440:sample_rate=22050:duration=" + length,
          "-vf",       "drawbox=x=0:y=0:w=iw:h=ih:color=white:t=fill:enable='between(t,5.5,6.5)'",
          "-c:v",      "libx264",
          "-preset",   "ultrafast",
          "-pix_fmt",  "yuv420p",
          "-c:a",      "aac",
          "-b:a",      "32k",
          "-shortest", path.string()});
}

void writeTone(const std::filesystem::path& path, double seconds, const std::map<std::string, std::string>& tags) {
  std::vector<std::string> arguments{"-f", "lavfi", "-i",
                                     "sine=frequency=440:sample_rate=22050:duration=" + std::to_string(seconds)};
  for (const auto& [key, value] : tags) {
    arguments.push_back("-metadata");
    // Key and value form one argument, so a value with a space such as "The Band" stays in one
    // piece.
    arguments.push_back(key + "=" + value);
  }
  // The extension picks the codec: Vorbis for .ogg, AAC for any other.
  if (path.extension() == ".ogg") {
    arguments.insert(arguments.end(), {"-c:a", "libvorbis"});
  } else {
    arguments.insert(arguments.end(), {"-c:a", "aac", "-b:a", "32k"});
  }
  // The output path comes last because ffmpeg applies options to the file named after them.
  arguments.push_back(path.string());
  ffmpeg(arguments);
}

DecodedJPEG decodeJPEG(const std::vector<std::uint8_t>& bytes) {
  startVips();
  // libvips reads from the caller's bytes without copying them, so the image must be released
  // before they go away, as it is at the end. Pixels may be decoded as late as getpoint, where
  // damage can then surface.
  VipsImage* image = vips_image_new_from_buffer(bytes.data(), bytes.size(), "", nullptr);
  if (!image) throw std::runtime_error("not a picture");
  DecodedJPEG result;
  result.width = image->Xsize;
  result.height = image->Ysize;
  // Averages the bands of one pixel, so (255, 0, 0) gives 85. getpoint allocates the array, and it
  // is freed here.
  const auto brightness = [&](int x, int y) {
    double* values = nullptr;
    int count = 0;
    check(vips_getpoint(image, &values, &count, x, y, nullptr), "getpoint");
    double sum = 0;
    for (int i = 0; i < count; ++i) sum += values[i];
    g_free(values);
    return count ? sum / count : 0.0;
  };
  result.centreBrightness = brightness(image->Xsize / 2, image->Ysize / 2);
  // Coordinates start at 0, so the last pixel is at size minus 1.
  result.cornerBrightness = brightness(image->Xsize - 1, image->Ysize - 1);
  g_object_unref(image);
  return result;
}

bool hasMetadataBlock(const std::vector<std::uint8_t>& jpeg) {
  // Markers APP1 (EXIF, XMP) and APP2 (ICC) before the first scan.
  std::size_t at = 2;
  // Four bytes are needed for a marker and its length; a shorter rest, or a byte other than 0xFF
  // where a marker belongs, ends the walk with false.
  while (at + 4 <= jpeg.size() && jpeg[at] == 0xFF) {
    const std::uint8_t marker = jpeg[at + 1];
    // Compressed data follows the start of scan, and its bytes can no longer be walked by segment
    // length.
    if (marker == 0xDA) break;
    if (marker == 0xE1 || marker == 0xE2) return true;
    // The big-endian length includes its own two bytes but not the marker's: 0x00 0x10 means 16,
    // so the next marker is 18 bytes on.
    at += 2 + (static_cast<std::size_t>(jpeg[at + 2]) << 8 | jpeg[at + 3]);
  }
  return false;
}

}  // namespace palvex::aitest
