// Times the start of the palvex program on a session bus of this benchmark's
// own, with a private home folder, each figure beside an anchor measured the
// same way in the same run:
// - a first start in the background ("palvex --background"): until it owns
//   "com.tomsel.palvex" and has logged "Environment ready"; anchor: the start
//   of minimal_tray (built beside this program: a Qt 6 tray program that owns
//   a bus name and shows its icon, the toolkit's floor) until it owns its
//   name and has written "ready";
// - its resident memory after 5 s of idling; anchor: minimal_tray's after
//   the same 5 s;
// - a second start with a request URL: until it has handed the URL to the
//   first and ended; anchor: "gdbus call" handing the same URL to the running
//   minimal_tray (org.freedesktop.Application.Open), to its exit.
// Each start is repeated (20 times by default, after one to warm up), ours
// and the anchor alternating which goes first, and the medians printed
// beside their budgets. Exits 1 when a start fails or a figure misses its
// budget.
//
//   app_start [--runs N]

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "BenchSupport.hpp"
#include "palvex/core/channel/RequestChannel.hpp"
#include "palvex/platform/ApplicationBus.hpp"
#include "palvex/support/UUID.hpp"
#include "palvex/testing/ChildProcess.hpp"
#include "palvex/testing/ProgramBus.hpp"
#include "palvex/testing/TestEnvironment.hpp"

using namespace palvex;
using Clock = std::chrono::steady_clock;

namespace {

constexpr double kStartBudgetMilliseconds = 300;
constexpr double kMemoryBudgetMegabytes = 80;
constexpr double kHandOffBudgetMilliseconds = 150;
constexpr const char* kAnchorBusName = "org.example.MinimalTray";
constexpr const char* kAnchorObjectPath = "/org/example/MinimalTray";

double millisecondsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// VmRSS of a process in MB.
double residentMegabytes(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with("VmRSS:")) return std::strtod(line.c_str() + 6, nullptr) / 1024.0;
  }
  throw std::runtime_error("no VmRSS for the program");
}

double median(std::vector<double> samples) {
  std::nth_element(samples.begin(), samples.begin() + samples.size() / 2, samples.end());
  return samples[samples.size() / 2];
}

bool report(const char* name, double value, const char* unit, double budget, double anchor) {
  const bool within = value < budget;
  std::printf("  %s: %.1f %s (budget %.0f %s; anchor %.1f %s)%s\n", name, value, unit, budget, unit, anchor, unit,
              within ? "" : "  OVER BUDGET");
  return within;
}

}  // namespace

int main(int argc, char** argv) {
  palvex::bench::runInOwnSession();
  int runs = 20;
  if (argc == 3 && std::strcmp(argv[1], "--runs") == 0) runs = std::max(1, std::atoi(argv[2]));
  try {
    testing::useProgramBus(PALVEX_TEST_SERVICES_DIR);
    // The program's home, container and scratch folders; removed on every path.
    const testing::ScopedHome home;
    const testing::TempDir scratch;
    const auto environment = testing::programEnvironment(home, scratch.path());
    const std::string url = IPCContracts::requestURL(UUID::random());

    std::vector<double> starts;
    std::vector<double> handOffs;
    std::vector<double> anchorStarts;
    std::vector<double> anchorHandOffs;
    double memory = 0;
    double memoryAnchor = 0;
    for (int i = 0; i <= runs; ++i) {  // run 0 warms up
      // Ours: a first start, a second that hands over the URL, then the end.
      const auto runOurs = [&] {
        const auto begin = Clock::now();
        testing::ChildProcess first(PALVEX_PROGRAM, {"--background"}, environment, home.home() / "first.txt");
        if (!first.waitForOutput("Environment ready") || !testing::waitForNameOwner(ApplicationBus::busName, true)) {
          throw std::runtime_error("the program did not start:\n" + first.output());
        }
        const double start = millisecondsSince(begin);

        const auto handOffBegin = Clock::now();
        testing::ChildProcess second(PALVEX_PROGRAM, {url}, environment, home.home() / "second.txt");
        if (second.waitForExit() != 0) throw std::runtime_error("the second start failed:\n" + second.output());
        const double handOff = millisecondsSince(handOffBegin);

        if (i == runs) {
          std::this_thread::sleep_for(std::chrono::seconds(5));
          memory = residentMegabytes(first.pid());
        }
        if (first.terminate() != 0 || !testing::waitForNameOwner(ApplicationBus::busName, false)) {
          throw std::runtime_error("the program did not end:\n" + first.output());
        }
        if (i > 0) {
          starts.push_back(start);
          handOffs.push_back(handOff);
        }
      };
      // The anchor: minimal_tray's start, gdbus handing it the URL, its end.
      const auto runAnchor = [&] {
        const auto begin = Clock::now();
        testing::ChildProcess first(MINIMAL_TRAY_PROGRAM, {kAnchorBusName}, environment, home.home() / "tray.txt");
        if (!first.waitForOutput("ready") || !testing::waitForNameOwner(kAnchorBusName, true)) {
          throw std::runtime_error("minimal_tray did not start:\n" + first.output());
        }
        const double start = millisecondsSince(begin);

        const auto handOffBegin = Clock::now();
        testing::ChildProcess second("/usr/bin/gdbus",
                                     {"call", "--session", "--dest", kAnchorBusName, "--object-path",
                                      kAnchorObjectPath, "--method", "org.freedesktop.Application.Open",
                                      "['" + url + "']", "{}"},
                                     environment, home.home() / "gdbus.txt");
        if (second.waitForExit() != 0) throw std::runtime_error("gdbus call failed:\n" + second.output());
        const double handOff = millisecondsSince(handOffBegin);

        if (i == runs) {
          std::this_thread::sleep_for(std::chrono::seconds(5));
          memoryAnchor = residentMegabytes(first.pid());
        }
        first.terminate();  // SIGTERM kills it: any status
        if (!testing::waitForNameOwner(kAnchorBusName, false)) throw std::runtime_error("minimal_tray did not end");
        if (i > 0) {
          anchorStarts.push_back(start);
          anchorHandOffs.push_back(handOff);
        }
      };
      if (i % 2 == 0) {
        runOurs();
        runAnchor();
      } else {
        runAnchor();
        runOurs();
      }
    }

    std::printf("app_start: median of %d starts after warm-up, private bus and home\n", runs);
    bool within = report("first start in the background, to bus name and environment ready (anchor: minimal_tray)",
                         median(starts), "ms", kStartBudgetMilliseconds, median(anchorStarts));
    within = report("resident memory after 5 s idle (anchor: minimal_tray idling as long)", memory, "MB",
                    kMemoryBudgetMegabytes, memoryAnchor) &&
             within;
    within = report("second start handing over a request URL, to its exit (anchor: gdbus call to minimal_tray)",
                    median(handOffs), "ms", kHandOffBudgetMilliseconds, median(anchorHandOffs)) &&
             within;
    return within ? 0 : 1;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "app_start: %s\n", error.what());
    return 1;
  }
}
