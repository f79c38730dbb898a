#pragma once

// Long-lived runs of the PDF helper program ("palvex-pdf MEMORY-LIMIT serve")
// for the operations it serves (info, text, render, sample, merge), so that a
// batch of documents, or one merge after another, pays for the helper's start
// once.
//
// A call takes an idle helper started with the same executable and memory
// ceiling, or starts one, writes the request (a JSON array of strings, one
// line) and waits for the answer against the time limit and the stop token:
// progress lines (objects with "source" or "written" and no "error"), then
// the answer line, and nothing after it. Each call has its helper to itself: calls from several threads at
// once run on as many helpers. After a good answer the helper goes back to the
// idle list; every other ending retires it:
// - time limit reached, answer longer than the cap, or not a JSON object:
//   the helper is killed (SIGKILL) and reaped; the call has no answer;
// - stop requested: the helper is killed and reaped; CancellationError, also
//   when the stop meets an ending that would send the request once more
//   (no fresh helper is started then);
// - output ended without an answer (crash, memory ceiling, killed from
//   outside, exited while idle): the helper is reaped; when it had answered an
//   earlier request, the request is sent once more to a freshly started one
//   (after the caller's beforeRetry, which clears what the first attempt may
//   have left, such as a half-written output);
// - an error answer ({"error":...}): the helper is killed and reaped. When it
//   had answered an earlier request, the request is also sent once more to a
//   fresh one, whose verdict stands: a helper carries its heap and its memory
//   ceiling from one document to the next, and a document must fail for what
//   it is, not for what came before it.
// Helpers idle for idleAge or longer are never handed a request (the helper
// itself exits after a longer idle period): they are killed and reaped when
// the pool is next used. At most idleLimit helpers are kept idle. Helpers
// whose pool ends are killed and reaped; helpers of a program that ends, in
// whatever way, are killed by the kernel (SIGKILL). The end of the thread
// whose call started a helper does not end the helper.
//
// Thread-safe. Calls block their thread (never the main thread).

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace palvex {

class PDFHelperPool {
 public:
  using Clock = std::chrono::steady_clock;

  // The most helpers kept idle at once.
  static constexpr std::size_t idleLimit = 4;
  // Helpers idle this long are retired rather than handed a request; well
  // below the helper's own idle exit (60 s).
  static constexpr auto idleAge = std::chrono::seconds(20);

  // `now` tells the idle age of helpers (tests move it by hand); time limits
  // of requests are always measured on the monotonic clock.
  explicit PDFHelperPool(std::function<Clock::time_point()> now = Clock::now);
  ~PDFHelperPool();
  PDFHelperPool(const PDFHelperPool&) = delete;
  PDFHelperPool& operator=(const PDFHelperPool&) = delete;

  // The pool the PDF service uses.
  static PDFHelperPool& shared();

  // Whether `request` can be written as a request line: every word valid UTF-8.
  static bool canCarry(const std::vector<std::string>& request);
  // Whether a line of a helper is a progress line rather than an answer.
  static bool isProgress(const nlohmann::json& line);

  // Sends `request` ([operation, operand...], see canCarry) to a helper
  // `executable` with the address-space ceiling `memoryLimit`, and returns
  // its answer, a JSON object; none when no helper answered within `timeout`
  // seconds with lines of at most `lineLimit` bytes, each holding an object.
  // The progress lines of the attempt that decided go to `progress` when
  // given (those of a helper that gave no answer included); `beforeRetry`
  // runs before the request goes to a fresh helper once more. Throws
  // CancellationError when `stop` was requested (before or during the call),
  // std::system_error when a helper cannot be started.
  std::optional<nlohmann::json> call(const std::filesystem::path& executable, std::uint64_t memoryLimit,
                                     const std::vector<std::string>& request, double timeout, std::size_t lineLimit,
                                     const std::stop_token& stop, std::vector<nlohmann::json>* progress = nullptr,
                                     const std::function<void()>& beforeRetry = {});

  // How many helpers this pool has started so far.
  std::size_t startedCount() const;
  // The process ids of the idle helpers, most recently used last.
  std::vector<pid_t> idleProcesses() const;

  struct Process;

 private:
  enum class Ending { answered, failed, noAnswer, ended };
  struct Attempt;

  std::unique_ptr<Process> take(const std::filesystem::path& executable, std::uint64_t memoryLimit);
  void giveBack(std::unique_ptr<Process> process);
  Attempt attempt(Process& process, const std::string& line, Clock::time_point deadline,
                  std::size_t lineLimit, const std::stop_token& stop);

  std::function<Clock::time_point()> now_;
  mutable std::mutex mutex_;
  std::vector<std::unique_ptr<Process>> idle_;
  std::size_t started_ = 0;
};

}  // namespace palvex
