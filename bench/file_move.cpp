// Moves across drives through the move-to executor, as the Move To action
// runs them: a folder of 5,000 small files and a 1 GiB file, from the home
// drive to an ext4 drive of its own (an image on a loop device). The anchor,
// measured in the same run on the same items, is `mv` followed by
// `sync -f` of the destination: a move is done only once the destination
// drive has the items on its disk, which is what the program waits for
// before it removes a source. The two sides take turns at going first.
// Prints each figure (median of the runs) beside its budget and its anchor
// and exits 1 when one misses its budget. Needs root (the loop device).
//
//   file_move [--runs N]

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "BenchSupport.hpp"
#include "palvex/executors/transfer/TransferExecutor.hpp"
#include "palvex/testing/ExecutorDoubles.hpp"
#include "palvex/testing/ScratchDrive.hpp"
#include "palvex/testing/TestEnvironment.hpp"

using namespace palvex;
using namespace palvex::bench;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

namespace {

constexpr int kSmallFiles = 5000;
constexpr std::size_t kSmallSize = 6 * 1024;
constexpr std::size_t kLargeSize = std::size_t(1) << 30;

// A folder of small files whose bytes differ from file to file.
void makeSmallFiles(const fs::path& folder) {
  fs::create_directories(folder);
  std::string bytes(kSmallSize, '\0');
  for (int i = 0; i < kSmallFiles; ++i) {
    for (std::size_t at = 0; at < bytes.size(); ++at) bytes[at] = static_cast<char>((at * 31 + i * 7) >> 3);
    std::ofstream(folder / ("Photo " + std::to_string(i) + ".jpg"), std::ios::binary) << bytes;
  }
}

void makeItem(const fs::path& item, bool folder) {
  if (folder) {
    makeSmallFiles(item);
  } else {
    writeRandom(item, kLargeSize, 0644);
  }
  // What the making wrote is on the disk before either side is timed.
  ::sync();
}

// The item is at its destination whole and no longer at its source.
void check(const fs::path& source, const fs::path& moved, bool folder) {
  if (fs::exists(source)) throw std::runtime_error("the source is still there: " + source.string());
  if (folder) {
    std::size_t count = 0;
    for (const auto& entry : fs::directory_iterator(moved)) count += entry.file_size() == kSmallSize ? 1 : 0;
    if (count != kSmallFiles) throw std::runtime_error("the moved folder is not whole");
  } else if (fs::file_size(moved) != kLargeSize) {
    throw std::runtime_error("the moved file is not whole");
  }
}

void clear(const fs::path& item) {
  fs::remove_all(item);
  ::sync();
}

double anchorRun(const fs::path& item, const fs::path& destination) {
  const ChildRun run = runToEnd("/bin/sh", {"-c", "mv -- \"$0\" \"$1\" && sync -f \"$1\"", item.string(),
                                            destination.string()});
  return run.seconds;
}

double executorRun(const fs::path& item, const fs::path& destination, bool folder) {
  testing::TestContext doubles;
  const UUID location = UUID::random();
  doubles.locations[location] = FileURL::path(destination.string(), true);
  ActionRequest request;
  request.id = UUID::random();
  request.actionID = "file.moveTo";
  request.context = PalvexContext::files({FileURL::path(item.string(), folder)}, FileKind::generic,
                                         SelectionMode::single);
  request.parameter = InvocationParameter::location(location);
  const TransferExecutor executor("file.moveTo", FileOperations::Kind::move);
  const auto start = Clock::now();
  const ActionOutcome outcome = executor.execute(request, doubles.context(), {});
  const double taken = seconds(Clock::now() - start);
  if (!outcome.result.failures.empty()) throw std::runtime_error("executor: " + outcome.result.failures[0].reason);
  return taken;
}

}  // namespace

int main(int argc, char** argv) {
  palvex::bench::runInOwnSession();
  try {
    const int runs = optionValue(argc, argv, "--runs", 3);
    const testing::ScopedHome home;  // the source drive, the container and its records
    testing::ScratchDrive drive("3g", testing::ScratchDrive::Kind::ext4);
    if (!drive.mounted()) throw std::runtime_error(drive.reason());
    const fs::path destination = drive / "Destination";
    fs::create_directories(destination);
    // The drive's image is a sparse file: blocks it writes for the first time
    // cost the home drive an allocation too. Written once through before any
    // run, every run writes over blocks the image has.
    writeRandom(drive / "warm-up", std::size_t(5) << 29, 0600);
    clear(drive / "warm-up");

    bool within = true;
    struct Case {
      const char* label;
      const char* name;
      bool folder;
      double times;  // the budget, as a multiple of the anchor
    };
    for (const Case& c : {Case{"folder of 5,000 small files", "Photos", true, 2.0},
                          Case{"1 GiB file", "video.mkv", false, 1.3}}) {
      const fs::path item = home.home() / c.name;
      const fs::path moved = destination / c.name;
      std::vector<double> anchor, program;
      for (int run = 0; run < runs; ++run) {
        // Either side first in turn, so that neither always meets the drive
        // as the other left it.
        for (const bool anchorSide : {run % 2 == 0, run % 2 != 0}) {
          makeItem(item, c.folder);
          if (anchorSide) {
            anchor.push_back(anchorRun(item, destination));
          } else {
            program.push_back(executorRun(item, destination, c.folder));
          }
          check(item, moved, c.folder);
          clear(moved);
        }
      }
      const double floor = median(anchor);
      const double figure = median(program);
      const double budget = c.times * floor;
      const bool ok = figure <= budget;
      within &= ok;
      std::printf("move across drives, %s: %.2f s (budget %.2f s, %.1fx anchor; anchor %.2f s, mv && sync -f)%s\n",
                  c.label, figure, budget, c.times, floor, ok ? "" : "  OVER BUDGET");
    }
    return within ? 0 : 1;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "file_move: %s\n", error.what());
    return 2;
  }
}
