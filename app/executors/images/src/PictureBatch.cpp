#include "PictureBatch.hpp"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "palvex/support/Cancellation.hpp"

namespace palvex {

namespace fs = std::filesystem;

std::size_t PictureBatch::workersFor(std::size_t items) {
  // One processor stays free for the rest of the desktop.
  const std::size_t processors = std::max(2u, std::thread::hardware_concurrency());
  return std::clamp<std::size_t>(items, 1, processors - 1);
}

PictureBatch::PictureBatch(std::size_t items, std::size_t workers, Maker make, std::stop_token stop)
    : make_(std::move(make)),
      slots_(items),
      linked_(std::move(stop), [this] { halt_.request_stop(); }),
      // A stop wakes a take() waiting for an item that no worker will start.
      wake_(halt_.get_token(), [this] {
        { const std::lock_guard lock(mutex_); }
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
    std::size_t index = 0;
    {
      const std::lock_guard lock(mutex_);
      if (next_ >= slots_.size()) return;
      index = next_++;
    }
    Made made;
    std::exception_ptr error;
    try {
      made = make_(index, stop);
    } catch (...) {
      error = std::current_exception();
    }
    {
      const std::lock_guard lock(mutex_);
      Slot& slot = slots_[index];
      slot.done = true;
      slot.made = std::move(made);
      slot.error = error;
    }
    ready_.notify_all();
  }
}

PictureBatch::Made PictureBatch::take(std::size_t index) {
  std::unique_lock lock(mutex_);
  ready_.wait(lock, [&] { return slots_[index].done || (halt_.stop_requested() && index >= next_); });
  Slot& slot = slots_[index];
  if (!slot.done) throw CancellationError();
  slot.taken = true;
  if (slot.error) std::rethrow_exception(slot.error);
  return std::move(slot.made);
}

}  // namespace palvex
