// Times snapshot mode: the palvex program with PALVEX_SNAPSHOT_DIR and
// PALVEX_SNAPSHOT_WINDOWS=1, offscreen, with a fresh home folder and a
// session bus of this benchmark's own, from its start to its exit. The same
// with the pages alone gives the split between pages and windows. As the
// anchor, the median time to grab and encode one page-sized PNG in this
// process. Each figure is the median of the runs (5 by default, after one to
// warm up); exits 1 when a run fails or the whole run misses its budget.
//
//   snapshots [--runs N]

#include <QApplication>
#include <QLabel>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "BenchSupport.hpp"
#include "palvex/snapshots/widgets/SnapshotMode.hpp"
#include "palvex/testing/ChildProcess.hpp"
#include "palvex/testing/ProgramBus.hpp"
#include "palvex/testing/TestEnvironment.hpp"

using namespace palvex;
using Clock = std::chrono::steady_clock;

namespace {

constexpr double kBudgetSeconds = 10;

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

double median(std::vector<double> samples) {
  std::sort(samples.begin(), samples.end());
  return samples[samples.size() / 2];
}

std::size_t pngCount(const std::filesystem::path& folder) {
  std::size_t count = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (entry.path().extension() == ".png") ++count;
  }
  return count;
}

// One run; its time in seconds and the files it wrote, or none on failure.
std::optional<std::pair<double, std::size_t>> runOnce(const std::map<std::string, std::string>& base,
                                                      const std::filesystem::path& scratch, int index, bool windows) {
  const auto folder = scratch / ("run-" + std::to_string(index) + (windows ? "-windows" : "-pages"));
  auto environment = base;
  environment["PALVEX_SNAPSHOT_DIR"] = folder.string();
  environment["PALVEX_SNAPSHOT_WINDOWS"] = windows ? "1" : "0";
  environment["QT_QPA_PLATFORM"] = "offscreen";
  const auto begin = Clock::now();
  testing::ChildProcess program(PALVEX_PROGRAM, {}, environment, scratch / ("output-" + std::to_string(index)));
  const auto status = program.waitForExit(std::chrono::minutes(2));
  const double seconds = secondsSince(begin);
  if (status != 0 || program.output().find("SNAPSHOTS: ") == std::string::npos) {
    std::fprintf(stderr, "snapshots: a run failed:\n%s\n", program.output().c_str());
    return std::nullopt;
  }
  const std::size_t files = pngCount(folder);
  std::filesystem::remove_all(folder);
  return std::pair{seconds, files};
}

// Grab and PNG encoding of a window of the main window's size.
double grabAndEncodeMilliseconds(int argc, char** argv, int runs) {
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication application(argc, argv);
  QWidget window;
  window.resize(1120, 730);
  auto* layout = new QVBoxLayout(&window);
  for (int row = 0; row < 24; ++row) {
    layout->addWidget(new QLabel(QStringLiteral("A settings row with some text to draw, number %1").arg(row)));
  }
  window.show();
  std::vector<double> samples;
  for (int i = 0; i <= runs; ++i) {
    const auto begin = Clock::now();
    const auto data = Snapshots::capture(window);
    const double milliseconds = std::chrono::duration<double, std::milli>(Clock::now() - begin).count();
    if (!data) return -1;
    if (i > 0) samples.push_back(milliseconds);
  }
  return median(samples);
}

}  // namespace

int main(int argc, char** argv) {
  palvex::bench::runInOwnSession();
  int runs = 5;
  if (argc == 3 && std::strcmp(argv[1], "--runs") == 0) runs = std::max(1, std::atoi(argv[2]));
  try {
    testing::useProgramBus(PALVEX_TEST_SERVICES_DIR);
    const testing::ScopedHome home;
    const testing::TempDir scratch;
    const auto environment = testing::programEnvironment(home, scratch.path());

    std::vector<double> whole;
    std::vector<double> pages;
    std::size_t files = 0;
    std::size_t pageFiles = 0;
    for (int i = 0; i <= runs; ++i) {  // run 0 warms up
      const auto withWindows = runOnce(environment, scratch.path(), i, true);
      const auto pagesOnly = runOnce(environment, scratch.path(), i, false);
      if (!withWindows || !pagesOnly) return 1;
      if (i == 0) continue;
      whole.push_back(withWindows->first);
      pages.push_back(pagesOnly->first);
      files = withWindows->second;
      pageFiles = pagesOnly->second;
    }
    const double wholeMedian = median(whole);
    const double pagesMedian = median(pages);
    const double grab = grabAndEncodeMilliseconds(argc, argv, runs);
    const bool within = wholeMedian < kBudgetSeconds;
    std::printf("snapshots: median %.2f s (budget %.0f s), files %zu%s\n", wholeMedian, kBudgetSeconds, files,
                within ? "" : "  OVER BUDGET");
    std::printf("  pages: median %.2f s for %zu files; windows: %.2f s for %zu files (the difference)\n", pagesMedian,
                pageFiles, wholeMedian - pagesMedian, files - pageFiles);
    std::printf("  anchor: grab and PNG encoding of one 1120 x 730 window, median %.1f ms\n", grab);
    return within ? 0 : 1;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "snapshots: %s\n", error.what());
    return 1;
  }
}
