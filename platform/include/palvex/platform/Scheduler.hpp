#pragma once

// One-shot timers behind an interface, so that timing logic (debouncing,
// periodic checks) runs on the GLib main context in the programs and on a
// hand-driven clock in tests.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace palvex {

// Handle of one scheduled call. Cancelling stops a call that has not run yet;
// destroying the handle cancels too. Move-only.
class ScheduledCall {
 public:
  ScheduledCall() = default;
  // `cancel` runs at most once, from cancel() or the destructor; it must not throw.
  explicit ScheduledCall(std::function<void()> cancel) : cancel_(std::move(cancel)) {}
  ~ScheduledCall() { cancel(); }
  ScheduledCall(ScheduledCall&& other) noexcept : cancel_(std::exchange(other.cancel_, nullptr)) {}
  ScheduledCall& operator=(ScheduledCall&& other) noexcept {
    if (this != &other) {
      cancel();
      cancel_ = std::exchange(other.cancel_, nullptr);
    }
    return *this;
  }
  ScheduledCall(const ScheduledCall&) = delete;
  ScheduledCall& operator=(const ScheduledCall&) = delete;

  void cancel() noexcept {
    if (auto cancel = std::exchange(cancel_, nullptr)) cancel();
  }

 private:
  std::function<void()> cancel_;
};

class Scheduler {
 public:
  using Clock = std::chrono::steady_clock;

  virtual ~Scheduler() = default;

  // Runs `work` once, no earlier than `delay` from now, on the scheduler's
  // loop. An exception thrown by `work` is caught and dropped.
  virtual ScheduledCall schedule(std::chrono::milliseconds delay, std::function<void()> work) = 0;
  // The scheduler's monotonic time.
  virtual Clock::time_point now() const = 0;
};

// Timers on the GLib default main context (the main thread of both programs),
// measured on the monotonic clock. Schedule and cancel from the main thread.
class MainContextScheduler final : public Scheduler {
 public:
  ScheduledCall schedule(std::chrono::milliseconds delay, std::function<void()> work) override;
  Clock::time_point now() const override { return Clock::now(); }

  // The scheduler the programs share.
  static std::shared_ptr<Scheduler> shared();
};

// A clock moved by hand, for tests: calls run only inside advance().
class ManualScheduler final : public Scheduler {
 public:
  ManualScheduler();

  ScheduledCall schedule(std::chrono::milliseconds delay, std::function<void()> work) override;
  Clock::time_point now() const override;

  // Moves the clock forward by `step`, running every call that falls due on
  // the way in order of due time (ties in scheduling order), with now() set to
  // each call's due time while it runs. Calls scheduled by those calls run too
  // when they fall due within the step.
  void advance(std::chrono::milliseconds step);
  // Calls scheduled and neither run nor cancelled.
  std::size_t pendingCount() const;

 private:
  struct Entry {
    std::uint64_t id;
    Clock::time_point due;
    std::function<void()> work;
  };
  struct State {
    Clock::time_point now;
    std::uint64_t nextID = 0;
    std::vector<Entry> entries;
  };
  std::shared_ptr<State> state_;
};

}  // namespace palvex
