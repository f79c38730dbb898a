// Times the checksum action against the system's own tool: SHA-256 of a
// 1 GiB file of random bytes, once through the hash executor (as a request,
// 1 MiB blocks, progress and clipboard included) and once through
// "openssl dgst -sha256", alternately in the same run, on the same file,
// which stays in the page cache. The figure is the executor's throughput
// divided by openssl's (medians of several rounds after a warm-up round); it
// is printed beside its budget and its anchor, openssl's throughput in the
// same run. Each round also checks that both digests agree.
//
// Then many small files: 10,000 files of 1 to 4 KiB through the executor as
// one request, beside "sha256sum" over the same files, alternately in the
// same run; the figure is the executor's time divided by sha256sum's, beside
// its budget and sha256sum's time. The executor runs as the program runs it:
// on a thread of its own for the request, with the allocator's thresholds
// pinned as the program pins them at its start (a block made and freed per
// file is then given back and faulted in again for every file).
//
// The same request once more as the running program serves it: through the
// operation coordinator on a worker thread, while this thread runs the main
// loop, which takes the progress reports and sets the clipboard (the
// program's clipboard is set on the main thread, after whatever was posted
// there before it). That figure is the time from the submit until the
// clipboard holds the digests, over sha256sum's, with the count of
// closures posted to the main thread beside it.
//
// The files are written into the build folder (beside this program) and
// removed on every path out of main. Exits 1 when a ratio misses its budget
// or anything fails.
//
//   hash [--runs N]

#include <glib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "BenchSupport.hpp"
#include "palvex/executors/files/HashExecutor.hpp"
#include "palvex/pipeline/OperationCoordinator.hpp"
#include "palvex/platform/HeapRelease.hpp"
#include "palvex/platform/MainContext.hpp"
#include "palvex/support/ProcessRunner.hpp"
#include "palvex/testing/ExecutorDoubles.hpp"

using namespace palvex;
using namespace palvex::bench;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

namespace {

constexpr std::size_t kFileSize = std::size_t(1) << 30;
constexpr double kBudgetRatio = 0.9;
constexpr int kSmallFileCount = 10'000;
// The executor's time over sha256sum's for the small files, at most.
constexpr double kSmallBudgetRatio = 1.5;

// Writes `count` files of 1 to 4 KiB (sizes and bytes from a xorshift stream,
// the same on every run) into `folder` and returns their names.
std::vector<std::string> writeSmallFiles(const fs::path& folder, int count) {
  std::vector<std::string> names;
  std::uint64_t state = 0x2545f4914f6cdd1dull;
  const auto next = [&state] {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  };
  std::string bytes;
  for (int i = 0; i < count; ++i) {
    const std::size_t size = 1024 + next() % (3 * 1024 + 1);
    bytes.resize(size);
    for (char& byte : bytes) byte = static_cast<char>(next() >> 56);
    names.push_back("small-" + std::to_string(i) + ".bin");
    FILE* file = std::fopen((folder / names.back()).c_str(), "wbx");
    if (!file) throw std::runtime_error("cannot create " + (folder / names.back()).string());
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    if (std::fclose(file) != 0 || !written) throw std::runtime_error("cannot write " + names.back());
  }
  return names;
}

// Name -> digest from lines of the form "<name>: <digest>" (the executor's)
// or "<digest>  <name>" (sha256sum's).
std::map<std::string, std::string> digestsByName(const std::string& text, bool digestFirst) {
  std::map<std::string, std::string> digests;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    start = end + 1;
    if (digestFirst) {
      const std::size_t gap = line.find("  ");
      if (gap != std::string::npos) digests[line.substr(gap + 2)] = line.substr(0, gap);
    } else {
      const std::size_t colon = line.rfind(": ");
      if (colon != std::string::npos) digests[line.substr(0, colon)] = line.substr(colon + 2);
    }
  }
  return digests;
}

// The request to hash the small files with SHA-256.
ActionRequest smallFilesRequest(const fs::path& folder, const std::vector<std::string>& names) {
  ActionRequest request;
  request.id = UUID::random();
  request.actionID = "file.hash";
  std::vector<FileURL> urls;
  for (const std::string& name : names) urls.push_back(FileURL::path((folder / name).string()));
  request.context = PalvexContext::files(std::move(urls), FileKind::generic, SelectionMode::multiple);
  request.parameter = InvocationParameter::option("sha256");
  return request;
}

// The small files through the executor as one request on a thread of its own,
// as the program runs a request: the digests by name and the seconds.
std::pair<std::map<std::string, std::string>, double> smallThroughExecutor(const fs::path& folder,
                                                                           const std::vector<std::string>& names) {
  testing::TestContext doubles;
  const ExecutionContext context = doubles.context();
  ActionRequest request = smallFilesRequest(folder, names);
  const HashExecutor executor("file.hash");
  ActionOutcome outcome;
  double elapsed = 0;
  std::exception_ptr failure;
  std::jthread([&] {
    try {
      const auto start = Clock::now();
      outcome = executor.execute(request, context, {});
      elapsed = seconds(Clock::now() - start);
    } catch (...) {
      failure = std::current_exception();
    }
  }).join();
  if (failure) std::rethrow_exception(failure);
  if (!outcome.result.failures.empty()) throw std::runtime_error("executor: " + outcome.result.failures[0].reason);
  return {digestsByName(doubles.pasteboard->texts().at(0), false), elapsed};
}

// Counts the reports that reach the main thread; does nothing more for them.
class CountingProgress final : public OperationProgressReporting {
 public:
  void operationStarted(const UUID&, const ActionID&, std::int64_t, const std::string&) override { ++calls; }
  void operationWaiting(const UUID&, bool) override { ++calls; }
  void operationProgressed(const UUID&, std::int64_t, std::int64_t) override { ++calls; }
  void operationItemProgressed(const UUID&, double) override { ++calls; }
  void operationFinished(const UUID&) override { ++calls; }
  int calls = 0;  // main thread only
};

// The clipboard as the program has it: the text is set on the main thread,
// where `onSet` then runs.
class MainThreadPasteboard final : public PasteboardWriting {
 public:
  void write(const std::string& text) override {
    postToMainContext([this, text] {
      text_ = text;
      if (onSet) onSet();
    });
  }
  const std::string& text() const { return text_; }
  std::function<void()> onSet;

 private:
  std::string text_;
};

struct CoordinatedRun {
  std::map<std::string, std::string> digests;
  double seconds = 0;
  int posted = 0;  // closures handed to the main thread, timed ones included
};

// The small files as one request through the coordinator, with this thread
// running the main loop until the clipboard holds the digests.
CoordinatedRun smallThroughCoordinator(const fs::path& folder, const std::vector<std::string>& names) {
  testing::TestContext doubles;
  auto pasteboard = std::make_shared<MainThreadPasteboard>();
  auto progress = std::make_shared<CountingProgress>();
  std::atomic<int> posted{0};
  OperationCoordinator::Options options;
  options.progress = progress;
  options.postToMain = [&posted](std::function<void()> work) {
    ++posted;
    postToMainContext(std::move(work));
  };
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  // The request may still ask the main thread after the clipboard (its result
  // panel): the loop runs until the request has ended.
  options.requestEnded = [loop] { postToMainContext([loop] { g_main_loop_quit(loop); }); };
  options.postToMainAfter = [&posted](std::chrono::milliseconds delay, std::function<void()> work) {
    ++posted;
    postToMainContextAfter(delay, std::move(work));
  };
  OperationCoordinator coordinator(
      ExecutorRegistry({std::make_shared<HashExecutor>("file.hash")}),
      [&] {
        ExecutionContext context = doubles.context();
        context.pasteboard = pasteboard;
        return context;
      },
      [](const ActionFeedback&) {}, std::move(options));
  ActionRequest request = smallFilesRequest(folder, names);

  CoordinatedRun run;
  const auto start = Clock::now();
  pasteboard->onSet = [&] { run.seconds = seconds(Clock::now() - start); };
  const std::shared_future<ActionResult> result = coordinator.submit(std::move(request));
  g_main_loop_run(loop);
  g_main_loop_unref(loop);
  const ActionResult& done = result.get();
  if (!done.failures.empty()) throw std::runtime_error("coordinator: " + done.failures[0].reason);
  // What the request left on the main thread (its end) runs before the next.
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
  run.digests = digestsByName(pasteboard->text(), false);
  run.posted = posted;
  return run;
}

// The small files through one "sha256sum" run: the digests by name and the
// seconds.
std::pair<std::map<std::string, std::string>, double> smallThroughSha256sum(const fs::path& folder,
                                                                            const std::vector<std::string>& names) {
  ProcessRunner::Options options;
  options.executable = FileURL::path("/usr/bin/sha256sum");
  options.arguments = names;
  options.workingDirectory = FileURL::path(folder.string(), true);
  options.outputLimit = std::size_t(16) << 20;
  const auto start = Clock::now();
  const ProcessRunner::Output output = ProcessRunner::run(options);
  const double elapsed = seconds(Clock::now() - start);
  if (!output.isSuccess()) throw std::runtime_error("sha256sum: " + output.standardError);
  return {digestsByName(output.standardOutput, true), elapsed};
}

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
  // As the program does at its start, before any thread exists.
  if (!HeapRelease::fixThresholds()) {
    std::fprintf(stderr, "hash: the allocator refused its thresholds\n");
    return 1;
  }
  int runs = 5;
  for (int i = 1; i + 1 < argc; ++i)
    if (std::strcmp(argv[i], "--runs") == 0) runs = std::max(1, std::atoi(argv[i + 1]));

  try {
    const fs::path buildFolder = fs::read_symlink("/proc/self/exe").parent_path();
    const BenchFile file(buildFolder / ("hash-bench-" + std::to_string(::getpid()) + ".bin"));
    // Pseudo-random bytes, so that neither the file system nor the reads can
    // take a shortcut over holes or zeros.
    writeRandom(file.path(), kFileSize, 0600);

    const BenchFolder smallFolder(buildFolder / ("hash-bench-" + std::to_string(::getpid()) + "-small"));
    const std::vector<std::string> smallNames = writeSmallFiles(smallFolder.path(), kSmallFileCount);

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

    std::vector<double> smallExecutorSeconds;
    std::vector<double> smallSha256sumSeconds;
    std::vector<double> coordinatedSeconds;
    int posted = 0;
    for (int i = 0; i <= runs; ++i) {  // round 0 warms up
      std::pair<std::map<std::string, std::string>, double> ours;
      CoordinatedRun coordinated;
      std::pair<std::map<std::string, std::string>, double> theirs;
      if (i % 2 == 0) {
        ours = smallThroughExecutor(smallFolder.path(), smallNames);
        coordinated = smallThroughCoordinator(smallFolder.path(), smallNames);
        theirs = smallThroughSha256sum(smallFolder.path(), smallNames);
      } else {
        theirs = smallThroughSha256sum(smallFolder.path(), smallNames);
        coordinated = smallThroughCoordinator(smallFolder.path(), smallNames);
        ours = smallThroughExecutor(smallFolder.path(), smallNames);
      }
      if (ours.first != theirs.first || coordinated.digests != theirs.first ||
          ours.first.size() != smallNames.size()) {
        std::fprintf(stderr, "hash: the small files' digests differ between the executor and sha256sum\n");
        return 1;
      }
      if (i == 0) continue;
      smallExecutorSeconds.push_back(ours.second);
      smallSha256sumSeconds.push_back(theirs.second);
      coordinatedSeconds.push_back(coordinated.seconds);
      posted = std::max(posted, coordinated.posted);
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
    const double smallExecutor = upperMedian(smallExecutorSeconds);
    const double smallSha256sum = upperMedian(smallSha256sumSeconds);
    const double smallRatio = smallExecutor / smallSha256sum;
    const bool smallWithin = smallRatio <= kSmallBudgetRatio;
    std::printf("hash: SHA-256 of %d files of 1-4 KiB in one request, median of %d rounds after warm-up; digests "
                "agree\n",
                kSmallFileCount, runs);
    std::printf("  hash executor: %.3f s, %.2fx sha256sum's time (budget %.2fx at most; anchor sha256sum over the "
                "same files %.3f s)%s\n",
                smallExecutor, smallRatio, kSmallBudgetRatio, smallSha256sum, smallWithin ? "" : "  OVER BUDGET");
    const double coordinated = upperMedian(coordinatedSeconds);
    const double coordinatedRatio = coordinated / smallSha256sum;
    const bool coordinatedWithin = coordinatedRatio <= kSmallBudgetRatio;
    std::printf("hash: the same request as the program serves it (coordinator, main loop, progress, clipboard), "
                "in the same rounds; digests agree\n");
    std::printf("  submit to clipboard: %.3f s, %.2fx sha256sum's time (budget %.2fx at most; anchor sha256sum over "
                "the same files %.3f s); %d closures posted to the main thread at most%s\n",
                coordinated, coordinatedRatio, kSmallBudgetRatio, smallSha256sum, posted,
                coordinatedWithin ? "" : "  OVER BUDGET");
    return within && smallWithin && coordinatedWithin ? 0 : 1;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "hash: %s\n", error.what());
    return 1;
  }
}
