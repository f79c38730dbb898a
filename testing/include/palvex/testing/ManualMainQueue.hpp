#pragma once

// A main thread run by hand: work posted from any thread waits in a queue
// until the test runs it on its own thread, so tests decide when "the next
// turn of the main loop" happens.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>

namespace palvex::testing {

class ManualMainQueue {
 public:
  // A guard against hanging, not a timing: the waits below give up after it.
  static constexpr std::chrono::seconds patience{10};

  // Queues work to run later on the test's thread; callable from any thread.
  std::function<void(std::function<void()>)> poster();
  // Runs what is queued, and what that queues, until nothing is left.
  void runPending();
  // Waits until `count` pieces of work are queued; false after `patience`.
  bool awaitQueued(std::size_t count);
  // Runs posted work as it arrives until `done` holds; false when it still
  // does not after `patience`.
  bool runUntil(const std::function<bool()>& done);
  // How much work is queued now.
  std::size_t size() const;

 private:
  mutable std::mutex mutex_;
  std::condition_variable posted_;
  std::deque<std::function<void()>> queue_;
};

}  // namespace palvex::testing
