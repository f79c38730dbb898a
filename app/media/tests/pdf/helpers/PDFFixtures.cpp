/*
 * Draws PDFs and pictures through cairo and libvips, and leaves empty and encrypted PDFs to the
 * qpdf program. Failures of these tools raise fatal gtest assertions, which return from the helper
 * only: the calling test carries on unless it checks for them. The noisy picture and the PNG share
 * one gradient routine.
 */
#include "helpers/PDFFixtures.hpp"

#include <cairo-pdf.h>
#include <cairo.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <vips/vips.h>

#include <cstdint>
#include <fstream>
#include <random>

#include "palvex/support/ProcessRunner.hpp"

namespace palvex::testing {

void makeTextPDF(const std::filesystem::path& path, const std::vector<std::string>& pageTexts, double width,
                 double height, const std::optional<std::string>& title) {
  // Cairo returns a surface even when the path cannot be opened and keeps the error inside it, so
  // the status check at the end covers creation as well.
  cairo_surface_t* surface = cairo_pdf_surface_create(path.c_str(), width, height);
  if (title) cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_TITLE, title->c_str());
  cairo_t* context = cairo_create(surface);
  for (const std::string& text : pageTexts) {
    cairo_select_font_face(context, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(context, 24);
    cairo_set_source_rgb(context, 0, 0, 0);
    cairo_move_to(context, 40, 80);
    cairo_show_text(context, text.c_str());
    // Ends the page even if the text was empty, so {""} gives one blank page.
    cairo_show_page(context);
  }
  cairo_destroy(context);
  // Finishing writes the rest of the document and closes the file. The status is read afterwards
  // to include write errors, and before the surface is destroyed.
  cairo_surface_finish(surface);
  ASSERT_EQ(cairo_surface_status(surface), CAIRO_STATUS_SUCCESS);
  cairo_surface_destroy(surface);
}

namespace {

// The caller owns the returned surface and has to destroy it.
cairo_surface_t* gradient(int width, int height, bool noisy) {
  cairo_surface_t* image = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
  auto* data = cairo_image_surface_get_data(image);
  const int stride = cairo_image_surface_get_stride(image);
  // The fixed seed gives the same noise on every run.
  std::mt19937 random(7);
  for (int y = 0; y < height; ++y) {
    // The stride counts bytes and may exceed four times the width, so the row is located before
    // the cast to pixels.
    auto* row = reinterpret_cast<std::uint32_t*>(data + static_cast<std::size_t>(y) * stride);
    for (int x = 0; x < width; ++x) {
      const std::uint32_t noise = noisy ? random() % 24 : 0;
      // Red follows x, green follows y and blue stays 128. At width 600, x = 599 gives 254; noise
      // of 5 makes 259, which wraps to 3 and so cannot spill into the neighbouring channel.
      row[x] = (x * 255 / width + noise) % 256 << 16 | (y * 255 / height + noise) % 256 << 8 | 128;
    }
  }
  // Cairo has to be told that the pixels were changed directly, or it may use stale cached
  // content.
  cairo_surface_mark_dirty(image);
  return image;
}

}  // namespace

void makeImagePDF(const std::filesystem::path& path) {
  cairo_surface_t* surface = cairo_pdf_surface_create(path.c_str(), 612, 792);
  cairo_t* context = cairo_create(surface);
  cairo_surface_t* image = gradient(600, 600, true);
  // Centres the picture at one pixel per point: (612 - 600) / 2 = 6 and (792 - 600) / 2 = 96.
  cairo_set_source_surface(context, image, 6, 96);
  cairo_paint(context);
  cairo_show_page(context);
  cairo_surface_destroy(image);
  cairo_destroy(context);
  cairo_surface_finish(surface);
  ASSERT_EQ(cairo_surface_status(surface), CAIRO_STATUS_SUCCESS);
  cairo_surface_destroy(surface);
}

void makePNG(const std::filesystem::path& path, int width, int height) {
  cairo_surface_t* image = gradient(width, height, false);
  ASSERT_EQ(cairo_surface_write_to_png(image, path.c_str()), CAIRO_STATUS_SUCCESS);
  cairo_surface_destroy(image);
}

void makeOrientedJPEG(const std::filesystem::path& path, int width, int height, int orientation) {
  // Initialization runs once per process; later calls reuse its outcome.
  static const bool started = VIPS_INIT("palvex-tests") == 0;
  ASSERT_TRUE(started);
  VipsImage* black = nullptr;
  ASSERT_EQ(vips_black(&black, width, height, "bands", 3, nullptr), 0);
  VipsImage* copy = nullptr;
  // Metadata should only be set on an image of one's own, since libvips may share images between
  // users.
  ASSERT_EQ(vips_copy(black, &copy, nullptr), 0);
  g_object_unref(black);
  // Only the tag changes; the stored pixels keep their width and height.
  vips_image_set_int(copy, VIPS_META_ORIENTATION, orientation);
  ASSERT_EQ(vips_jpegsave(copy, path.c_str(), nullptr), 0);
  g_object_unref(copy);
}

void runQPDF(const std::vector<std::string>& arguments) {
  ProcessRunner::Options options;
  options.executable = FileURL::path("/usr/bin/qpdf");
  options.arguments = arguments;
  options.timeout = 60;
  const ProcessRunner::Output output = ProcessRunner::run(options);
  // 3: success with warnings.
  ASSERT_TRUE(output.exitCode == 0 || output.exitCode == 3) << output.standardError;
}

void makeEmptyPDF(const std::filesystem::path& path) { runQPDF({"--empty", path.string()}); }

void encryptPDF(const std::filesystem::path& source, const std::filesystem::path& destination,
                const std::string& userPassword, const std::string& ownerPassword) {
  runQPDF({"--encrypt", userPassword, ownerPassword, "256", "--", source.string(), destination.string()});
}

void writeScript(const std::filesystem::path& path, const std::string& body) {
  // The temporary stream closes at the end of this statement, so the script is complete and no
  // longer open for writing when it is run.
  std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
  ::chmod(path.c_str(), 0755);
}

}  // namespace palvex::testing
