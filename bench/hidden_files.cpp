// Times Hide All and Show All Hidden on a folder of 2,000 and of 20,000 empty
// files, made at the start in a temporary home, through the
// hidden-files executor as a request runs it (confirmation answered yes).
// The anchor, measured in the same run, is the least any such run must do:
// list the folder and write the same ".hidden" once.
// Prints each figure (median of 3 runs) beside its budget and its anchor and
// exits 1 when one misses its budget.
//
//   hidden_files

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "BenchSupport.hpp"
#include "palvex/pipeline/HiddenFilesExecutor.hpp"
#include "palvex/support/AppGroup.hpp"
#include "palvex/testing/TestEnvironment.hpp"

using namespace palvex;
using namespace palvex::bench;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

namespace {

constexpr int kRuns = 3;

// Answers every confirmation yes.
class Agreeing final : public HostPanels {
 public:
  bool confirm(const std::string&, const std::string&, const std::string&, bool, std::stop_token) override {
    return true;
  }
};

// The floor: list the folder and write every name to ".hidden" once.
double anchorRun(const fs::path& folder) {
  const auto start = Clock::now();
  std::string names;
  for (const auto& entry : fs::directory_iterator(folder)) names += entry.path().filename().string() + "\n";
  const fs::path list = folder / ".hidden-anchor";
  {
    std::ofstream out(list, std::ios::binary | std::ios::trunc);
    out << names;
    out.flush();
  }
  const double taken = milliseconds(Clock::now() - start);
  fs::remove(list);
  return taken;
}

double executorRun(const HiddenFilesExecutor& executor, const fs::path& folder) {
  ExecutionContext context;
  context.panels = std::make_shared<Agreeing>();
  ActionRequest request;
  request.id = UUID::random();
  request.context = PalvexContext::finderBackground(FileURL::path(folder.string(), true));
  const auto start = Clock::now();
  const ActionOutcome outcome = executor.execute(request, context, {});
  const double taken = milliseconds(Clock::now() - start);
  if (!outcome.result.failures.empty()) throw std::runtime_error("an item failed");
  return taken;
}

}  // namespace

int main() {
  palvex::bench::runInOwnSession();
  try {
    const testing::ScopedHome home;  // the folders, the container and its records
    auto store = std::make_shared<HiddenFileRecordStore>(AppGroup::containerURL());
    const HiddenFilesExecutor hide(ActionID("background.hideAll"), HiddenFilesExecutor::Mode::hide, store);
    const HiddenFilesExecutor show(ActionID("background.unhideAll"), HiddenFilesExecutor::Mode::unhide, store);

    bool within = true;
    struct Case {
      std::size_t items;
      double budget;  // milliseconds, for each of hide and show
    };
    for (const Case& size : {Case{2000, 500}, Case{20000, 3000}}) {
      const fs::path folder = home.home() / ("items-" + std::to_string(size.items));
      fs::create_directories(folder);
      for (std::size_t i = 0; i < size.items; ++i) {
        std::ofstream(folder / ("Document " + std::to_string(i) + ".txt"));
      }
      std::vector<double> hidden, shown, anchor;
      for (int run = 0; run < kRuns; ++run) {
        anchor.push_back(anchorRun(folder));
        hidden.push_back(executorRun(hide, folder));
        shown.push_back(executorRun(show, folder));
      }
      const double floor = median(anchor);
      for (const auto& [label, values] : {std::pair{"hide all", &hidden}, std::pair{"show all hidden", &shown}}) {
        const double figure = median(*values);
        const bool ok = figure < size.budget;
        within &= ok;
        std::printf("%s, %zu items: %.1f ms (budget %.0f ms; anchor %.1f ms, list and one write)%s\n", label,
                    size.items, figure, size.budget, floor, ok ? "" : "  OVER BUDGET");
      }
    }
    return within ? 0 : 1;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "hidden_files: %s\n", error.what());
    return 2;
  }
}
