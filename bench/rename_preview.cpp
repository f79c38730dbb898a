// Times the batch-rename preview, which the rename window reruns on every
// keystroke: 10,000 files of one real folder under the five rule kinds used
// most (replace, regular expression, case, counter, date), the taken-name
// check asking the disk as the window does. Prints the median of many runs
// beside its budget and its anchor (the figure measured when the budget was
// last reviewed) and exits 1 when the median misses the budget.
//
//   rename_preview [--runs N]

#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include "palvex/core/rename/RenameFileOperations.hpp"
#include "palvex/core/rename/RenamePreview.hpp"
#include "palvex/core/rename/RenameRules.hpp"
#include "palvex/testing/TestEnvironment.hpp"

using namespace palvex;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

namespace {

constexpr std::size_t kFileCount = 10000;
constexpr double kBudgetMilliseconds = 100;
// Measured after the fix on the shared 8-core build machine, under load.
constexpr double kAnchorMilliseconds = 93.0;

// Names a camera, a scanner and an office leave behind, in one folder.
std::string fileName(std::size_t i) {
  char name[96];
  switch (i % 3) {
    case 0:
      std::snprintf(name, sizeof name, "IMG_%05zu Beach Day.JPG", i);
      break;
    case 1:
      std::snprintf(name, sizeof name, "Scan %zu - Invoice März.pdf", i);
      break;
    default:
      std::snprintf(name, sizeof name, "Meeting Notes (draft %zu).docx", i);
      break;
  }
  return name;
}

RenameRuleList fiveRules() {
  const Date now = std::chrono::system_clock::now();
  return {
      std::make_shared<ReplaceRule>("beach", "Shore", false),
      std::make_shared<RegexRule>("(\\d+)", "n$1"),
      std::make_shared<CaseRule>(CaseStyle::lowercase),
      std::make_shared<SequenceRule>("", 1, 3),
      std::make_shared<DateRule>("yyyy-MM-dd", DatePosition::prefix, DateSource::modified, "_", now),
  };
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 21;
  for (int i = 1; i + 1 < argc; ++i)
    if (std::strcmp(argv[i], "--runs") == 0) runs = std::max(1, std::atoi(argv[i + 1]));

  try {
    // A private scratch folder, removed on every path out of main.
    const testing::TempDir folder;
    std::vector<FileURL> urls;
    RenameDateTable dates;
    urls.reserve(kFileCount);
    const Date base = std::chrono::system_clock::now() - std::chrono::hours(24 * 365);
    for (std::size_t i = 0; i < kFileCount; ++i) {
      const fs::path path = folder.path() / fileName(i);
      std::ofstream(path).put('x');
      urls.push_back(FileURL::path(path.string()));
      dates[urls.back()] = RenameFileDates{base + std::chrono::minutes(53 * i), std::nullopt};
    }
    const RenameRuleList rules = fiveRules();
    SystemRenameFileOperations disk;
    const RenameExistsCheck exists = [&disk](const FileURL& url) { return disk.exists(url); };

    auto previewOnce = [&] { return RenamePreviewEngine::preview(urls, rules, dates, exists).changedCount(); };
    std::size_t changed = 0;
    for (int i = 0; i < 2; ++i) changed = previewOnce();  // warm-up
    if (changed != kFileCount) {
      std::fprintf(stderr, "rename preview: %zu of %zu names usable; the fixture is broken\n", changed, kFileCount);
      return 1;
    }

    std::vector<double> samples;
    samples.reserve(static_cast<std::size_t>(runs));
    volatile std::size_t sink = 0;
    for (int i = 0; i < runs; ++i) {
      const auto start = Clock::now();
      sink = sink + previewOnce();
      samples.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    std::nth_element(samples.begin(), samples.begin() + samples.size() / 2, samples.end());
    const double median = samples[samples.size() / 2];
    const bool within = median < kBudgetMilliseconds;
    std::printf("rename preview: median of %d runs after warm-up\n", runs);
    std::printf("  10,000 files x 5 rules: %.1f ms (budget %.0f ms; anchor %.1f ms)%s\n", median,
                kBudgetMilliseconds, kAnchorMilliseconds, within ? "" : "  OVER BUDGET");
    return within ? 0 : 1;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "rename preview: %s\n", error.what());
    return 1;
  }
}
