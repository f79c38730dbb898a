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
// Each figure is printed beside its budget and its anchor, measured in the
// same run, taking turns with the clicks: for a running program, the command
// a user would type for the same link ("ln -s", from its spawn to its exit);
// for the first click, the start of minimal_tray (a bare Qt 6 tray program
// owning a bus name, built beside this one) until it is ready, then "ln -s".
// Exits 1 when a click yields no result or a figure misses its budget.
//
//   click_to_result [--runs N] [--starts N]

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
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
using Clock = std::chrono::steady_clock;

namespace {

namespace fs = std::filesystem;

constexpr double kMedianBudgetMilliseconds = 50;
constexpr double kP95BudgetMilliseconds = 100;
constexpr double kFirstClickBudgetMilliseconds = 1500;
constexpr const char* kAnchorBusName = "org.example.MinimalTray";
constexpr int kWarmUpClicks = 5;

// The anchor of a click: "ln -s" making the same link by hand, from its
// spawn to its exit, in milliseconds; the link is removed afterwards.
double linkByHand(const fs::path& target, const fs::path& link) {
  const bench::ChildRun run = bench::runToEnd("/bin/ln", {"-s", target.string(), link.string()});
  if (!fs::is_symlink(link)) throw bench::ClickFailed("ln -s made no link");
  fs::remove(link);
  return run.seconds * 1000;
}

// The anchor of a first click: minimal_tray started until it is ready, then
// linkByHand; in milliseconds. minimal_tray is ended afterwards.
double startAndLinkByHand(const std::map<std::string, std::string>& environment, const fs::path& output,
                          const fs::path& target, const fs::path& link) {
  const auto start = Clock::now();
  testing::ChildProcess tray(MINIMAL_TRAY_PROGRAM, {kAnchorBusName}, environment, output);
  if (!tray.waitForOutput("ready")) throw bench::ClickFailed("minimal_tray did not start:\n" + tray.output());
  const double started = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  const double linked = linkByHand(target, link);
  tray.terminate();  // SIGTERM kills it: any status
  if (!testing::waitForNameOwner(kAnchorBusName, false)) throw bench::ClickFailed("minimal_tray did not end");
  return started + linked;
}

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

}  // namespace

int main(int argc, char** argv) {
  palvex::bench::runInOwnSession();
  const int runs = bench::optionValue(argc, argv, "--runs", 200);
  const int starts = bench::optionValue(argc, argv, "--starts", 5);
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
    // Where the anchors make their link: beside the folder, as the action does.
    const fs::path folder = home.home() / "Projects";
    const fs::path handLink = home.home() / "Projects by hand";
    const auto trayEnvironment = testing::programEnvironment(home, scratch.path());
    std::vector<double> firstClicks;
    std::vector<double> firstAnchors;
    for (int i = 0; i < starts; ++i) {
      const auto anchor = [&] {
        firstAnchors.push_back(startAndLinkByHand(trayEnvironment, home.home() / "tray.txt", folder, handLink));
      };
      if (i % 2 == 1) anchor();
      if (testing::nameHasOwner(ApplicationBus::busName)) throw bench::ClickFailed("the program is still running");
      firstClicks.push_back(clicker.click());
      testing::ChildProcess quit(PALVEX_PROGRAM, {"--quit"}, testing::programEnvironment(home, scratch.path()),
                                 home.home() / "quit.txt");
      if (quit.waitForExit() != 0 || !testing::waitForNameOwner(ApplicationBus::busName, false)) {
        std::fprintf(stderr, "click_to_result: the started program did not quit:\n%s\n", quit.output().c_str());
        return 1;
      }
      if (i % 2 == 0) anchor();
    }

    auto environment = testing::programEnvironment(home, scratch.path());
    environment["PALVEX_LOG_LEVEL"] = "info";  // as installed; the log goes to a file
    testing::ChildProcess program(PALVEX_PROGRAM, {"--background"}, environment, home.home() / "program.txt");
    if (!program.waitForOutput("Environment ready") || !testing::waitForNameOwner(ApplicationBus::busName, true)) {
      std::fprintf(stderr, "click_to_result: the program did not start:\n%s\n", program.output().c_str());
      return 1;
    }
    std::vector<double> clicks;
    std::vector<double> anchors;
    try {
      for (int i = 0; i < kWarmUpClicks; ++i) clicker.click(), linkByHand(folder, handLink);
      for (int i = 0; i < runs; ++i) {
        if (i % 2 == 0) {
          clicks.push_back(clicker.click());
          anchors.push_back(linkByHand(folder, handLink));
        } else {
          anchors.push_back(linkByHand(folder, handLink));
          clicks.push_back(clicker.click());
        }
      }
    } catch (const bench::ClickFailed& error) {
      std::fprintf(stderr, "click_to_result: %s:\n%s\n", error.what(), program.output().c_str());
      return 1;
    }

    std::printf("click_to_result: %d clicks on a running program after %d to warm up, %d first clicks; private bus "
                "and home\n",
                runs, kWarmUpClicks, starts);
    bool within = report("click to result, running program, median (anchor: ln -s)", percentile(clicks, 0.5),
                         kMedianBudgetMilliseconds, percentile(anchors, 0.5));
    within = report("click to result, running program, 95th percentile (anchor: ln -s)", percentile(clicks, 0.95),
                    kP95BudgetMilliseconds, percentile(anchors, 0.95)) &&
             within;
    within = report("first click, program started by the bus, median (anchor: minimal_tray start, then ln -s)",
                    percentile(firstClicks, 0.5), kFirstClickBudgetMilliseconds, percentile(firstAnchors, 0.5)) &&
             within;
    return within ? 0 : 1;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "click_to_result: %s\n", error.what());
    return 1;
  }
}
