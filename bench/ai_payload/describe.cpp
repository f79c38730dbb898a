// The describe section: the content extractor's descriptions of 100 files
// made at run time (40 text files, 25 three-page PDFs, 5 scanned one-page
// PDFs, 30 photos of 4000 x 3000), against the system's own tools on the same
// files. Ours is timed per file in this process; each anchor runs as a child
// process as a user would run it: vipsthumbnail --size 1024 once over all the
// photos (its time divided by their number), pdftotext -l 3 per PDF,
// pdftoppm -l 1 -scale-to 1024 -jpeg per scan, each PDF anchor right beside
// ours on the same file, in alternating order, over three rounds. Every file
// is read once before either side runs, so both find it in the page cache.
// Budgets: at most 1.1 x the anchor's median per file; text at most 1 ms a
// file.

#include <cairo-pdf.h>
#include <cairo.h>
#include <vips/vips.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "BenchSupport.hpp"
#include "Sections.hpp"
#include "palvex/ai/content/AIContentExtractor.hpp"
#include "palvex/support/FileURL.hpp"
#include "palvex/support/ProcessRunner.hpp"
#include "palvex/testing/TestEnvironment.hpp"

namespace palvex::bench {

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kTextFiles = 40;
constexpr int kTextPDFs = 25;
constexpr int kScans = 5;
constexpr int kPhotos = 30;
constexpr double kAnchorFactor = 1.1;
constexpr double kTextBudgetMs = 1.0;
// Rounds over the PDFs, each file described and run through its anchor once a round.
constexpr int kAnchoredRounds = 3;

void check(int status, const char* what) {
  if (status != 0) {
    const std::string text = vips_error_buffer();
    vips_error_clear();
    throw std::runtime_error(std::string(what) + ": " + text);
  }
}

// A photo-like picture: smooth colour gradients with a little grain, as a
// camera's JPEG holds, written once and copied.
void writePhoto(const fs::path& path) {
  VipsImage* x = nullptr;
  VipsImage* grain = nullptr;
  check(vips_xyz(&x, 4000, 3000, nullptr), "xyz");
  VipsImage* bands[3] = {nullptr, nullptr, nullptr};
  check(vips_extract_band(x, &bands[0], 0, nullptr), "band");
  check(vips_extract_band(x, &bands[1], 1, nullptr), "band");
  check(vips_gaussnoise(&grain, 4000, 3000, "mean", 0.0, "sigma", 6.0, nullptr), "noise");
  VipsImage* red = nullptr;
  VipsImage* green = nullptr;
  VipsImage* blue = nullptr;
  check(vips_linear1(bands[0], &red, 255.0 / 4000, 0, nullptr), "linear");
  check(vips_linear1(bands[1], &green, 255.0 / 3000, 0, nullptr), "linear");
  check(vips_add(red, grain, &blue, nullptr), "add");
  VipsImage* joined = nullptr;
  VipsImage* parts[3] = {red, green, blue};
  check(vips_bandjoin(parts, &joined, 3, nullptr), "join");
  VipsImage* bytes = nullptr;
  check(vips_cast_uchar(joined, &bytes, nullptr), "cast");
  VipsImage* tagged = nullptr;
  check(vips_copy(bytes, &tagged, "interpretation", VIPS_INTERPRETATION_sRGB, nullptr), "copy");
  check(vips_jpegsave(tagged, path.c_str(), "Q", 90, nullptr), "jpegsave");
  for (VipsImage* image : {x, grain, bands[0], bands[1], red, green, blue, joined, bytes, tagged}) {
    if (image) g_object_unref(image);
  }
}

// Three pages of running text, as a report has.
void writeTextPDF(const fs::path& path) {
  cairo_surface_t* surface = cairo_pdf_surface_create(path.c_str(), 595, 842);
  cairo_t* cr = cairo_create(surface);
  cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, 10);
  for (int page = 1; page <= 3; ++page) {
    for (int line = 0; line < 60; ++line) {
      cairo_move_to(cr, 40, 50 + line * 12.5);
      const std::string text = "Page " + std::to_string(page) + ", line " + std::to_string(line + 1) +
                               ": the quarterly figures for the northern region, with notes.";
      cairo_show_text(cr, text.c_str());
    }
    cairo_show_page(cr);
  }
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
}

// One page holding only a grainy picture, as a scanner writes it.
void writeScanPDF(const fs::path& path) {
  cairo_surface_t* picture = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 1240, 1754);
  unsigned char* data = cairo_image_surface_get_data(picture);
  const int stride = cairo_image_surface_get_stride(picture);
  unsigned seed = 12345;
  for (int y = 0; y < 1754; ++y) {
    auto* row = reinterpret_cast<std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
    for (int x = 0; x < 1240; ++x) {
      seed = seed * 1103515245u + 12345u;
      const unsigned value = 200 + ((seed >> 16) % 40) - ((y / 30) % 2 && x > 100 && x < 1100 ? 150 : 0);
      row[x] = value << 16 | value << 8 | value;
    }
  }
  cairo_surface_mark_dirty(picture);
  cairo_surface_t* surface = cairo_pdf_surface_create(path.c_str(), 595, 842);
  cairo_t* cr = cairo_create(surface);
  cairo_scale(cr, 595.0 / 1240, 842.0 / 1754);
  cairo_set_source_surface(cr, picture, 0, 0);
  cairo_paint(cr);
  cairo_show_page(cr);
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
  cairo_surface_destroy(picture);
}

double runTool(const char* program, std::vector<std::string> arguments) {
  ProcessRunner::Options options;
  options.executable = FileURL::path(program);
  options.arguments = std::move(arguments);
  options.timeout = 60;
  const auto start = Clock::now();
  const ProcessRunner::Output output = ProcessRunner::run(options);
  const double elapsed = milliseconds(Clock::now() - start);
  if (!output.isSuccess()) throw std::runtime_error(std::string(program) + " failed: " + output.standardError);
  return elapsed;
}

struct Kind {
  const char* name;
  std::vector<fs::path> files;
  std::function<double(const fs::path&)> anchorEach;  // ms for the one file
  std::function<double()> anchorAll;                   // ms per file over all of them
};

}  // namespace

int runDescribeSection() {
  if (VIPS_INIT("ai_payload") != 0) throw std::runtime_error("vips did not start");
  testing::TempDir dir;
  const auto made = Clock::now();
  std::vector<fs::path> texts, pdfs, scans, photos;
  for (int i = 0; i < kTextFiles; ++i) {
    texts.push_back(dir / ("notes-" + std::to_string(i) + ".txt"));
    std::ofstream out(texts.back());
    for (int line = 0; line < 120; ++line)
      out << "Meeting note " << i << ", point " << line << ": agreed to follow up.\n";
  }
  writeTextPDF(dir / "report-0.pdf");
  writeScanPDF(dir / "scan-0.pdf");
  writePhoto(dir / "photo-0.jpg");
  for (int i = 0; i < kTextPDFs; ++i) {
    pdfs.push_back(dir / ("report-" + std::to_string(i) + ".pdf"));
    if (i > 0) fs::copy_file(dir / "report-0.pdf", pdfs.back());
  }
  for (int i = 0; i < kScans; ++i) {
    scans.push_back(dir / ("scan-" + std::to_string(i) + ".pdf"));
    if (i > 0) fs::copy_file(dir / "scan-0.pdf", scans.back());
  }
  for (int i = 0; i < kPhotos; ++i) {
    photos.push_back(dir / ("photo-" + std::to_string(i) + ".jpg"));
    if (i > 0) fs::copy_file(dir / "photo-0.jpg", photos.back());
  }
  std::printf("describe: 100 files made in %.0f ms\n", milliseconds(Clock::now() - made));

  const fs::path out = dir / "out";
  fs::create_directory(out);
  // The PDF anchors run on the same file right beside ours, in turn before
  // and after it, so that both see the machine in the same state; the photo
  // anchor is one process over all the photos, run before ours.
  const auto perFile = [](const char* program, std::function<std::vector<std::string>(const fs::path&)> arguments) {
    return [program, arguments](const fs::path& file) { return runTool(program, arguments(file)); };
  };
  const std::vector<Kind> kinds{
      {"text", texts, {}, {}},
      {"pdf", pdfs,
       perFile("/usr/bin/pdftotext",
               [&](const fs::path& pdf) {
                 return std::vector<std::string>{"-l", "3", pdf.string(), (out / "text.txt").string()};
               }),
       {}},
      {"scan", scans,
       perFile("/usr/bin/pdftoppm",
               [&](const fs::path& scan) {
                 return std::vector<std::string>{"-l",    "1", "-scale-to", "1024", "-jpeg", scan.string(),
                                                 (out / "page").string()};
               }),
       {}},
      {"jpeg", photos, {},
       [&] {
         std::vector<std::string> arguments{"--size", "1024", "-o", (out / "%s.jpg").string()};
         for (const fs::path& photo : photos) arguments.push_back(photo.string());
         return runTool("/usr/bin/vipsthumbnail", arguments) / static_cast<double>(photos.size());
       }},
  };

  const AIContentExtractor extractor(PayloadLimits::standard);
  int status = 0;
  for (const Kind& kind : kinds) {
    // Every file read once beforehand, so both sides find them in the page cache.
    for (const fs::path& file : kind.files) {
      std::ifstream in(file, std::ios::binary);
      std::vector<char> buffer(1 << 16);
      while (in.read(buffer.data(), static_cast<std::streamsize>(buffer.size())) || in.gcount() > 0) {
      }
    }
    const double batchAnchor = kind.anchorAll ? kind.anchorAll() : 0;
    const auto describeOne = [&](const fs::path& file) {
      const auto start = Clock::now();
      const AIFileDescriptor described = extractor.describe(FileURL::path(file.string()));
      const double elapsed = milliseconds(Clock::now() - start);
      if (!described.textExcerpt && described.attachments.empty()) {
        std::fprintf(stderr, "describe: %s gave neither an excerpt nor a picture\n", file.filename().c_str());
        status = std::max(status, 2);
      }
      return elapsed;
    };
    std::vector<double> ours, anchors;
    const int rounds = kind.anchorEach ? kAnchoredRounds : 1;
    for (int round = 0; round < rounds; ++round) {
      for (std::size_t i = 0; i < kind.files.size(); ++i) {
        const fs::path& file = kind.files[i];
        const bool anchorFirst = kind.anchorEach && (round + i) % 2 == 1;
        if (anchorFirst) anchors.push_back(kind.anchorEach(file));
        ours.push_back(describeOne(file));
        if (kind.anchorEach && !anchorFirst) anchors.push_back(kind.anchorEach(file));
      }
    }
    const double figure = median(ours);
    if (!kind.anchorEach && !kind.anchorAll) {
      const bool within = figure <= kTextBudgetMs;
      std::printf("describe %s: %.3f ms a file (budget %.1f ms)%s\n", kind.name, figure, kTextBudgetMs,
                  within ? "" : "  MISSED");
      if (!within) status = std::max(status, 1);
      continue;
    }
    const double anchor = kind.anchorEach ? median(anchors) : batchAnchor;
    const double budget = anchor * kAnchorFactor;
    const bool within = figure <= budget;
    std::printf("describe %s: %.1f ms a file (budget %.1f ms; anchor %.1f ms)%s\n", kind.name, figure, budget, anchor,
                within ? "" : "  MISSED");
    if (!within) status = std::max(status, 1);
  }
  return status;
}

}  // namespace palvex::bench
