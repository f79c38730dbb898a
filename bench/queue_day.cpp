// A day of requests back to back: the built module, loaded here through the
// extension harness, sends "folder.createSymlink" on a real folder to the
// built palvex program running in the background on a private session bus,
// 10,000 times by default, as a busy day of clicks would. Results and claimed
// requests stay where the program puts them (nothing here removes them), so
// the queue grows as it does over a day. The clock runs from the activation of
// the menu entry until the result file appears (an inotify watch on
// "results"). Prints the median click→result of the first and of the last 200
// clicks beside the budget (the last no more than 20 % above the first, and
// both within the 50 ms of a click) and exits 1 when one misses it. The
// anchor, measured in the same run, is the command a user would type for the
// same link, "ln -s" (from its spawn to its exit), run after each of those
// first and last 200 clicks; its own last against first is the growth's.
//
//   queue_day [--requests N]

#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "BenchSupport.hpp"
#include "ModuleHarness.hpp"
#include "palvex/core/l10n/L10n.hpp"
#include "palvex/core/menu/MenuConfiguration.hpp"
#include "palvex/platform/ApplicationBus.hpp"
#include "palvex/support/AppGroup.hpp"
#include "palvex/support/FileSystem.hpp"
#include "palvex/support/Json.hpp"
#include "palvex/testing/ChildProcess.hpp"
#include "palvex/testing/ProgramBus.hpp"
#include "palvex/testing/TestEnvironment.hpp"

using namespace palvex;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

namespace {

constexpr double kClickBudgetMilliseconds = 50;
constexpr double kGrowthBudget = 1.20;  // the last clicks against the first
constexpr std::size_t kWindow = 200;
constexpr auto kLimit = std::chrono::seconds(30);

class ClickFailed : public std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Files moved into "results" as they appear (the writer renames them in).
class ResultWatch {
 public:
  explicit ResultWatch(const fs::path& results) {
    createDirectories(results, 0700);
    fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd_ < 0 || ::inotify_add_watch(fd_, results.c_str(), IN_MOVED_TO | IN_CLOSE_WRITE) < 0) {
      throw std::runtime_error("cannot watch the results folder");
    }
  }
  ~ResultWatch() { ::close(fd_); }
  ResultWatch(const ResultWatch&) = delete;
  ResultWatch& operator=(const ResultWatch&) = delete;

  // True when a result file has appeared since the last call.
  bool arrived() {
    alignas(inotify_event) char buffer[4096];
    bool found = false;
    while (true) {
      const ssize_t n = ::read(fd_, buffer, sizeof buffer);
      if (n <= 0) return found;
      for (ssize_t at = 0; at < n;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        if (event->len > 0 && std::string_view(event->name).ends_with(".json")) found = true;
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
  }

 private:
  int fd_ = -1;
};

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

int optionValue(int argc, char** argv, const char* option, int fallback) {
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], option) == 0) return std::max(1, std::atoi(argv[i + 1]));
  }
  return fallback;
}

}  // namespace

int main(int argc, char** argv) {
  palvex::bench::runInOwnSession();
  const auto requests = static_cast<std::size_t>(optionValue(argc, argv, "--requests", 10000));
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
    MenuConfiguration menus = DefaultMenuConfiguration::make();
    menus.setEnabled(true, ActionID("folder.createSymlink"), MenuScene::folder());
    createDirectories(container / "config", 0700);
    writeFileAtomically(container / "config" / "menu-configuration.json", dumpPretty(Json(menus)));
    const fs::path folder = home.home() / "Projects";
    fs::create_directory(folder);
    const fs::path link = folder.parent_path() / (folder.filename().string() + " " + L10n::string("symlink.suffix"));

    auto environment = testing::programEnvironment(home, scratch.path());
    environment["PALVEX_LOG_LEVEL"] = "info";  // as installed: it logs "Environment ready" at info
    testing::ChildProcess program(PALVEX_PROGRAM, {"--background"}, environment, home.home() / "program.txt");
    if (!program.waitForOutput("Environment ready") || !testing::waitForNameOwner(ApplicationBus::busName, true)) {
      std::fprintf(stderr, "queue_day: the program did not start:\n%s\n", program.output().c_str());
      return 1;
    }

    extension_testing::Provider provider;
    ResultWatch watch(container / "results");
    std::vector<double> clicks;
    clicks.reserve(requests);
    const fs::path handLink = home.home() / "Projects by hand";
    std::vector<double> firstAnchors;
    std::vector<double> lastAnchors;
    try {
      for (std::size_t i = 0; i < requests; ++i) {
        const auto menu = provider.fileItems({extension_testing::FakeFile::folder(folder.string())});
        const auto* entry = menu.findOrNull("Palvex::folder.createSymlink");
        if (entry == nullptr) throw ClickFailed("the folder's menu has no symbolic-link entry");
        const auto begin = Clock::now();
        entry->activate();
        if (!extension_testing::iterateUntil([&] { return watch.arrived(); }, kLimit)) {
          throw ClickFailed("no result was stored for request " + std::to_string(i + 1));
        }
        clicks.push_back(std::chrono::duration<double, std::milli>(Clock::now() - begin).count());
        std::error_code ignored;
        fs::remove(link, ignored);
        if (i < kWindow || i >= requests - kWindow) {
          const bench::ChildRun byHand = bench::runToEnd("/bin/ln", {"-s", folder.string(), handLink.string()});
          if (!fs::is_symlink(handLink)) throw ClickFailed("ln -s made no link");
          fs::remove(handLink);
          (i < kWindow ? firstAnchors : lastAnchors).push_back(byHand.seconds * 1000);
        }
      }
    } catch (const ClickFailed& error) {
      std::fprintf(stderr, "queue_day: %s:\n%s\n", error.what(), program.output().c_str());
      return 1;
    }

    const double first = median(std::vector<double>(clicks.begin(), clicks.begin() + kWindow));
    const double last = median(std::vector<double>(clicks.end() - kWindow, clicks.end()));
    const double growth = last / first;
    std::printf("queue_day: %zu requests back to back to a running program, results and claims kept; medians of "
                "the first and last %zu\n",
                requests, kWindow);
    bool within = first < kClickBudgetMilliseconds;
    const double firstAnchor = median(firstAnchors);
    const double lastAnchor = median(lastAnchors);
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
