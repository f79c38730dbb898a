/*
 * Collects work posted from any thread and runs it, oldest first, on the thread that calls
 * runPending or runUntil.
 */
#include "palvex/testing/ManualMainQueue.hpp"

namespace palvex::testing {

// The returned function keeps a bare pointer to the queue, which must outlive it.
std::function<void(std::function<void()>)> ManualMainQueue::poster() {
  return [this](std::function<void()> work) {
    {
      std::lock_guard lock(mutex_);
      queue_.push_back(std::move(work));
    }
    posted_.notify_all();
  };
}

void ManualMainQueue::runPending() {
  for (;;) {
    std::function<void()> work;
    {
      std::lock_guard lock(mutex_);
      if (queue_.empty()) return;
      work = std::move(queue_.front());
      queue_.pop_front();
    }
    // Run without the lock, so work may post more; that too is run before runPending returns.
    work();
  }
}

bool ManualMainQueue::awaitQueued(std::size_t count) {
  std::unique_lock lock(mutex_);
  return posted_.wait_for(lock, patience, [&] { return queue_.size() >= count; });
}

bool ManualMainQueue::runUntil(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + patience;
  for (;;) {
    runPending();
    if (done()) return true;
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::unique_lock lock(mutex_);
    // Wakes after 5 ms even with nothing posted, since done() may depend on something other than
    // the queue.
    posted_.wait_for(lock, std::chrono::milliseconds(5), [this] { return !queue_.empty(); });
  }
}

std::size_t ManualMainQueue::size() const {
  std::lock_guard lock(mutex_);
  return queue_.size();
}

}  // namespace palvex::testing
