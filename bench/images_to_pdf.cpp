// "Create PDF from Images" over twelve JPEG photos (4000 × 3000, a colour
// gradient with Gaussian grain at quality 92, about 6 MB each; the second
// tagged to be shown a quarter turned), two ways, each in a child process of
// its own (spawn, wait4), in alternating order over the rounds:
// - "image.toPDF" through the PDF executor, as the menu would ask it (this
//   program run again as the child);
// - img2pdf <the 12> -o <file>, which puts each JPEG into the PDF as it is.
// Prints each way's median wall time and peak resident size, the medians of
// the per-round ratios of wall time and peak memory beside their budgets, and
// the ratio of the executor's PDF to the photos' size beside its own (a PDF
// can hold nothing smaller than the photos themselves).
//
// The photos are made by a child too (the parent never starts libvips) in a
// folder beside this program, removed on every path out of main. Exits 1 when
// a ratio misses its budget or anything fails.
//
//   images_to_pdf [--runs N]

#include <unistd.h>
#include <vips/vips.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "BenchSupport.hpp"
#include "palvex/executors/documents/PDFExecutor.hpp"
#include "palvex/testing/ExecutorDoubles.hpp"

using namespace palvex;
using namespace palvex::bench;
namespace fs = std::filesystem;

namespace {

constexpr int kPhotos = 12;
constexpr int kWidth = 4000;
constexpr int kHeight = 3000;
constexpr double kBudgetWallToImg2pdf = 1.5;
constexpr double kBudgetMemoryToImg2pdf = 1.0;
constexpr double kBudgetSizeRatio = 1.05;

const char* const kImg2pdf = "/usr/bin/img2pdf";

std::vector<fs::path> photosIn(const fs::path& folder) {
  std::vector<fs::path> photos;
  for (int i = 0; i < kPhotos; ++i) photos.push_back(folder / ("photo-" + std::to_string(i + 1) + ".jpg"));
  return photos;
}

// A photo-like JPEG; `orientation` is written as its EXIF tag when not 1.
bool makePhoto(const fs::path& path, int index, int orientation) {
  VipsImage* xy = nullptr;
  VipsImage *x = nullptr, *y = nullptr, *r = nullptr, *g = nullptr, *rgb = nullptr;
  VipsImage *noise = nullptr, *grainy = nullptr, *bytes = nullptr;
  const double shift = 15.0 * index;
  bool ok = vips_xyz(&xy, kWidth, kHeight, nullptr) == 0 && vips_extract_band(xy, &x, 0, nullptr) == 0 &&
            vips_extract_band(xy, &y, 1, nullptr) == 0 && vips_linear1(x, &r, 200.0 / kWidth, shift, nullptr) == 0 &&
            vips_linear1(y, &g, 200.0 / kHeight, 40, nullptr) == 0;
  if (ok) {
    VipsImage* bands[] = {r, g, r};
    ok = vips_bandjoin(bands, &rgb, 3, nullptr) == 0 &&
         vips_gaussnoise(&noise, kWidth, kHeight, "sigma", 14.0, "mean", 0.0, nullptr) == 0 &&
         vips_add(rgb, noise, &grainy, nullptr) == 0 && vips_cast_uchar(grainy, &bytes, nullptr) == 0;
  }
  if (ok && orientation != 1) vips_image_set_int(bytes, VIPS_META_ORIENTATION, orientation);
  ok = ok && vips_jpegsave(bytes, path.c_str(), "Q", 92, nullptr) == 0;
  for (VipsImage* image : {xy, x, y, r, g, rgb, noise, grainy, bytes}) {
    if (image) g_object_unref(image);
  }
  if (!ok) std::fprintf(stderr, "images_to_pdf: %s\n", vips_error_buffer());
  return ok;
}

// Child: the photos.
int makePhotos(const fs::path& folder) {
  if (VIPS_INIT("images_to_pdf")) return 1;
  const std::vector<fs::path> photos = photosIn(folder);
  for (int i = 0; i < kPhotos; ++i) {
    if (!makePhoto(photos[i], i, i == 1 ? 6 : 1)) return 1;
  }
  vips_shutdown();
  return 0;
}

// Child: one "image.toPDF" request over the photos, as the menu would send
// it; fails unless it wrote one PDF and left no photo out.
int throughExecutor(const fs::path& folder) {
  testing::TestContext doubles;
  const ExecutionContext context = doubles.context(ConflictPolicy::keepBoth, OutputPolicy::keepBoth);
  std::vector<FileURL> inputs;
  for (const fs::path& photo : photosIn(folder)) inputs.push_back(FileURL::path(photo.string()));
  ActionRequest request;
  request.id = UUID::random();
  request.actionID = "image.toPDF";
  request.context = PalvexContext::files(inputs, FileKind::image, SelectionMode::multiple);
  const PDFExecutor executor("image.toPDF", PDFExecutor::Kind::imagesToPDF);
  const ActionOutcome outcome = executor.execute(request, context, {});
  return outcome.result.outputURLs.size() == 1 && outcome.result.failures.empty() ? 0 : 1;
}

// The PDFs the executor wrote beside the photos.
std::vector<fs::path> documentsIn(const fs::path& folder) {
  std::vector<fs::path> documents;
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.path().extension() == ".pdf") documents.push_back(entry.path());
  }
  return documents;
}

}  // namespace

int main(int argc, char** argv) {
  palvex::bench::runInOwnSession();
  if (argc == 3 && std::strcmp(argv[1], "--make") == 0) return makePhotos(argv[2]);
  if (argc == 3 && std::strcmp(argv[1], "--executor") == 0) {
    try {
      return throughExecutor(argv[2]);
    } catch (const std::exception& error) {
      std::fprintf(stderr, "images_to_pdf: executor: %s\n", error.what());
      return 1;
    }
  }
  const int runs = optionValue(argc, argv, "--runs", 5);
  try {
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    const BenchFolder folder(fs::path(self).parent_path() / ("images-to-pdf-" + std::to_string(::getpid())));
    const fs::path photos = folder.path() / "photos";
    const fs::path anchorPDF = folder.path() / "img2pdf.pdf";
    fs::create_directories(photos);
    runToEnd(self, {"--make", photos.string()});
    std::uintmax_t pictures = 0;
    std::vector<std::string> img2pdfArguments;
    for (const fs::path& photo : photosIn(photos)) {
      pictures += fs::file_size(photo);
      img2pdfArguments.push_back(photo.string());
    }
    img2pdfArguments.insert(img2pdfArguments.end(), {"-o", anchorPDF.string()});

    std::vector<ChildRun> ours, anchor;
    std::vector<double> wallRatios, memoryRatios;
    std::uintmax_t document = 0, anchorDocument = 0;
    for (int round = 0; round <= runs; ++round) {  // round 0 warms the page cache up
      ChildRun executorRun, img2pdfRun;
      const auto throughExecutor = [&] {
        executorRun = runToEnd(self, {"--executor", photos.string()});
        const std::vector<fs::path> written = documentsIn(photos);
        if (written.size() != 1) throw std::runtime_error("the executor wrote no PDF");
        document = fs::file_size(written.front());
        fs::remove(written.front());
      };
      const auto throughImg2pdf = [&] {
        img2pdfRun = runToEnd(kImg2pdf, img2pdfArguments);
        anchorDocument = fs::file_size(anchorPDF);
        fs::remove(anchorPDF);
      };
      if (round % 2 == 0) {
        throughExecutor(), throughImg2pdf();
      } else {
        throughImg2pdf(), throughExecutor();
      }
      if (round == 0) continue;
      ours.push_back(executorRun);
      anchor.push_back(img2pdfRun);
      wallRatios.push_back(executorRun.seconds / img2pdfRun.seconds);
      memoryRatios.push_back(executorRun.peakMiB / img2pdfRun.peakMiB);
    }

    std::printf("images_to_pdf: %d JPEGs %d×%d (%.1f MB together) into one PDF, median of %d rounds\n", kPhotos, kWidth,
                kHeight, static_cast<double>(pictures) / 1e6, runs);
    std::printf("  executor: %.2f s, peak %.0f MiB, PDF %.1f MB\n", medianOf(ours, &ChildRun::seconds),
                medianOf(ours, &ChildRun::peakMiB), static_cast<double>(document) / 1e6);
    std::printf("  img2pdf: %.2f s, peak %.0f MiB, PDF %.1f MB\n", medianOf(anchor, &ChildRun::seconds),
                medianOf(anchor, &ChildRun::peakMiB), static_cast<double>(anchorDocument) / 1e6);
    const double wall = median(wallRatios);
    const bool fast = wall <= kBudgetWallToImg2pdf;
    std::printf("  wall time, executor: %.2fx img2pdf (budget %.2fx at most; anchor img2pdf %.2f s)%s\n", wall,
                kBudgetWallToImg2pdf, medianOf(anchor, &ChildRun::seconds), fast ? "" : "  OVER BUDGET");
    const double memory = median(memoryRatios);
    const bool lean = memory <= kBudgetMemoryToImg2pdf;
    std::printf("  peak memory, executor: %.2fx img2pdf (budget %.2fx at most; anchor img2pdf %.0f MiB)%s\n", memory,
                kBudgetMemoryToImg2pdf, medianOf(anchor, &ChildRun::peakMiB), lean ? "" : "  OVER BUDGET");
    const double ratio = static_cast<double>(document) / static_cast<double>(pictures);
    const bool small = ratio <= kBudgetSizeRatio;
    std::printf("  PDF size / photos' size: %.3f (budget %.2f at most; anchor the photos %.1f MB)%s\n", ratio,
                kBudgetSizeRatio, static_cast<double>(pictures) / 1e6, small ? "" : "  OVER BUDGET");
    return fast && lean && small ? 0 : 1;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "images_to_pdf: %s\n", error.what());
    return 1;
  }
}
