// The size of a PDF made of photos by "Create PDF from Images", against the
// photos themselves: four JPEG photos (4000 × 3000, a colour gradient with
// Gaussian grain at quality 92, about 6 MB each; one tagged to be shown a
// quarter turned) and a small PNG through the PDF executor, as the menu
// would ask it. The photos are made at start in a folder beside this program,
// removed on every path out of main. Prints the ratio of the PDF's size to
// the sum of the JPEGs and the PNG beside its budget, and the time the
// executor took. Exits 1 when the ratio misses its budget or anything fails.
//
//   images_to_pdf

#include <unistd.h>
#include <vips/vips.h>

#include <chrono>
#include <cstdio>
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

constexpr int kPhotos = 4;
constexpr int kWidth = 4000;
constexpr int kHeight = 3000;
constexpr double kBudgetRatio = 1.05;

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

}  // namespace

int main() {
  palvex::bench::runInOwnSession();
  if (VIPS_INIT("images_to_pdf")) return 1;
  try {
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    const BenchFolder folder(fs::path(self).parent_path() / ("images-to-pdf-" + std::to_string(::getpid())));
    std::vector<FileURL> inputs;
    std::uintmax_t pictures = 0;
    for (int i = 0; i < kPhotos; ++i) {
      const fs::path photo = folder.path() / ("photo-" + std::to_string(i + 1) + ".jpg");
      if (!makePhoto(photo, i, i == 1 ? 6 : 1)) return 1;
      inputs.push_back(FileURL::path(photo.string()));
      pictures += fs::file_size(photo);
    }
    // A small drawing beside the photos, stored losslessly as before.
    const fs::path drawing = folder.path() / "drawing.png";
    VipsImage* plain = nullptr;
    if (vips_black(&plain, 300, 200, "bands", 3, nullptr) != 0 || vips_pngsave(plain, drawing.c_str(), nullptr) != 0) {
      std::fprintf(stderr, "images_to_pdf: %s\n", vips_error_buffer());
      return 1;
    }
    g_object_unref(plain);
    inputs.push_back(FileURL::path(drawing.string()));
    pictures += fs::file_size(drawing);

    testing::TestContext doubles;
    const ExecutionContext context = doubles.context(ConflictPolicy::keepBoth, OutputPolicy::keepBoth);
    ActionRequest request;
    request.id = UUID::random();
    request.actionID = "image.toPDF";
    request.context = PalvexContext::files(inputs, FileKind::image, SelectionMode::multiple);
    const PDFExecutor executor("image.toPDF", PDFExecutor::Kind::imagesToPDF);
    const auto start = std::chrono::steady_clock::now();
    const ActionOutcome outcome = executor.execute(request, context, {});
    const double took = seconds(std::chrono::steady_clock::now() - start);
    if (outcome.result.outputURLs.size() != 1) throw std::runtime_error("no PDF was written");
    const std::uintmax_t document = fs::file_size(outcome.result.outputURLs[0].path());

    std::printf("images_to_pdf: %d JPEGs %d×%d and a PNG (%.1f MB together) into one PDF of %.1f MB in %.2f s\n",
                kPhotos, kWidth, kHeight, static_cast<double>(pictures) / 1e6, static_cast<double>(document) / 1e6,
                took);
    const double ratio = static_cast<double>(document) / static_cast<double>(pictures);
    const bool within = ratio <= kBudgetRatio;
    // The anchor is the pictures themselves: a PDF can hold nothing smaller.
    std::printf("  PDF size / pictures' size: %.3f (budget %.2f at most; anchor the pictures %.1f MB)%s\n", ratio,
                kBudgetRatio, static_cast<double>(pictures) / 1e6, within ? "" : "  OVER BUDGET");
    return within ? 0 : 1;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "images_to_pdf: %s\n", error.what());
    return 1;
  }
}
