// Times a click in the file manager's menu until its result is stored: the
// built module, loaded here through the extension harness, writes the request
// and wakes the built palvex program on a private session bus; the program
// runs "folder.createSymlink" on a real folder and stores
// "results/<id>.json". Both share one private home folder. The clock starts
// when the menu entry is activated and stops when the result file is there.
// - the first click while the program is not running: the bus starts it
//   through its service file (median of a few such starts; the program is
//   told to quit after each);
// - clicks while the program runs in the background (200 by default, after
//   five to warm up): median and 95th percentile.
// Each figure is printed beside its budget and its anchor (the figure
// measured when the budget was last reviewed). Exits 1 when a click yields no
// result or a figure misses its budget.
//
//   click_to_result [--runs N] [--starts N]

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "ModuleClicks.hpp"
#include "palvex/platform/ApplicationBus.hpp"
#include "palvex/support/AppGroup.hpp"
#include "palvex/testing/ChildProcess.hpp"
#include "palvex/testing/ProgramBus.hpp"
#include "palvex/testing/TestEnvironment.hpp"

using namespace palvex;

namespace {

constexpr double kMedianBudgetMilliseconds = 50;
constexpr double kP95BudgetMilliseconds = 100;
constexpr double kFirstClickBudgetMilliseconds = 1500;
// Middle figures of four runs of a debug build (-O0) on the shared build
// machine: 200 clicks, 5 starts each.
constexpr double kMedianAnchorMilliseconds = 9.0;
constexpr double kP95AnchorMilliseconds = 19.5;
constexpr double kFirstClickAnchorMilliseconds = 170;
constexpr int kWarmUpClicks = 5;

double percentile(std::vector<double> samples, double fraction) {
  std::sort(samples.begin(), samples.end());
  const auto rank = static_cast<std::size_t>(std::ceil(fraction * static_cast<double>(samples.size())));
  return samples[std::clamp<std::size_t>(rank, 1, samples.size()) - 1];
}

bool report(const char* name, double value, double budget, double anchor) {
  const bool within = value < budget;
  std::printf("  %s: %.1f ms (budget %.0f ms; anchor %.1f ms)%s\n", name, value, budget, anchor,
              within ? "" : "  OVER BUDGET");
  return within;
}

int optionValue(int argc, char** argv, const char* option, int fallback) {
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], option) == 0) return std::max(1, std::atoi(argv[i + 1]));
  }
  return fallback;
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = optionValue(argc, argv, "--runs", 200);
  const int starts = optionValue(argc, argv, "--starts", 5);
  try {
    testing::useProgramBus(PALVEX_TEST_SERVICES_DIR);
    // The module in this process logs only what went wrong.
    const testing::ScopedEnv quietModule("PALVEX_LOG_LEVEL", "warning");
    // The home, container and scratch folders; removed on every path.
    const testing::ScopedHome home;
    const testing::TempDir scratch;
    const std::filesystem::path container = home.dataHome() / std::string(AppGroup::identifier);
    bench::ModuleClicks clicker(home.home(), container, bench::ModuleClicks::Results::removed);

    // The bus starts the program with the private home; only its faults reach
    // this benchmark's output.
    auto activation = testing::privateHomeEnvironment(home, scratch.path());
    activation["PALVEX_LOG_LEVEL"] = "fault";
    testing::setActivationEnvironment(activation);
    std::vector<double> firstClicks;
    for (int i = 0; i < starts; ++i) {
      if (testing::nameHasOwner(ApplicationBus::busName)) throw bench::ClickFailed("the program is still running");
      firstClicks.push_back(clicker.click());
      testing::ChildProcess quit(PALVEX_PROGRAM, {"--quit"}, testing::programEnvironment(home, scratch.path()),
                                 home.home() / "quit.txt");
      if (quit.waitForExit() != 0 || !testing::waitForNameOwner(ApplicationBus::busName, false)) {
        std::fprintf(stderr, "click_to_result: the started program did not quit:\n%s\n", quit.output().c_str());
        return 1;
      }
    }

    auto environment = testing::programEnvironment(home, scratch.path());
    environment["PALVEX_LOG_LEVEL"] = "info";  // as installed; the log goes to a file
    testing::ChildProcess program(PALVEX_PROGRAM, {"--background"}, environment, home.home() / "program.txt");
    if (!program.waitForOutput("Environment ready") || !testing::waitForNameOwner(ApplicationBus::busName, true)) {
      std::fprintf(stderr, "click_to_result: the program did not start:\n%s\n", program.output().c_str());
      return 1;
    }
    std::vector<double> clicks;
    try {
      for (int i = 0; i < kWarmUpClicks; ++i) clicker.click();
      for (int i = 0; i < runs; ++i) clicks.push_back(clicker.click());
    } catch (const bench::ClickFailed& error) {
      std::fprintf(stderr, "click_to_result: %s:\n%s\n", error.what(), program.output().c_str());
      return 1;
    }

    std::printf("click_to_result: %d clicks on a running program after %d to warm up, %d first clicks; private bus "
                "and home\n",
                runs, kWarmUpClicks, starts);
    bool within = report("click to result, running program, median", percentile(clicks, 0.5),
                         kMedianBudgetMilliseconds, kMedianAnchorMilliseconds);
    within = report("click to result, running program, 95th percentile", percentile(clicks, 0.95),
                    kP95BudgetMilliseconds, kP95AnchorMilliseconds) &&
             within;
    within = report("first click, program started by the bus, median", percentile(firstClicks, 0.5),
                    kFirstClickBudgetMilliseconds, kFirstClickAnchorMilliseconds) &&
             within;
    return within ? 0 : 1;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "click_to_result: %s\n", error.what());
    return 1;
  }
}
