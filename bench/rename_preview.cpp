// Times the batch rename: the preview, which the rename window reruns on every
// keystroke, over 10,000 files of one real folder under the five rule kinds
// used most (replace, regular expression, case, counter, date), the taken-name
// check asking the disk as the window does; and the apply, a transaction with
// its journal as the batch-rename action runs it, over 10,000 and 100,000
// files of one folder, beside mmv renaming the same files by a pattern in the
// same run (the two take turns, each renaming the files the other named,
// alternating which goes first; medians of the rounds). The preview's anchor,
// measured in the same run, is its share on the disk done by hand: one lstat
// per name, of a name that does not exist, as most new names do not. Prints
// each figure beside its budget and its anchor and exits 1 when one misses
// its budget.
//
//   rename_preview [--runs N] [--rounds N]

#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "BenchSupport.hpp"
#include "palvex/core/rename/RenameFileOperations.hpp"
#include "palvex/core/rename/RenameJournal.hpp"
#include "palvex/core/rename/RenameTransaction.hpp"
#include "palvex/core/rename/RenamePreview.hpp"
#include "palvex/core/rename/RenameRules.hpp"
#include "palvex/testing/TestEnvironment.hpp"

using namespace palvex;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

namespace {

constexpr std::size_t kFileCount = 10000;
constexpr double kBudgetMilliseconds = 60;
// The apply against mmv over the same files, and 100,000 files outright.
constexpr double kApplyBudgetRatio = 1.2;
constexpr double kApplyBudgetSeconds = 4.0;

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

// Runs mmv in `folder`, renaming every "*<from>" to "*<to>"; its seconds.
double runMmv(const fs::path& folder, const std::string& from, const std::string& to) {
  const auto start = Clock::now();
  const pid_t child = ::fork();
  if (child == 0) {
    if (::chdir(folder.c_str()) != 0) ::_exit(127);
    const std::string pattern = "*" + from;
    const std::string target = "#1" + to;
    ::execlp("mmv", "mmv", "-r", pattern.c_str(), target.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int status = 0;
  while (::waitpid(child, &status, 0) < 0) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error("mmv failed");
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Renames every "<stem><from>" of the folder to "<stem><to>" as the batch
// rename does: one transaction of all the steps, with its journal; its seconds.
double runTransaction(const fs::path& folder, std::size_t count, const std::string& from, const std::string& to,
                      const RenameJournal& journal) {
  std::vector<RenameTransaction::Step> steps;
  steps.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    char stem[32];
    std::snprintf(stem, sizeof stem, "file-%06zu", i);
    steps.push_back({FileURL::path((folder / (stem + from)).string()), FileURL::path((folder / (stem + to)).string())});
  }
  const RenameTransaction transaction(std::move(steps));
  const auto start = Clock::now();
  const auto outcome = transaction.execute(defaultRenameFileOperations(), journal);
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  if (!outcome.isSuccess()) throw std::runtime_error("the transaction failed: " + outcome.failure->message);
  return seconds;
}

double medianOf(std::vector<double> values) {
  std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
  return values[values.size() / 2];
}

// The apply at one size: its median against mmv's over the rounds.
bool applyFigures(std::size_t count, int rounds, bool absoluteBudget) {
  const testing::TempDir folder;
  const testing::TempDir container;
  const RenameJournal journal = RenameJournal::inContainer(FileURL::path(container.path().string(), true));
  for (std::size_t i = 0; i < count; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "file-%06zu.txt", i);
    std::ofstream(folder.path() / name).put('x');
  }
  std::vector<double> ours;
  std::vector<double> anchor;
  // The files end every round with the names they started it with.
  for (int round = 0; round < rounds; ++round) {
    if (round % 2 == 0) {
      ours.push_back(runTransaction(folder.path(), count, ".txt", ".dat", journal));
      anchor.push_back(runMmv(folder.path(), ".dat", ".txt"));
    } else {
      anchor.push_back(runMmv(folder.path(), ".txt", ".dat"));
      ours.push_back(runTransaction(folder.path(), count, ".dat", ".txt", journal));
    }
  }
  const double median = medianOf(ours);
  const double mmv = medianOf(anchor);
  const double ratio = median / mmv;
  bool within = ratio <= kApplyBudgetRatio;
  std::printf("  apply, %zu files: %.0f ms, %.2fx mmv (budget %.1fx; anchor mmv %.0f ms)%s\n", count, median * 1000,
              ratio, kApplyBudgetRatio, mmv * 1000, within ? "" : "  OVER BUDGET");
  if (absoluteBudget) {
    const bool fast = median < kApplyBudgetSeconds;
    std::printf("  apply, %zu files: %.2f s (budget %.1f s; anchor mmv %.2f s)%s\n", count, median,
                kApplyBudgetSeconds, mmv, fast ? "" : "  OVER BUDGET");
    within = within && fast;
  }
  return within;
}

}  // namespace

int main(int argc, char** argv) {
  palvex::bench::runInOwnSession();
  int runs = 21;
  int rounds = 5;
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "--runs") == 0) runs = std::max(1, std::atoi(argv[i + 1]));
    if (std::strcmp(argv[i], "--rounds") == 0) rounds = std::max(1, std::atoi(argv[i + 1]));
  }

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

    // The anchor: one lstat per name, of a name that does not exist.
    std::vector<std::string> missing;
    missing.reserve(urls.size());
    for (const FileURL& url : urls) missing.push_back(url.path() + "~");
    auto lstatOnce = [&] {
      std::size_t found = 0;
      struct stat info {};
      for (const std::string& path : missing) found += ::lstat(path.c_str(), &info) == 0 ? 1 : 0;
      return found;
    };

    std::vector<double> samples;
    std::vector<double> floors;
    samples.reserve(static_cast<std::size_t>(runs));
    volatile std::size_t sink = 0;
    const auto time = [&sink](const auto& work) {
      const auto start = Clock::now();
      sink = sink + work();
      return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    };
    for (int i = 0; i < runs; ++i) {
      if (i % 2 == 0) {
        samples.push_back(time(previewOnce));
        floors.push_back(time(lstatOnce));
      } else {
        floors.push_back(time(lstatOnce));
        samples.push_back(time(previewOnce));
      }
    }
    const double median = medianOf(samples);
    const bool within = median < kBudgetMilliseconds;
    std::printf("rename preview: median of %d runs after warm-up\n", runs);
    std::printf("  10,000 files x 5 rules: %.1f ms (budget %.0f ms; anchor %.1f ms, one lstat per name)%s\n", median,
                kBudgetMilliseconds, medianOf(floors), within ? "" : "  OVER BUDGET");
    std::printf("rename apply: medians of %d rounds, mmv in turn over the same files\n", rounds);
    const bool applyWithin = applyFigures(10000, rounds, false);
    const bool largeWithin = applyFigures(100000, rounds, true);
    return within && applyWithin && largeWithin ? 0 : 1;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "rename preview: %s\n", error.what());
    return 1;
  }
}
