// Times the video actions against the ffmpeg program on the same settings,
// on a 30 s 1920x1080 clip (test picture and a tone, H.264 and AAC in a
// QuickTime file) made at the start:
//   (a) "video.convert" mov -> mp4 through the installed ffmpeg and
//       in-process (slot "system"), each against
//       ffmpeg -i clip.mov -c copy -movflags +faststart; 10 pairs each;
//   (b) "video.compress" through the installed ffmpeg against ffmpeg with the
//       same options, and in-process against ffmpeg with the in-process
//       HEVC preset's settings (read from the preset table and printed);
//       3 pairs each.
//
// Each executor run is a child forked before any library thread exists, as
// the program runs a request, timed from the fork to the child's end; ffmpeg
// is timed from its spawn to its exit. Both sides start every run with their
// output file removed, outside the clock, so each writes a new file rather
// than one truncating the last run's. The benchmark runs in a session of its
// own, as each helper of ours does (see runInOwnSession). The peak of ffmpeg is its own (wait4);
// the peak of ours is what the request added to the child plus the peak of
// the helper processes it started (the child's RUSAGE_CHILDREN). A self-check
// first runs the remux anchor through the path of ours and directly: both
// figures must read 0.9 to 1.1. Runs alternate ours and the anchor; figures
// are medians. On (b) the gaps between the item progress reports (from the
// start of execute) are pooled over the runs: the 95th percentile and the
// largest are printed. Exits 1 when a figure misses its budget or the
// self-check reads outside its range, 2 when a run fails.
//
//   media          every case
//   media a|b      only the conversion or only the compression cases
//   media convert|compress ffmpeg|system CLIP
//                  one request on CLIP, its time printed

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <system_error>
#include <vector>

#include "BenchSupport.hpp"
#include "Presets.hpp"
#include "palvex/executors/media/FFmpegBridge.hpp"
#include "palvex/executors/media/MediaExecutor.hpp"

using namespace palvex;
using namespace palvex::bench;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

namespace {

constexpr const char* kFFmpeg = "/usr/bin/ffmpeg";
constexpr int kConvertPairs = 10;
constexpr int kCompressPairs = 3;
constexpr double kWallBudget = 1.05;
constexpr double kMemoryBudget = 1.2;
constexpr double kGapBudget = 1.0;
constexpr double kSelfCheckLow = 0.9;
constexpr double kSelfCheckHigh = 1.1;

struct Failure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

double percentile(std::vector<double> values, double share) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const auto index = static_cast<std::size_t>(std::ceil(share * static_cast<double>(values.size()))) - 1;
  return values[std::min(index, values.size() - 1)];
}

struct Run {
  double wall = 0;     // seconds
  double peakMiB = 0;  // peak resident size
  double ownMiB = 0;      // of ours: what the work added to the program
  double helpersMiB = 0;  // of ours: the peak of its helper processes
  std::vector<double> gaps;
};

// The ffmpeg program with the given arguments, its output discarded.
Run runFFmpeg(const std::vector<std::string>& arguments) {
  const ChildRun end = runToEnd(kFFmpeg, arguments);
  Run run;
  run.wall = end.seconds;
  run.peakMiB = end.peakMiB;
  return run;
}

// The ffmpeg program writing `output`, which is removed first so that
// every run writes a new file, as each run of ours does.
Run runFFmpegInto(const fs::path& output, const std::vector<std::string>& arguments) {
  fs::remove(output);
  std::vector<std::string> all = arguments;
  all.push_back(output.string());
  return runFFmpeg(all);
}

// Work run in a forked child, as the program runs a request: the child's
// figures after the first (progress gaps) come back to the parent.
using ChildWork = std::function<std::vector<double>()>;

// Runs `work` in a child forked before any library thread exists. The clock
// runs from the fork to the child's end, the span an anchor's spawn to its
// exit covers. The peak is what the work added to the child (its peak less
// its size at the fork, the program's own size at rest) plus the peak of the
// helper processes it started and waited for, which is where an anchor
// process's whole size shows.
Run runInChild(const ChildWork& work) {
  int channel[2];
  if (::pipe(channel) != 0) throw std::system_error(errno, std::generic_category(), "pipe");
  std::fflush(nullptr);
  const auto start = Clock::now();
  const pid_t child = ::fork();
  if (child < 0) throw std::system_error(errno, std::generic_category(), "fork");
  if (child == 0) {
    ::close(channel[0]);
    const long atFork = residentKiB();
    int code = 0;
    // own growth (KiB), helpers' peak (KiB), then the work's figures
    std::vector<double> figures{0, 0};
    try {
      const std::vector<double> produced = work();
      figures.insert(figures.end(), produced.begin(), produced.end());
    } catch (const std::exception& error) {
      std::fprintf(stderr, "media: %s\n", error.what());
      code = 2;
    }
    struct rusage own {};
    struct rusage helpers {};
    ::getrusage(RUSAGE_SELF, &own);
    ::getrusage(RUSAGE_CHILDREN, &helpers);
    figures[0] = std::max(0.0, static_cast<double>(own.ru_maxrss - atFork));
    figures[1] = static_cast<double>(helpers.ru_maxrss);
    const std::size_t count = figures.size();
    (void)!::write(channel[1], &count, sizeof count);
    (void)!::write(channel[1], figures.data(), count * sizeof(double));
    std::fflush(nullptr);
    ::_exit(code);
  }
  ::close(channel[1]);
  std::size_t count = 0;
  std::vector<double> figures;
  if (::read(channel[0], &count, sizeof count) == sizeof count && count >= 2 && count < 10000000) {
    figures.resize(count);
    std::size_t got = 0;
    auto* bytes = reinterpret_cast<char*>(figures.data());
    while (got < count * sizeof(double)) {
      const ssize_t n = ::read(channel[0], bytes + got, count * sizeof(double) - got);
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
    }
  }
  ::close(channel[0]);
  struct rusage usage {};
  const int status = waitForChild(child, usage);
  const double wall = seconds(Clock::now() - start);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || figures.size() < 2) throw Failure("run in a child failed");
  Run run;
  run.wall = wall;
  run.ownMiB = figures[0] / 1024.0;
  run.helpersMiB = figures[1] / 1024.0;
  run.peakMiB = run.ownMiB + run.helpersMiB;
  run.gaps.assign(figures.begin() + 2, figures.end());
  return run;
}

// One executor request, in a child as above; its figures are the gaps
// between the item progress reports from the start of execute.
Run runExecutor(const fs::path& source, MediaExecutor::Kind kind, bool inProcess) {
  return runInChild([&] {
    ExecutionContext context;
    context.conflictPolicy = ConflictPolicy::replace;
    context.outputPolicy = OutputPolicy::keepBoth;
    context.tools.tools[ExternalToolID::ffmpeg] = InstalledTool{kFFmpeg, std::nullopt, ExternalToolSource::custom, {}};
    if (inProcess) context.tools.preferences.setChoice(ToolSlot::videoEncoder, ToolChoice::system());
    std::vector<Clock::time_point> reports;
    reports.reserve(100000);
    context.reportItemProgress = [&reports](double) { reports.push_back(Clock::now()); };
    ActionRequest request;
    request.id = UUID::random();
    request.actionID = ActionID(kind == MediaExecutor::Kind::videoConvert ? "video.convert" : "video.compress");
    request.context = PalvexContext::files({FileURL::path(source.string())}, FileKind::video, SelectionMode::single);
    if (kind == MediaExecutor::Kind::videoConvert) request.parameter = InvocationParameter::option("mp4");
    const MediaExecutor executor(request.actionID, kind);
    const auto start = Clock::now();
    const ActionOutcome outcome = executor.execute(request, context, {});
    if (!outcome.feedback || !outcome.feedback->asSuccess()) throw Failure("the request did not succeed");
    std::vector<double> gaps;
    auto previous = start;
    for (const auto& at : reports) {
      gaps.push_back(seconds(at - previous));
      previous = at;
    }
    return gaps;
  });
}

struct Figures {
  std::vector<Run> ours;
  std::vector<Run> anchor;
};

Figures alternate(int pairs, const std::function<Run()>& ours, const std::function<Run()>& anchor) {
  Figures figures;
  for (int round = 0; round < pairs; ++round) {
    if (round % 2 == 0) {
      figures.ours.push_back(ours());
      figures.anchor.push_back(anchor());
    } else {
      figures.anchor.push_back(anchor());
      figures.ours.push_back(ours());
    }
  }
  return figures;
}

bool report(const char* label, double ours, double anchor, double budget, const char* unit) {
  const double ratio = ours / anchor;
  const bool within = ratio <= budget;
  std::printf("  %-26s ours %9.3f %s, anchor %9.3f %s, ratio %.3f (budget %.2f at most)%s\n", label, ours, unit, anchor,
              unit, ratio, budget, within ? "" : "  OVER BUDGET");
  return within;
}

// The peak of ours, split into what the work added to the program and what
// its helper processes took, beside the anchor's.
void printPeaks(const Figures& figures) {
  std::printf("  %-26s ours %9.1f MiB (%.1f added in the program + %.1f helpers), anchor %9.1f MiB\n", "peak memory",
              medianOf(figures.ours, &Run::peakMiB), medianOf(figures.ours, &Run::ownMiB),
              medianOf(figures.ours, &Run::helpersMiB), medianOf(figures.anchor, &Run::peakMiB));
}

// Identical work through both measuring paths must read alike.
bool reportSelfCheck(const char* label, double ours, double anchor, const char* unit) {
  const double ratio = ours / anchor;
  const bool within = ratio >= kSelfCheckLow && ratio <= kSelfCheckHigh;
  std::printf("  %-26s ours %9.3f %s, anchor %9.3f %s, ratio %.3f (must be %.1f to %.1f)%s\n", label, ours, unit, anchor,
              unit, ratio, kSelfCheckLow, kSelfCheckHigh, within ? "" : "  MEASUREMENT SKEWED");
  return within;
}

bool reportGaps(const char* label, const std::vector<Run>& runs) {
  std::vector<double> gaps;
  for (const Run& run : runs) gaps.insert(gaps.end(), run.gaps.begin(), run.gaps.end());
  const double p95 = percentile(gaps, 0.95);
  const double largest = gaps.empty() ? 0 : *std::max_element(gaps.begin(), gaps.end());
  const bool within = !gaps.empty() && p95 <= kGapBudget;
  std::printf("  %-26s p95 %.3f s (budget %.1f s at most), largest %.3f s, %zu reports%s\n", label, p95, kGapBudget,
              largest, gaps.size(), within ? "" : "  OVER BUDGET");
  return within;
}

std::vector<std::string> join(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

int runAll(bool conversion, bool compression) {
  if (!fs::exists(kFFmpeg)) {
    std::fprintf(stderr, "media: %s is not installed\n", kFFmpeg);
    return 2;
  }
  const fs::path buildFolder = fs::read_symlink("/proc/self/exe").parent_path();
  std::string pattern = (buildFolder / "media-bench-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::system_error(errno, std::generic_category(), "mkdtemp");
  const fs::path scratch = pattern;
  const BenchFolder removeScratch(scratch);

  const fs::path clip = scratch / "clip.mov";
  const auto made = Clock::now();
  // Made quickly and so large that every compression comes out smaller.
  runFFmpeg({"-nostdin", "-v",      "error",     "-y",
             "-f",       "lavfi",   "-i",        "testsrc2=size=1920x1080:rate=30:duration=30",
             "-f",       "lavfi",   "-i",        "sine=frequency=440:sample_rate=48000:duration=30",
             "-c:v",     "libx264", "-preset",   "ultrafast",
             "-pix_fmt", "yuv420p", "-c:a",      "aac",
             "-b:a",     "160k",    "-shortest", clip.string()});
  std::printf("media: 30 s 1920x1080 clip, %.1f MB, made in %.1f s\n", static_cast<double>(fs::file_size(clip)) / 1e6,
              seconds(Clock::now() - made));
  const fs::path anchorOut = scratch / "anchor";
  fs::create_directories(anchorOut);
  const fs::path converted = scratch / "clip.mp4";
  const fs::path compressed = scratch / "clip (compressed).mp4";
  const std::vector<std::string> head = {"-nostdin", "-y", "-hide_banner", "-loglevel", "error", "-i", clip.string()};
  bool within = true;

  const fs::path copyAnchorOut = anchorOut / "clip.mp4";
  const std::vector<std::string> copyAnchor = join(head, {"-c", "copy", "-movflags", "+faststart"});

  // The measuring paths: the remux anchor run as ours runs a request (in a
  // forked child that starts ffmpeg) against the same command run directly.
  {
    const Figures figures = alternate(
        kConvertPairs,
        [&] {
          fs::remove(copyAnchorOut);
          return runInChild([&] {
            runFFmpegInto(copyAnchorOut, copyAnchor);
            return std::vector<double>{};
          });
        },
        [&] { return runFFmpegInto(copyAnchorOut, copyAnchor); });
    std::printf("self-check: ffmpeg -c copy through the path of ours against itself run directly, %d pairs\n",
                kConvertPairs);
    within &= reportSelfCheck("wall", medianOf(figures.ours, &Run::wall), medianOf(figures.anchor, &Run::wall), "s");
    within &= reportSelfCheck("peak memory", medianOf(figures.ours, &Run::peakMiB),
                              medianOf(figures.anchor, &Run::peakMiB), "MiB");
  }

  // (a) conversion
  if (conversion) {
    const auto removeConverted = [&] { fs::remove(converted); };
    for (const bool inProcess : {false, true}) {
      const Figures figures = alternate(
          kConvertPairs,
          [&] {
            removeConverted();
            return runExecutor(clip, MediaExecutor::Kind::videoConvert, inProcess);
          },
          [&] { return runFFmpegInto(copyAnchorOut, copyAnchor); });
      std::printf("(a) video.convert mov -> mp4 %s, against ffmpeg -c copy -movflags +faststart, %d pairs\n",
                  inProcess ? "in-process" : "through ffmpeg", kConvertPairs);
      within &=
          report("wall", medianOf(figures.ours, &Run::wall), medianOf(figures.anchor, &Run::wall), kWallBudget, "s");
      printPeaks(figures);
    }
  }

  // (b) compression through ffmpeg
  if (compression) {
    const std::vector<std::string> anchor = join(join(head, {"-map_metadata", "0"}), FFmpegBridge::compressOptions());
    const Figures figures = alternate(
        kCompressPairs,
        [&] {
          fs::remove(compressed);
          return runExecutor(clip, MediaExecutor::Kind::videoCompress, false);
        },
        [&] { return runFFmpegInto(anchorOut / "compressed.mp4", anchor); });
    std::printf("(b) video.compress through ffmpeg, against ffmpeg with the same options, %d pairs\n", kCompressPairs);
    within &=
        report("wall", medianOf(figures.ours, &Run::wall), medianOf(figures.anchor, &Run::wall), kWallBudget, "s");
    printPeaks(figures);
    within &= reportGaps("progress gaps", figures.ours);
  }

  // (b) compression in-process, against ffmpeg on the preset's own settings
  if (compression) {
    const av::Preset& preset = av::preset(av::PresetID::hevcHighestQuality);
    const std::vector<std::string> settings = {"-c:v",         preset.videoEncoder,
                                               "-preset",      preset.videoPreset,
                                               "-crf",         std::to_string(preset.crf),
                                               "-pix_fmt",     "yuv420p",
                                               "-x265-params", "log-level=none",
                                               "-c:a",         preset.audioEncoder,
                                               "-b:a",         std::to_string(preset.audioBitRate)};
    std::string printed;
    for (const std::string& setting : settings) printed += " " + setting;
    const std::vector<std::string> anchor = join(head, settings);
    const Figures figures = alternate(
        kCompressPairs,
        [&] {
          fs::remove(compressed);
          return runExecutor(clip, MediaExecutor::Kind::videoCompress, true);
        },
        [&] { return runFFmpegInto(anchorOut / "preset.mp4", anchor); });
    std::printf("(b) video.compress in-process (preset %s), against ffmpeg%s, %d pairs\n", preset.name, printed.c_str(),
                kCompressPairs);
    within &=
        report("wall", medianOf(figures.ours, &Run::wall), medianOf(figures.anchor, &Run::wall), kWallBudget, "s");
    within &= report("peak memory", medianOf(figures.ours, &Run::peakMiB), medianOf(figures.anchor, &Run::peakMiB),
                     kMemoryBudget, "MiB");
    printPeaks(figures);
    within &= reportGaps("progress gaps", figures.ours);
  }
  return within ? 0 : 1;
}

// `media convert|compress ffmpeg|system CLIP`: one request on CLIP in a
// child, its time printed (for looking at one path with other tools).
int runOne(int argc, char** argv) {
  const std::string what = argv[1];
  if (argc == 2 && (what == "a" || what == "b")) return runAll(what == "a", what == "b");
  if (argc != 4 || (what != "convert" && what != "compress")) {
    std::fprintf(stderr, "usage: media [a | b | convert|compress ffmpeg|system CLIP]\n");
    return 2;
  }
  const auto kind = what == "convert" ? MediaExecutor::Kind::videoConvert : MediaExecutor::Kind::videoCompress;
  const Run run = runExecutor(fs::absolute(argv[3]), kind, std::string(argv[2]) == "system");
  std::printf("media %s: %.3f s, %.1f MiB, %zu progress reports\n", what.c_str(), run.wall, run.peakMiB,
              run.gaps.size());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    runInOwnSession();
    if (argc > 1) return runOne(argc, argv);
    return runAll(true, true);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "media: %s\n", error.what());
    return 2;
  }
}
