// Times the application's way from the queue to a result: 1,000 requests
// waiting in a real queue, drained by the request inbox, run by the operation
// coordinator through an executor that does no work, and stored as result
// files. The figure is the cost per request (one drain and the wait for the
// last result file, divided by the number of requests); the median of several
// rounds is printed beside its budget and its anchor, measured in the same
// run: the least the file system must do for such a request, done by hand on
// the same 1,000 request files (list the folder; per file read it, move it
// into the processed folder, write a result file of its size under a
// temporary name and rename it into place). Each round also checks that every
// request ran exactly once and left its one result; the program exits 1 when
// that fails or the median misses its budget.
//
// Log records below warning are not kept (PALVEX_LOG_LEVEL, unless set),
// so that 2,000 "Executing" and "done" lines do not flood the terminal.
//
//   pipeline [--runs N]

#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "BenchSupport.hpp"
#include "palvex/core/channel/RequestQueue.hpp"
#include "palvex/pipeline/ActionExecutor.hpp"
#include "palvex/pipeline/ExecutorRegistry.hpp"
#include "palvex/pipeline/OperationCoordinator.hpp"
#include "palvex/pipeline/QueueResultStore.hpp"
#include "palvex/pipeline/RequestInbox.hpp"
#include "palvex/testing/TestEnvironment.hpp"

using namespace palvex;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

namespace {

constexpr std::size_t kRequestCount = 1000;
constexpr double kBudgetMilliseconds = 1.0;
const ActionID kAction("bench.nothing");

// How often each request ran.
class RunCounts {
 public:
  void add(const UUID& id) {
    std::lock_guard lock(mutex_);
    ++counts_[id];
  }
  std::map<UUID, int> take() {
    std::lock_guard lock(mutex_);
    return std::exchange(counts_, {});
  }

 private:
  std::mutex mutex_;
  std::map<UUID, int> counts_;
};

// Succeeds at once with every input.
class NothingExecutor final : public ActionExecutor {
 public:
  explicit NothingExecutor(RunCounts& runs) : runs_(runs) {}
  ActionID actionID() const override { return kAction; }
  ActionOutcome execute(const ActionRequest& request, const ExecutionContext&, std::stop_token) const override {
    runs_.add(request.id);
    ActionOutcome outcome;
    outcome.result.requestID = request.id;
    outcome.result.succeeded = request.inputURLs();
    return outcome;
  }

 private:
  RunCounts& runs_;
};

// Writes each result into the current round's queue and counts the writes,
// so the round knows when its last result file is on disk.
class CountingResults final : public ResultStoring {
 public:
  void writeTo(const RequestQueue& queue) {
    std::lock_guard lock(mutex_);
    files_ = std::make_shared<QueueResultStore>(queue);
    stored_ = 0;
  }
  void store(const ActionResult& result) override {
    std::shared_ptr<QueueResultStore> files;
    {
      std::lock_guard lock(mutex_);
      files = files_;
    }
    files->store(result);
    std::lock_guard lock(mutex_);
    ++stored_;
    changed_.notify_all();
  }
  // Waits until `count` results of this round are stored; false after a minute.
  bool awaitStored(std::size_t count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::minutes(1), [&] { return stored_ >= count; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::shared_ptr<QueueResultStore> files_;
  std::size_t stored_ = 0;
};

ActionRequest makeRequest(std::size_t i, Date createdAt) {
  ActionRequest request;
  request.id = UUID::random();
  request.actionID = kAction;
  request.context = PalvexContext::files({FileURL::path("/home/u/Photos/IMG_" + std::to_string(i) + ".JPG")},
                                         FileKind::image, SelectionMode::single);
  request.createdAt = createdAt;
  request.sourceVersion = "1.0";
  return request;
}

// Queues a round's requests, drains them and waits for the last result; the
// milliseconds per request, or a negative value after a broken round (said on
// stderr).
double runRound(const RequestQueue& queue, RequestInbox& inbox, CountingResults& results, RunCounts& runs) {
  const Date now = std::chrono::system_clock::now();
  std::vector<ActionRequest> requests;
  requests.reserve(kRequestCount);
  for (std::size_t i = 0; i < kRequestCount; ++i) {
    requests.push_back(makeRequest(i, now - std::chrono::milliseconds(kRequestCount - i)));
    queue.enqueue(requests.back());
  }

  const auto start = Clock::now();
  inbox.drain();
  const bool finished = results.awaitStored(kRequestCount);
  const double perRequest =
      std::chrono::duration<double, std::milli>(Clock::now() - start).count() / static_cast<double>(kRequestCount);
  if (!finished) {
    std::fprintf(stderr, "pipeline: results missing after a minute\n");
    return -1;
  }

  // Exactly once each, nothing else, and one result file per request.
  const auto counts = runs.take();
  std::size_t wrong = counts.size() == kRequestCount ? 0 : 1;
  for (const auto& request : requests) {
    const auto it = counts.find(request.id);
    if (it == counts.end() || it->second != 1) ++wrong;
    std::error_code error;
    if (!fs::is_regular_file(queue.resultsDirectory().appending(request.id.string() + ".json").path(), error)) ++wrong;
  }
  if (wrong != 0) {
    std::fprintf(stderr, "pipeline: %zu of %zu requests did not run exactly once with one result\n", wrong,
                 kRequestCount);
    return -1;
  }
  return perRequest;
}

// The anchor's round: the file system's share of a round, by hand, on
// requests queued as the round queues them; milliseconds per request.
double floorRound(const RequestQueue& queue) {
  const Date now = std::chrono::system_clock::now();
  for (std::size_t i = 0; i < kRequestCount; ++i) {
    queue.enqueue(makeRequest(i, now - std::chrono::milliseconds(kRequestCount - i)));
  }
  const fs::path requests = queue.requestsDirectory().path();
  const fs::path processed = queue.processedDirectory().path();
  const fs::path results = queue.resultsDirectory().path();
  fs::create_directories(processed);
  fs::create_directories(results);

  const auto start = Clock::now();
  std::vector<fs::path> names;
  for (const auto& entry : fs::directory_iterator(requests)) names.push_back(entry.path().filename());
  for (const fs::path& name : names) {
    std::string bytes;
    {
      std::ifstream in(requests / name, std::ios::binary);
      bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    fs::rename(requests / name, processed / name);
    const fs::path temporary = results / ("." + name.string() + ".tmp");
    {
      std::ofstream out(temporary, std::ios::binary);
      out << bytes;
    }
    fs::rename(temporary, results / name);
  }
  const double perRequest =
      std::chrono::duration<double, std::milli>(Clock::now() - start).count() / static_cast<double>(kRequestCount);
  if (names.size() != kRequestCount) throw std::runtime_error("the anchor found the wrong number of requests");
  return perRequest;
}

}  // namespace

int main(int argc, char** argv) {
  palvex::bench::runInOwnSession();
  int runs = 7;
  for (int i = 1; i + 1 < argc; ++i)
    if (std::strcmp(argv[i], "--runs") == 0) runs = std::max(1, std::atoi(argv[i + 1]));
  ::setenv("PALVEX_LOG_LEVEL", "warning", 0);

  try {
    // A private scratch folder, removed on every path out of main.
    const testing::TempDir folder;
    RunCounts counts;
    auto results = std::make_shared<CountingResults>();
    OperationCoordinator::Options options;
    options.results = results;
    options.postToMain = [](std::function<void()> work) { work(); };  // nothing is posted without progress
    OperationCoordinator coordinator(ExecutorRegistry({std::make_shared<NothingExecutor>(counts)}),
                                     [] { return ExecutionContext(); }, [](const ActionFeedback&) {},
                                     std::move(options));

    std::vector<double> samples;
    std::vector<double> floors;
    for (int i = 0; i <= runs; ++i) {  // round 0 warms up
      // Each round has a container of its own, so that no round pays for
      // the files of the one before.
      const FileURL container = FileURL::path((folder.path() / ("round-" + std::to_string(i))).string(), true);
      const RequestQueue queue(container);
      results->writeTo(queue);
      RequestInbox inbox(container, RequestInbox::submittingTo(coordinator));
      const RequestQueue floorQueue(
          FileURL::path((folder.path() / ("floor-" + std::to_string(i))).string(), true));
      // Ours and the anchor alternate which goes first.
      double sample = 0;
      double floor = 0;
      if (i % 2 == 0) {
        sample = runRound(queue, inbox, *results, counts);
        floor = floorRound(floorQueue);
      } else {
        floor = floorRound(floorQueue);
        sample = runRound(queue, inbox, *results, counts);
      }
      if (sample < 0) return 1;
      if (i > 0) {
        samples.push_back(sample);
        floors.push_back(floor);
      }
    }
    const double median = bench::upperMedian(samples);
    const double anchor = bench::upperMedian(floors);
    const bool within = median < kBudgetMilliseconds;
    std::printf("pipeline: median of %d rounds after warm-up; every request ran exactly once\n", runs);
    std::printf("  1,000 requests, inbox -> coordinator -> result file: %.3f ms per request (budget %.0f ms; "
                "anchor %.3f ms, the same files by hand)%s\n",
                median, kBudgetMilliseconds, anchor, within ? "" : "  OVER BUDGET");
    return within ? 0 : 1;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "pipeline: %s\n", error.what());
    return 1;
  }
}
