// Times a batch resize of twelve 4000 × 3000 photos (colour gradient with
// Gaussian grain, JPEG quality 92, about 6 MB each) to 2000 × 1500, three
// ways, each in a child process of its own (fork, exec, wait4), alternating
// their order over the rounds, with the outputs cleared between runs:
// - "image.batchResize" through the picture executor, custom size "2000",
//   conflicts kept both (this program run again as the child);
// - vipsthumbnail <the 12> -s 2000x -o <dir>/%s.jpg[Q=90];
// - convert <file> -resize 2000x -quality 90 <out>, once per file.
// Prints each way's median wall time and peak resident size, then the
// medians of the per-round ratios beside their budgets and the anchor's own
// figure in the same run.
//
// Then compression, of the same twelve photos and of 1,000 small ones
// (640 × 480, quality 92), two ways in alternating order:
// - "image.batchCompress" through the picture executor (default quality),
//   with this machine's cjpeg and jpegoptim recorded, as a user who
//   installed both has them (the JPEG slot prefers cjpeg; Debian's cjpeg
//   reads no JPEG, so the action gives the photos to jpegoptim, one run per
//   photo on a copy);
// - one jpegoptim --max=80 --strip-all process over copies of the photos.
// The wall time and the bytes written are judged against jpegoptim's over
// the same files in the same round. The CPU time and peak resident size of
// each way are printed beside each other, not judged: the executor's child
// counts itself and the tool processes it waited for (getrusage
// RUSAGE_SELF and RUSAGE_CHILDREN; the peak of the program and of its
// largest child apart, as the kernel keeps one peak per process, and a
// child's counts the program's pages it shared from the fork until its
// exec), jpegoptim's its one process.
//
// The photos are made by a child too (the parent never starts libvips) in a
// folder beside this program, removed on every path out of main. Exits 1
// when a ratio misses its budget or anything fails.
//
//   image_batch [--runs N]

#include <sys/resource.h>
#include <unistd.h>
#include <vips/vips.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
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

const char* const kVipsThumbnail = "/usr/bin/vipsthumbnail";
const char* const kConvert = "/usr/bin/convert";
const char* const kJpegoptim = "/usr/bin/jpegoptim";
const char* const kCjpeg = "/usr/bin/cjpeg";

double cpuSeconds(const struct rusage& usage) {
  const auto seconds = [](const timeval& value) { return static_cast<double>(value.tv_sec) + value.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// A compression run: wall and CPU time, the peak resident size of the
// program (or of the tool, for jpegoptim's run) and of its largest tool child.
struct CompressionRun {
  double seconds = 0;
  double cpuSeconds = 0;
  double peakMiB = 0;
  double toolPeakMiB = 0;
};

// Starts the program with the arguments in a child; throws when it cannot fork.
pid_t startChild(const std::string& program, const std::vector<std::string>& arguments) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid < 0) throw std::system_error(errno, std::generic_category(), "fork");
  if (pid == 0) {
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
  }
  return pid;
}

// Runs the program with the arguments in a child and waits for it; throws
// when it cannot start or ends other than with status 0.
ChildRun runChild(const std::string& program, const std::vector<std::string>& arguments) {
  const auto start = Clock::now();
  const pid_t pid = startChild(program, arguments);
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
// cjpeg and jpegoptim recorded; then writes to `report` its CPU seconds
// (its own and the tools' it waited for), its peak resident size and its
// largest tool child's, in KiB.
int compressThroughExecutor(const fs::path& folder, int count, const fs::path& report) {
  InstalledTools tools;
  tools.tools[ExternalToolID::mozjpeg] = InstalledTool{kCjpeg, std::nullopt, ExternalToolSource::custom, {}};
  tools.tools[ExternalToolID::jpegoptim] = InstalledTool{kJpegoptim, std::nullopt, ExternalToolSource::custom, {}};
  const int status = throughExecutor("image.batchCompress", ImageExecutor::Kind::compress, photosIn(folder, count),
                                     std::nullopt, tools);
  if (status != 0) return status;
  struct rusage self {};
  struct rusage children {};
  if (::getrusage(RUSAGE_SELF, &self) != 0 || ::getrusage(RUSAGE_CHILDREN, &children) != 0) return 1;
  std::ofstream out(report);
  out << cpuSeconds(self) + cpuSeconds(children) << ' ' << self.ru_maxrss << ' ' << children.ru_maxrss << '\n';
  return out.good() ? 0 : 1;
}

// Runs the program with the arguments in a child as runChild does, also
// taking its CPU time and peak resident size from wait4.
CompressionRun runChildWithUsage(const std::string& program, const std::vector<std::string>& arguments) {
  const auto start = Clock::now();
  const pid_t pid = startChild(program, arguments);
  struct rusage usage {};
  const int status = waitForChild(pid, usage);
  CompressionRun run;
  run.seconds = seconds(Clock::now() - start);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error(program + " failed");
  run.cpuSeconds = cpuSeconds(usage);
  run.peakMiB = static_cast<double>(usage.ru_maxrss) / 1024.0;
  return run;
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
  palvex::bench::runInOwnSession();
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
  if (argc == 5 && std::strcmp(argv[1], "--compress") == 0) {
    try {
      return compressThroughExecutor(argv[2], std::atoi(argv[3]), argv[4]);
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
    // A ratio beside its budget and the anchor's figure it divides by.
    const auto figure = [&within](const char* name, double value, double budget, const char* anchor,
                                  double anchorValue, const char* unit) {
      const bool ok = value <= budget;
      within = within && ok;
      std::printf("  %s: %.2f (budget %.2f at most; anchor %s %.2f %s)%s\n", name, value, budget, anchor,
                  anchorValue, unit, ok ? "" : "  OVER BUDGET");
    };
    figure("wall time, executor / vipsthumbnail", median(wallToVips), kBudgetWallToVips, "vipsthumbnail",
           medianOf(vips, &ChildRun::seconds), "s");
    figure("wall time, executor / convert", median(wallToConvert), kBudgetWallToConvert, "convert",
           medianOf(magick, &ChildRun::seconds), "s");
    figure("peak memory, executor / vipsthumbnail", median(memoryToVips), kBudgetMemoryToVips, "vipsthumbnail",
           medianOf(vips, &ChildRun::peakMiB), "MiB");

    const fs::path small = folder.path() / "small";
    fs::create_directories(small);
    runChild(self, {"--make-small", small.string()});
    const auto sizeOf = [](const std::vector<fs::path>& files) {
      std::uintmax_t total = 0;
      for (const auto& file : files) total += fs::file_size(file);
      return total;
    };
    const auto compression = [&](const char* label, const fs::path& photoFolder, int count) {
      const std::vector<fs::path> photos = photosIn(photoFolder, count);
      const fs::path report = folder.path() / "compress-usage.txt";
      std::vector<CompressionRun> ours, anchor;
      std::vector<double> wallRatios, sizeRatios;
      std::uintmax_t ourBytes = 0, anchorBytes = 0;
      for (int round = 0; round <= runs; ++round) {  // round 0 warms the page cache up
        CompressionRun executorRun, jpegoptimRun;
        const auto throughExecutor = [&] {
          clearOutputs(photoFolder, outputs);
          const ChildRun child =
              runChild(self, {"--compress", photoFolder.string(), std::to_string(count), report.string()});
          std::ifstream usage(report);
          double cpu = 0, selfKiB = 0, childrenKiB = 0;
          if (!(usage >> cpu >> selfKiB >> childrenKiB)) throw std::runtime_error("the executor left no usage report");
          executorRun = {child.seconds, cpu, selfKiB / 1024.0, childrenKiB / 1024.0};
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
          jpegoptimRun = runChildWithUsage(kJpegoptim, arguments);
          anchorBytes = sizeOf(copies);
        };
        if (round % 2 == 0) {
          throughExecutor(), throughJpegoptim();
        } else {
          throughJpegoptim(), throughExecutor();
        }
        if (round == 0) continue;
        ours.push_back(executorRun);
        anchor.push_back(jpegoptimRun);
        wallRatios.push_back(executorRun.seconds / jpegoptimRun.seconds);
        sizeRatios.push_back(static_cast<double>(ourBytes) / static_cast<double>(anchorBytes));
      }
      clearOutputs(photoFolder, outputs);
      std::printf("image_batch: compress %s, median of %d rounds\n", label, runs);
      std::printf("  executor: %.2f s, CPU %.2f s (program and its tools), peak %.0f MiB (program), largest child "
                  "%.0f MiB (counted from its fork), %.2f MB written\n",
                  medianOf(ours, &CompressionRun::seconds), medianOf(ours, &CompressionRun::cpuSeconds),
                  medianOf(ours, &CompressionRun::peakMiB), medianOf(ours, &CompressionRun::toolPeakMiB),
                  static_cast<double>(ourBytes) / 1e6);
      std::printf("  jpegoptim --max=80 --strip-all, one process: %.2f s, CPU %.2f s, peak %.0f MiB, %.2f MB written\n",
                  medianOf(anchor, &CompressionRun::seconds), medianOf(anchor, &CompressionRun::cpuSeconds),
                  medianOf(anchor, &CompressionRun::peakMiB), static_cast<double>(anchorBytes) / 1e6);
      figure("wall time, executor / jpegoptim", median(wallRatios), kBudgetCompressToJpegoptim, "jpegoptim",
             medianOf(anchor, &CompressionRun::seconds), "s");
      figure("output, executor / jpegoptim", median(sizeRatios), kBudgetCompressedSize, "jpegoptim",
             static_cast<double>(anchorBytes) / 1e6, "MB");
    };
    compression("12 photos 4000×3000", photos, kPhotos);
    compression("1,000 photos 640×480", small, kSmallPhotos);
    return within ? 0 : 1;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "image_batch: %s\n", error.what());
    return 1;
  }
}
