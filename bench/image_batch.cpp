// Times a batch resize of twelve 4000 × 3000 photos (colour gradient with
// Gaussian grain, JPEG quality 92, about 6 MB each) to 2000 × 1500, three
// ways, each in a child process of its own (fork, exec, wait4), alternating
// their order over the rounds, with the outputs cleared between runs:
// - "image.batchResize" through the picture executor, custom size "2000",
//   conflicts kept both (this program run again as the child);
// - vipsthumbnail <the 12> -s 2000x -o <dir>/%s.jpg[Q=90];
// - convert <file> -resize 2000x -quality 90 <out>, once per file.
// Prints each way's median wall time and peak resident size, then the
// medians of the per-round ratios beside their budgets and anchors.
//
// Then compression, of the same twelve photos and of 1,000 small ones
// (640 × 480, quality 92), two ways in alternating order:
// - "image.batchCompress" through the picture executor (default quality),
//   with this machine's cjpeg and jpegoptim recorded, as a user who
//   installed both has them (the JPEG slot then prefers cjpeg);
// - one jpegoptim --max=80 --strip-all process over copies of the photos.
// The output is measured against what the executor wrote before it encoded
// in-process: djpeg to a PPM, then cjpeg -quality 80 -optimize -progressive
// (run once; its time is printed, not judged).
//
// The photos are made by a child too (the parent never starts libvips) in a
// folder beside this program, removed on every path out of main. Exits 1
// when a ratio misses its budget or anything fails.
//
//   image_batch [--runs N]

#include <unistd.h>
#include <vips/vips.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "BenchSupport.hpp"
#include "palvex/executors/images/ImageExecutor.hpp"
#include "palvex/testing/ExecutorDoubles.hpp"

using namespace palvex;
using namespace palvex::bench;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

namespace {

constexpr int kPhotos = 12;
constexpr int kWidth = 4000;
constexpr int kHeight = 3000;
constexpr double kBudgetWallToVips = 1.1;
constexpr double kBudgetWallToConvert = 0.5;
constexpr double kBudgetMemoryToVips = 1.5;
constexpr int kSmallPhotos = 1000;
constexpr int kSmallWidth = 640;
constexpr int kSmallHeight = 480;
constexpr double kBudgetCompressToJpegoptim = 1.1;
constexpr double kBudgetCompressedSize = 1.03;
// Medians of 3 rounds of the Release build on the shared build machine under
// a load of about 55 on 8 processors (before the in-process encoder and the
// workers: 2.65 and 3.65). A Debug build under a load of 27 gave 1.11 to 1.82
// for the large photos: on a machine that busy the workers' side-by-side work
// gains little, and each photo costs the in-process encoder about twice the
// processor time of jpegoptim (progressive scans, which keep the output 2 %
// smaller).
constexpr double kAnchorCompressLarge = 0.58;
constexpr double kAnchorCompressSmall = 0.36;
// Medians of 5 rounds of the Debug build (-O0 for our code; libvips and
// ImageMagick are the system's) on the shared build machine.
constexpr double kAnchorWallToVips = 0.98;
constexpr double kAnchorWallToConvert = 0.22;
constexpr double kAnchorMemoryToVips = 1.03;

const char* const kVipsThumbnail = "/usr/bin/vipsthumbnail";
const char* const kConvert = "/usr/bin/convert";
const char* const kJpegoptim = "/usr/bin/jpegoptim";
const char* const kCjpeg = "/usr/bin/cjpeg";
const char* const kDjpeg = "/usr/bin/djpeg";

// Runs the program with the arguments in a child and waits for it; throws
// when it cannot start or ends other than with status 0.
ChildRun runChild(const std::string& program, const std::vector<std::string>& arguments) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  const auto start = Clock::now();
  const pid_t pid = ::fork();
  if (pid < 0) throw std::system_error(errno, std::generic_category(), "fork");
  if (pid == 0) {
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
  }
  return finishChild(pid, start, program);
}

std::vector<fs::path> photosIn(const fs::path& folder, int count = kPhotos) {
  std::vector<fs::path> photos;
  for (int i = 0; i < count; ++i) photos.push_back(folder / ("photo-" + std::to_string(i + 1) + ".jpg"));
  return photos;
}

// Child: the photos, a gradient that differs per photo under grain.
int makePhotos(const fs::path& folder, int count, int width, int height) {
  if (VIPS_INIT("image_batch")) return 1;
  const std::vector<fs::path> paths = photosIn(folder, count);
  for (int i = 0; i < count; ++i) {
    VipsImage* xy = nullptr;
    VipsImage *x = nullptr, *y = nullptr, *sum = nullptr, *r = nullptr, *g = nullptr, *b = nullptr;
    VipsImage *rgb = nullptr, *noise = nullptr, *grainy = nullptr, *bytes = nullptr;
    const double shift = 10.0 * (i % 20);
    bool ok = vips_xyz(&xy, width, height, nullptr) == 0 && vips_extract_band(xy, &x, 0, nullptr) == 0 &&
              vips_extract_band(xy, &y, 1, nullptr) == 0 && vips_add(x, y, &sum, nullptr) == 0 &&
              vips_linear1(x, &r, 200.0 / width, shift, nullptr) == 0 &&
              vips_linear1(y, &g, 200.0 / height, 40 - shift / 2, nullptr) == 0 &&
              vips_linear1(sum, &b, -200.0 / (width + height), 230, nullptr) == 0;
    if (ok) {
      VipsImage* bands[] = {r, g, b};
      ok = vips_bandjoin(bands, &rgb, 3, nullptr) == 0 &&
           vips_gaussnoise(&noise, width, height, "sigma", 14.0, "mean", 0.0, nullptr) == 0 &&
           vips_add(rgb, noise, &grainy, nullptr) == 0 && vips_cast_uchar(grainy, &bytes, nullptr) == 0 &&
           vips_jpegsave(bytes, paths[i].c_str(), "Q", 92, nullptr) == 0;
    }
    for (VipsImage* image : {xy, x, y, sum, r, g, b, rgb, noise, grainy, bytes}) {
      if (image) g_object_unref(image);
    }
    if (!ok) {
      std::fprintf(stderr, "image_batch: %s\n", vips_error_buffer());
      return 1;
    }
  }
  vips_shutdown();
  return 0;
}

// Child: one batch request of the picture executor over the photos, as the
// menu would send it; fails unless every photo has its output.
int throughExecutor(const ActionID& actionID, ImageExecutor::Kind kind, const std::vector<fs::path>& photos,
                    const std::optional<std::string>& option, const InstalledTools& tools) {
  testing::TestContext doubles;
  doubles.panels->textAnswer = "2000";
  ExecutionContext context = doubles.context(ConflictPolicy::keepBoth, OutputPolicy::keepBoth);
  context.tools = tools;
  ActionRequest request;
  request.id = UUID::random();
  request.actionID = actionID;
  std::vector<FileURL> urls;
  for (const auto& photo : photos) urls.push_back(FileURL::path(photo.string()));
  request.context = PalvexContext::files(urls, FileKind::image, SelectionMode::multiple);
  if (option) request.parameter = InvocationParameter::option(*option);
  const ImageExecutor executor(actionID, kind);
  const ActionOutcome outcome = executor.execute(request, context, {});
  if (!outcome.result.failures.empty() || outcome.result.outputURLs.size() != urls.size()) {
    std::fprintf(stderr, "image_batch: executor: %s\n",
                 outcome.result.failures.empty() ? "missing outputs" : outcome.result.failures[0].reason.c_str());
    return 1;
  }
  return 0;
}

// Child: the batch resize, custom size "2000".
int resizeThroughExecutor(const fs::path& folder) {
  return throughExecutor("image.batchResize", ImageExecutor::Kind::resize, photosIn(folder), "custom", {});
}

// Child: the batch compression at the default quality, with this machine's
// cjpeg and jpegoptim recorded.
int compressThroughExecutor(const fs::path& folder, int count) {
  InstalledTools tools;
  tools.tools[ExternalToolID::mozjpeg] = InstalledTool{kCjpeg, std::nullopt, ExternalToolSource::custom, {}};
  tools.tools[ExternalToolID::jpegoptim] = InstalledTool{kJpegoptim, std::nullopt, ExternalToolSource::custom, {}};
  return throughExecutor("image.batchCompress", ImageExecutor::Kind::compress, photosIn(folder, count), std::nullopt,
                         tools);
}

// The outputs of every way go; the photos stay.
void clearOutputs(const fs::path& photos, const fs::path& outputs) {
  for (const auto& entry : fs::directory_iterator(photos)) {
    if (entry.path().filename().string().find("(") != std::string::npos) fs::remove(entry.path());
  }
  fs::remove_all(outputs);
  fs::create_directories(outputs);
}

void checkOutputs(const fs::path& folder, std::size_t expected, const char* way) {
  std::size_t count = 0;
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.path().filename().string().find("(") != std::string::npos || folder.filename() == "out") ++count;
  }
  if (count != expected) throw std::runtime_error(std::string(way) + " wrote " + std::to_string(count) + " files");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--make") == 0) return makePhotos(argv[2], kPhotos, kWidth, kHeight);
  if (argc == 3 && std::strcmp(argv[1], "--make-small") == 0) {
    return makePhotos(argv[2], kSmallPhotos, kSmallWidth, kSmallHeight);
  }
  if (argc == 3 && std::strcmp(argv[1], "--executor") == 0) {
    try {
      return resizeThroughExecutor(argv[2]);
    } catch (const std::exception& error) {
      std::fprintf(stderr, "image_batch: executor: %s\n", error.what());
      return 1;
    }
  }
  if (argc == 4 && std::strcmp(argv[1], "--compress") == 0) {
    try {
      return compressThroughExecutor(argv[2], std::atoi(argv[3]));
    } catch (const std::exception& error) {
      std::fprintf(stderr, "image_batch: executor: %s\n", error.what());
      return 1;
    }
  }
  int runs = 5;
  for (int i = 1; i + 1 < argc; ++i)
    if (std::strcmp(argv[i], "--runs") == 0) runs = std::max(1, std::atoi(argv[i + 1]));

  try {
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    const BenchFolder folder(fs::path(self).parent_path() / ("image-batch-" + std::to_string(::getpid())));
    const fs::path photos = folder.path() / "photos";
    const fs::path outputs = folder.path() / "out";
    fs::create_directories(photos);
    runChild(self, {"--make", photos.string()});
    std::uintmax_t bytes = 0;
    for (const auto& photo : photosIn(photos)) bytes += fs::file_size(photo);

    std::vector<std::string> vipsArguments;
    for (const auto& photo : photosIn(photos)) vipsArguments.push_back(photo.string());
    vipsArguments.insert(vipsArguments.end(), {"-s", "2000x", "-o", (outputs / "%s.jpg[Q=90]").string()});

    std::vector<ChildRun> ours, vips, magick;
    std::vector<double> wallToVips, wallToConvert, memoryToVips;
    for (int round = 0; round <= runs; ++round) {  // round 0 warms the page cache up
      ChildRun executorRun, vipsRun, convertRun;
      const auto throughExecutor = [&] {
        clearOutputs(photos, outputs);
        executorRun = runChild(self, {"--executor", photos.string()});
        checkOutputs(photos, kPhotos, "the executor");
      };
      const auto throughVips = [&] {
        clearOutputs(photos, outputs);
        vipsRun = runChild(kVipsThumbnail, vipsArguments);
        checkOutputs(outputs, kPhotos, "vipsthumbnail");
      };
      const auto throughConvert = [&] {
        clearOutputs(photos, outputs);
        for (const auto& photo : photosIn(photos)) {
          const ChildRun one = runChild(
              kConvert, {photo.string(), "-resize", "2000x", "-quality", "90", (outputs / photo.filename()).string()});
          convertRun.seconds += one.seconds;
          convertRun.peakMiB = std::max(convertRun.peakMiB, one.peakMiB);
        }
        checkOutputs(outputs, kPhotos, "convert");
      };
      // Each way goes first, second and third in turn.
      switch (round % 3) {
        case 0:
          throughExecutor(), throughVips(), throughConvert();
          break;
        case 1:
          throughVips(), throughConvert(), throughExecutor();
          break;
        default:
          throughConvert(), throughExecutor(), throughVips();
          break;
      }
      if (round == 0) continue;
      ours.push_back(executorRun);
      vips.push_back(vipsRun);
      magick.push_back(convertRun);
      wallToVips.push_back(executorRun.seconds / vipsRun.seconds);
      wallToConvert.push_back(executorRun.seconds / convertRun.seconds);
      memoryToVips.push_back(executorRun.peakMiB / vipsRun.peakMiB);
    }
    clearOutputs(photos, outputs);

    std::printf("image_batch: %d JPEGs %d×%d (%.1f MB each on average) resized to 2000×1500, median of %d rounds\n",
                kPhotos, kWidth, kHeight, static_cast<double>(bytes) / kPhotos / 1e6, runs);
    std::printf("  executor: %.2f s, peak %.0f MiB\n", medianOf(ours, &ChildRun::seconds),
                medianOf(ours, &ChildRun::peakMiB));
    std::printf("  vipsthumbnail: %.2f s, peak %.0f MiB\n", medianOf(vips, &ChildRun::seconds),
                medianOf(vips, &ChildRun::peakMiB));
    std::printf("  convert, per file: %.2f s, peak %.0f MiB\n", medianOf(magick, &ChildRun::seconds),
                medianOf(magick, &ChildRun::peakMiB));
    bool within = true;
    const auto figure = [&within](const char* name, double value, double budget, double anchor) {
      const bool ok = value <= budget;
      within = within && ok;
      std::printf("  %s: %.2f (budget %.2f at most; anchor %.2f)%s\n", name, value, budget, anchor,
                  ok ? "" : "  OVER BUDGET");
    };
    figure("wall time, executor / vipsthumbnail", median(wallToVips), kBudgetWallToVips, kAnchorWallToVips);
    figure("wall time, executor / convert", median(wallToConvert), kBudgetWallToConvert, kAnchorWallToConvert);
    figure("peak memory, executor / vipsthumbnail", median(memoryToVips), kBudgetMemoryToVips, kAnchorMemoryToVips);

    const fs::path small = folder.path() / "small";
    fs::create_directories(small);
    runChild(self, {"--make-small", small.string()});
    const auto sizeOf = [](const std::vector<fs::path>& files) {
      std::uintmax_t total = 0;
      for (const auto& file : files) total += fs::file_size(file);
      return total;
    };
    const auto compression = [&](const char* label, const fs::path& photoFolder, int count, double anchorWall,
                                 double anchorSize) {
      const std::vector<fs::path> photos = photosIn(photoFolder, count);
      // What the executor wrote before it encoded in-process.
      std::uintmax_t oldBytes = 0;
      double oldSeconds = 0;
      clearOutputs(photoFolder, outputs);
      const fs::path decoded = outputs / "decoded.ppm";
      const fs::path encoded = outputs / "encoded.jpg";
      for (const auto& photo : photos) {
        oldSeconds += runChild(kDjpeg, {"-pnm", "-outfile", decoded.string(), photo.string()}).seconds;
        oldSeconds += runChild(kCjpeg, {"-quality", "80", "-optimize", "-progressive", "-outfile", encoded.string(),
                                        decoded.string()})
                          .seconds;
        oldBytes += fs::file_size(encoded);
      }
      std::vector<double> ours, anchor, wallRatios;
      std::uintmax_t ourBytes = 0, anchorBytes = 0;
      for (int round = 0; round <= runs; ++round) {  // round 0 warms the page cache up
        ChildRun executorRun, jpegoptimRun;
        const auto throughExecutor = [&] {
          clearOutputs(photoFolder, outputs);
          executorRun = runChild(self, {"--compress", photoFolder.string(), std::to_string(count)});
          std::vector<fs::path> written;
          for (const auto& entry : fs::directory_iterator(photoFolder)) {
            if (entry.path().filename().string().find("(") != std::string::npos) written.push_back(entry.path());
          }
          if (written.size() != photos.size()) throw std::runtime_error("the executor wrote too few files");
          ourBytes = sizeOf(written);
        };
        const auto throughJpegoptim = [&] {
          clearOutputs(photoFolder, outputs);
          std::vector<std::string> arguments = {"--max=80", "--strip-all", "--quiet"};
          std::vector<fs::path> copies;
          for (const auto& photo : photos) {
            copies.push_back(outputs / photo.filename());
            fs::copy_file(photo, copies.back());
            arguments.push_back(copies.back().string());
          }
          jpegoptimRun = runChild(kJpegoptim, arguments);
          anchorBytes = sizeOf(copies);
        };
        if (round % 2 == 0) {
          throughExecutor(), throughJpegoptim();
        } else {
          throughJpegoptim(), throughExecutor();
        }
        if (round == 0) continue;
        ours.push_back(executorRun.seconds);
        anchor.push_back(jpegoptimRun.seconds);
        wallRatios.push_back(executorRun.seconds / jpegoptimRun.seconds);
      }
      clearOutputs(photoFolder, outputs);
      std::printf("image_batch: compress %s, median of %d rounds\n", label, runs);
      std::printf("  executor: %.2f s, %.2f MB written\n", median(ours), static_cast<double>(ourBytes) / 1e6);
      std::printf("  jpegoptim --max=80 --strip-all, one process: %.2f s, %.2f MB written\n", median(anchor),
                  static_cast<double>(anchorBytes) / 1e6);
      std::printf("  djpeg + cjpeg -optimize -progressive, file by file (the former way, one round): %.2f s, %.2f MB\n",
                  oldSeconds, static_cast<double>(oldBytes) / 1e6);
      figure("wall time, executor / jpegoptim", median(wallRatios), kBudgetCompressToJpegoptim, anchorWall);
      figure("output, executor / former way", static_cast<double>(ourBytes) / static_cast<double>(oldBytes),
             kBudgetCompressedSize, anchorSize);
    };
    compression("12 photos 4000×3000", photos, kPhotos, kAnchorCompressLarge, 1.00);
    compression("1,000 photos 640×480", small, kSmallPhotos, kAnchorCompressSmall, 1.00);
    return within ? 0 : 1;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "image_batch: %s\n", error.what());
    return 1;
  }
}
