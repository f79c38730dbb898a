// A day of requests back to back: the built module, loaded here through the
// extension harness, sends "folder.createSymlink" on a real folder to the
// built palvex program running in the background on a private session bus,
// 10,000 times by default, as a busy day of clicks would. Results and claimed
// requests stay where the program puts them (nothing here removes them), so
// the queue grows as it does over a day. The clock runs from the activation of
// the menu entry until the result file appears (an inotify watch on
// "results"). Prints the median click→result of the first and of the last 200
// clicks beside the budget (the last no more than 20 % above the first, and
// both within the 50 ms of a click), with the median of each tenth of the day
// on the way, and exits 1 when one misses it. The clicks are sent and timed
// as click_to_result sends them (the same code). The anchor, measured in the
// same run, is the command a user would type for the same link, "ln -s" (from
// its spawn to its exit), run after each of those first and last 200 clicks;
// its own last against first is the growth's.
//
//   queue_day [--requests N]

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "BenchSupport.hpp"
#include "ModuleClicks.hpp"
#include "palvex/platform/ApplicationBus.hpp"
#include "palvex/support/AppGroup.hpp"
#include "palvex/testing/ChildProcess.hpp"
#include "palvex/testing/ProgramBus.hpp"
#include "palvex/testing/TestEnvironment.hpp"

using namespace palvex;
namespace fs = std::filesystem;

namespace {

constexpr double kClickBudgetMilliseconds = 50;
constexpr double kGrowthBudget = 1.20;  // the last clicks against the first
constexpr std::size_t kWindow = 200;

}  // namespace

int main(int argc, char** argv) {
  palvex::bench::runInOwnSession();
  const auto requests = static_cast<std::size_t>(bench::optionValue(argc, argv, "--requests", 10000));
  if (requests < 2 * kWindow) {
    std::fprintf(stderr, "queue_day: at least %zu requests\n", 2 * kWindow);
    return 1;
  }
  try {
    testing::useProgramBus(PALVEX_TEST_SERVICES_DIR);
    const testing::ScopedEnv quietModule("PALVEX_LOG_LEVEL", "warning");
    const testing::ScopedHome home;
    const testing::TempDir scratch;
    const fs::path container = home.dataHome() / std::string(AppGroup::identifier);
    bench::ModuleClicks clicker(home.home(), container, bench::ModuleClicks::Results::kept);

    auto environment = testing::programEnvironment(home, scratch.path());
    environment["PALVEX_LOG_LEVEL"] = "info";  // as installed: it logs "Environment ready" at info
    testing::ChildProcess program(PALVEX_PROGRAM, {"--background"}, environment, home.home() / "program.txt");
    if (!program.waitForOutput("Environment ready") || !testing::waitForNameOwner(ApplicationBus::busName, true)) {
      std::fprintf(stderr, "queue_day: the program did not start:\n%s\n", program.output().c_str());
      return 1;
    }

    std::vector<double> clicks;
    clicks.reserve(requests);
    const fs::path handLink = home.home() / "Projects by hand";
    std::vector<double> firstAnchors;
    std::vector<double> lastAnchors;
    try {
      const fs::path folder = home.home() / "Projects";
      for (std::size_t i = 0; i < requests; ++i) {
        clicks.push_back(clicker.click());
        if (i < kWindow || i >= requests - kWindow) {
          const bench::ChildRun byHand = bench::runToEnd("/bin/ln", {"-s", folder.string(), handLink.string()});
          if (!fs::is_symlink(handLink)) throw bench::ClickFailed("ln -s made no link");
          fs::remove(handLink);
          (i < kWindow ? firstAnchors : lastAnchors).push_back(byHand.seconds * 1000);
        }
      }
    } catch (const bench::ClickFailed& error) {
      std::fprintf(stderr, "queue_day: request %zu: %s:\n%s\n", clicks.size() + 1, error.what(),
                   program.output().c_str());
      return 1;
    }

    const double first = bench::upperMedian(std::vector<double>(clicks.begin(), clicks.begin() + kWindow));
    const double last = bench::upperMedian(std::vector<double>(clicks.end() - kWindow, clicks.end()));
    const double growth = last / first;
    std::printf("queue_day: %zu requests back to back to a running program, results and claims kept; medians of "
                "the first and last %zu\n",
                requests, kWindow);
    // The way there: the median of each tenth of the day, in order.
    std::printf("  by tenths:");
    for (std::size_t tenth = 0; tenth < 10; ++tenth) {
      const auto begin = clicks.begin() + static_cast<std::ptrdiff_t>(tenth * requests / 10);
      const auto end = clicks.begin() + static_cast<std::ptrdiff_t>((tenth + 1) * requests / 10);
      std::printf(" %.1f", bench::upperMedian(std::vector<double>(begin, end)));
    }
    std::printf(" ms\n");
    bool within = first < kClickBudgetMilliseconds;
    const double firstAnchor = bench::median(firstAnchors);
    const double lastAnchor = bench::median(lastAnchors);
    std::printf("  click to result, first %zu: %.1f ms (budget %.0f ms; anchor ln -s %.1f ms)%s\n", kWindow, first,
                kClickBudgetMilliseconds, firstAnchor, within ? "" : "  OVER BUDGET");
    const bool lastWithin = last < kClickBudgetMilliseconds;
    std::printf("  click to result, last %zu: %.1f ms (budget %.0f ms; anchor ln -s %.1f ms)%s\n", kWindow, last,
                kClickBudgetMilliseconds, lastAnchor, lastWithin ? "" : "  OVER BUDGET");
    const bool flat = growth <= kGrowthBudget;
    std::printf("  last against first: %.2fx (budget %.2fx; anchor ln -s %.2fx)%s\n", growth, kGrowthBudget,
                lastAnchor / firstAnchor, flat ? "" : "  OVER BUDGET");
    return within && lastWithin && flat ? 0 : 1;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "queue_day: %s\n", error.what());
    return 1;
  }
}
