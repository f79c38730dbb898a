/*
 * Workers claim groups of neighbouring items through a shared counter, make them outside the lock
 * and file the results in one slot per item, where take() waits for them. The mutex guards the
 * counter and the slots while workers run.
 */
#include "PictureBatch.hpp"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "palvex/support/Cancellation.hpp"

namespace palvex {

namespace fs = std::filesystem;

// With 8 processors, 3 pictures get 3 workers and 20 get 7. An unknown processor count reads as 0
// and is raised to 2, giving one worker.
std::size_t PictureBatch::workersFor(std::size_t items) {
  // One processor stays free for the rest of the desktop.
  const std::size_t processors = std::max(2u, std::thread::hardware_concurrency());
  return std::clamp<std::size_t>(items, 1, processors - 1);
}

std::size_t PictureBatch::groupFor(std::size_t items, std::size_t workers, std::size_t largest) {
  constexpr std::size_t groupsPerWorker = 4;
  // 100 items for 7 workers give 100 / 28 = 3 a group; 10 items give 0, raised to 1.
  return std::clamp<std::size_t>(items / (std::max<std::size_t>(workers, 1) * groupsPerWorker), 1,
                                 std::max<std::size_t>(largest, 1));
}

PictureBatch::PictureBatch(std::size_t items, std::size_t workers, std::size_t group, GroupMaker make,
                           std::stop_token stop)
    : make_(std::move(make)),
      group_(std::max<std::size_t>(group, 1)),
      slots_(items),
      linked_(std::move(stop), [this] { halt_.request_stop(); }),
      // A stop wakes a take() waiting for an item that no worker will start.
      wake_(halt_.get_token(), [this] {
        { const std::lock_guard lock(mutex_); }
        // Passing through the mutex first ensures a take() that has just checked its condition is
        // already asleep, so it cannot miss this call.
        ready_.notify_all();
      }) {
  const std::size_t count = items == 0 ? 0 : std::clamp<std::size_t>(workers, 1, workersFor(items));
  workers_.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    workers_.emplace_back([this] { work(halt_.get_token()); });
  }
}

PictureBatch::~PictureBatch() {
  halt_.request_stop();
  // The slots are read without the lock below, which is sound only once every worker has ended.
  workers_.clear();  // joins
  for (const Slot& slot : slots_) {
    if (slot.done && !slot.taken && slot.made.file) {
      std::error_code ignored;
      fs::remove(slot.made.file->path(), ignored);
    }
  }
}

void PictureBatch::work(std::stop_token stop) {
  while (!stop.stop_requested()) {
    std::size_t first = 0;
    std::size_t count = 0;
    {
      const std::lock_guard lock(mutex_);
      if (next_ >= slots_.size()) return;
      first = next_;
      count = std::min(group_, slots_.size() - next_);
      next_ += count;
    }
    std::vector<Outcome> outcomes;
    std::exception_ptr error;
    try {
      outcomes = make_(first, count, stop);
    } catch (...) {
      // An exception leaving a thread would end the program, so it is carried to take() instead.
      error = std::current_exception();
    }
    outcomes.resize(count);
    {
      const std::lock_guard lock(mutex_);
      for (std::size_t i = 0; i < count; ++i) {
        Slot& slot = slots_[first + i];
        slot.done = true;
        slot.made = std::move(outcomes[i].made);
        slot.error = error ? error : outcomes[i].error;
      }
    }
    ready_.notify_all();
  }
}

PictureBatch::Made PictureBatch::take(std::size_t index) {
  std::unique_lock lock(mutex_);
  // After a stop, an item already claimed is still waited for, because its worker will fill the
  // slot; an unclaimed one never will be.
  ready_.wait(lock, [&] { return slots_[index].done || (halt_.stop_requested() && index >= next_); });
  Slot& slot = slots_[index];
  if (!slot.done) throw CancellationError();
  slot.taken = true;
  if (slot.error) std::rethrow_exception(slot.error);
  return std::move(slot.made);
}

}  // namespace palvex
