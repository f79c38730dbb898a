// Times the checksum action against the system's own tool: SHA-256 of a
// 1 GiB file of random bytes, once through the hash executor (as a request,
// 1 MiB blocks, progress and clipboard included) and once through
// "openssl dgst -sha256", alternately in the same run, on the same file,
// which stays in the page cache. The figure is the executor's throughput
// divided by openssl's (medians of several rounds after a warm-up round); it
// is printed beside its budget and its anchor, openssl's throughput in the
// same run. Each round also checks that both digests agree.
// The file is written into the build folder (beside this program) and
// removed on every path out of main. Exits 1 when the ratio misses its
// budget or anything fails.
//
//   hash [--runs N]

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "BenchSupport.hpp"
#include "palvex/executors/files/HashExecutor.hpp"
#include "palvex/support/ProcessRunner.hpp"
#include "palvex/testing/ExecutorDoubles.hpp"

using namespace palvex;
using namespace palvex::bench;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

namespace {

constexpr std::size_t kFileSize = std::size_t(1) << 30;
constexpr double kBudgetRatio = 0.9;

// The digest through the executor, as a request, and the seconds it took.
std::pair<std::string, double> throughExecutor(const fs::path& path) {
  testing::TestContext doubles;
  const ExecutionContext context = doubles.context();
  ActionRequest request;
  request.id = UUID::random();
  request.actionID = "file.hash";
  request.context = PalvexContext::files({FileURL::path(path.string())}, FileKind::generic, SelectionMode::single);
  request.parameter = InvocationParameter::option("sha256");
  const HashExecutor executor("file.hash");
  const auto start = Clock::now();
  const ActionOutcome outcome = executor.execute(request, context, {});
  const double elapsed = seconds(Clock::now() - start);
  if (!outcome.result.failures.empty()) throw std::runtime_error("executor: " + outcome.result.failures[0].reason);
  return {doubles.pasteboard->texts().at(0), elapsed};
}

// The digest through "openssl dgst -sha256" and the seconds the run took.
std::pair<std::string, double> throughOpenssl(const fs::path& path) {
  ProcessRunner::Options options;
  options.executable = FileURL::path("/usr/bin/openssl");
  options.arguments = {"dgst", "-sha256", "-r", path.string()};
  options.workingDirectory = FileURL::path(path.parent_path().string(), true);
  const auto start = Clock::now();
  const ProcessRunner::Output output = ProcessRunner::run(options);
  const double elapsed = seconds(Clock::now() - start);
  if (!output.isSuccess()) throw std::runtime_error("openssl: " + output.standardError);
  return {output.standardOutput.substr(0, output.standardOutput.find(' ')), elapsed};
}

}  // namespace

int main(int argc, char** argv) {
  palvex::bench::runInOwnSession();
  int runs = 5;
  for (int i = 1; i + 1 < argc; ++i)
    if (std::strcmp(argv[i], "--runs") == 0) runs = std::max(1, std::atoi(argv[i + 1]));

  try {
    const fs::path buildFolder = fs::read_symlink("/proc/self/exe").parent_path();
    const BenchFile file(buildFolder / ("hash-bench-" + std::to_string(::getpid()) + ".bin"));
    // Pseudo-random bytes, so that neither the file system nor the reads can
    // take a shortcut over holes or zeros.
    writeRandom(file.path(), kFileSize, 0600);

    std::vector<double> executorSeconds;
    std::vector<double> opensslSeconds;
    for (int i = 0; i <= runs; ++i) {  // round 0 warms up
      // Alternate which goes first, so neither always meets a cooler cache.
      std::pair<std::string, double> ours;
      std::pair<std::string, double> theirs;
      if (i % 2 == 0) {
        ours = throughExecutor(file.path());
        theirs = throughOpenssl(file.path());
      } else {
        theirs = throughOpenssl(file.path());
        ours = throughExecutor(file.path());
      }
      if (ours.first != theirs.first || ours.first.size() != 64) {
        std::fprintf(stderr, "hash: digests differ: %s (executor) and %s (openssl)\n", ours.first.c_str(),
                     theirs.first.c_str());
        return 1;
      }
      if (i == 0) continue;
      executorSeconds.push_back(ours.second);
      opensslSeconds.push_back(theirs.second);
    }

    const double gib = static_cast<double>(kFileSize) / (1 << 30);
    const double executorRate = gib / upperMedian(executorSeconds);
    const double opensslRate = gib / upperMedian(opensslSeconds);
    const double ratio = executorRate / opensslRate;
    const bool within = ratio >= kBudgetRatio;
    std::printf("hash: SHA-256 of 1 GiB of random bytes, median of %d rounds after warm-up; digests agree\n", runs);
    std::printf("  hash executor: %.2f GiB/s, %.2fx openssl (budget %.2fx at least; anchor openssl dgst -sha256 "
                "%.2f GiB/s)%s\n",
                executorRate, ratio, kBudgetRatio, opensslRate, within ? "" : "  OVER BUDGET");
    return within ? 0 : 1;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "hash: %s\n", error.what());
    return 1;
  }
}
