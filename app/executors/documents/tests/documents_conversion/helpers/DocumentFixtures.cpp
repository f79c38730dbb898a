#include "helpers/DocumentFixtures.hpp"

#include <cairo-pdf.h>
#include <cairo.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <fstream>
#include <random>

#include "palvex/media/PDFService.hpp"
#include "palvex/support/ProcessRunner.hpp"

namespace palvex {
void PrintTo(const FileURL& url, std::ostream* out) { *out << url.path(); }
}  // namespace palvex

namespace palvex::testing {

FileURL fileURL(const std::filesystem::path& path) { return FileURL::path(path.string()); }

ActionRequest documentRequest(const std::string& action, const std::vector<std::filesystem::path>& files,
                              const std::string& option) {
  std::vector<FileURL> urls;
  for (const auto& file : files) urls.push_back(fileURL(file));
  ActionRequest request;
  request.id = UUID::random();
  request.actionID = ActionID(action);
  request.context = PalvexContext::files(std::move(urls), FileKind::generic, SelectionMode::multiple);
  if (!option.empty()) request.parameter = InvocationParameter::option(option);
  return request;
}

void makeTextPDF(const std::filesystem::path& path, const std::vector<std::string>& pageTexts) {
  cairo_surface_t* surface = cairo_pdf_surface_create(path.c_str(), 300, 200);
  cairo_t* context = cairo_create(surface);
  for (const std::string& text : pageTexts) {
    cairo_select_font_face(context, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(context, 20);
    cairo_move_to(context, 20, 60);
    cairo_show_text(context, text.c_str());
    cairo_show_page(context);
  }
  cairo_destroy(context);
  cairo_surface_finish(surface);
  ASSERT_EQ(cairo_surface_status(surface), CAIRO_STATUS_SUCCESS);
  cairo_surface_destroy(surface);
}

namespace {

cairo_surface_t* picture(int width, int height, bool noisy) {
  cairo_surface_t* image = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
  auto* data = cairo_image_surface_get_data(image);
  const int stride = cairo_image_surface_get_stride(image);
  std::mt19937 random(11);
  for (int y = 0; y < height; ++y) {
    auto* row = reinterpret_cast<std::uint32_t*>(data + static_cast<std::size_t>(y) * stride);
    for (int x = 0; x < width; ++x) {
      const std::uint32_t noise = noisy ? random() % 24 : 0;
      row[x] = (x * 255 / width + noise) % 256 << 16 | (y * 255 / height + noise) % 256 << 8 | 128;
    }
  }
  cairo_surface_mark_dirty(image);
  return image;
}

}  // namespace

void makeImagePDF(const std::filesystem::path& path) {
  cairo_surface_t* surface = cairo_pdf_surface_create(path.c_str(), 520, 520);
  cairo_t* context = cairo_create(surface);
  cairo_surface_t* image = picture(500, 500, true);
  cairo_set_source_surface(context, image, 10, 10);
  cairo_paint(context);
  cairo_show_page(context);
  cairo_surface_destroy(image);
  cairo_destroy(context);
  cairo_surface_finish(surface);
  ASSERT_EQ(cairo_surface_status(surface), CAIRO_STATUS_SUCCESS);
  cairo_surface_destroy(surface);
}

void makePNG(const std::filesystem::path& path, int width, int height) {
  cairo_surface_t* image = picture(width, height, false);
  ASSERT_EQ(cairo_surface_write_to_png(image, path.c_str()), CAIRO_STATUS_SUCCESS);
  cairo_surface_destroy(image);
}

void runProgram(const std::string& program, const std::vector<std::string>& arguments) {
  ProcessRunner::Options options;
  options.executable = FileURL::path("/usr/bin/" + program);
  options.arguments = arguments;
  options.timeout = 120;
  const ProcessRunner::Output output = ProcessRunner::run(options);
  ASSERT_EQ(output.exitCode, 0) << program << ": " << output.standardError;
}

void makeEmptyPDF(const std::filesystem::path& path) { runProgram("qpdf", {"--empty", path.string()}); }

void makeLockedPDF(const std::filesystem::path& source, const std::filesystem::path& destination) {
  runProgram("qpdf", {"--encrypt", "secret", "owner", "256", "--", source.string(), destination.string()});
}

void makeDocument(const std::filesystem::path& path, const std::string& markdown) {
  const std::filesystem::path text = path.parent_path() / (".source-" + path.filename().string() + ".md");
  std::ofstream(text) << markdown;
  runProgram("pandoc", {text.string(), "--from", "markdown", "--output", path.string()});
  std::filesystem::remove(text);
}

void writeScript(const std::filesystem::path& path, const std::string& body) {
  std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
  ::chmod(path.c_str(), 0755);
}

InstalledTools toolsWith(const std::vector<std::pair<ExternalToolID, std::filesystem::path>>& tools) {
  InstalledTools installed;
  for (const auto& [id, path] : tools)
    installed.tools[id] = InstalledTool{path.string(), "1", ExternalToolSource::homebrew, {}};
  return installed;
}

std::string pdfText(const std::filesystem::path& path) { return PDFService::extractText(fileURL(path), std::nullopt); }

std::int64_t pdfPageCount(const std::filesystem::path& path) { return PDFService::info(fileURL(path)).pageCount; }

}  // namespace palvex::testing
