/*
 * Runs release steps once work has gone quiet, each after its own delay. Starts and ends are
 * posted to the main thread, where a count of running work decides: the last end schedules the
 * steps, and a new start drops those still pending. Posted work holds the state weakly, so it does
 * nothing once the state is gone.
 */
#include "palvex/pipeline/QuietRelease.hpp"

#include <cstddef>
#include <utility>

namespace palvex {

// Lives on the main thread: only posted work and the scheduler's calls touch
// it.
struct QuietRelease::State {
  std::shared_ptr<Scheduler> scheduler;
  std::vector<Step> steps;
  std::size_t running = 0;
  std::vector<ScheduledCall> pending;

  void change(bool start) {
    if (start) {
      ++running;
      pending.clear();  // cancels what has not run
      return;
    }
    // An end with no matching start is ignored, which keeps the unsigned count from wrapping.
    if (running == 0) return;
    // With two running, the first end leaves 1 and schedules nothing; the second reaches 0 and
    // goes on.
    if (--running > 0) return;
    pending.clear();
    for (const Step& step : steps) {
      pending.push_back(scheduler->schedule(step.quietFor, step.release));
    }
  }
};

QuietRelease::QuietRelease(std::shared_ptr<Scheduler> scheduler, PostToMain postToMain, std::vector<Step> steps)
    : state_(std::make_shared<State>()), postToMain_(std::move(postToMain)) {
  state_->scheduler = std::move(scheduler);
  state_->steps = std::move(steps);
}

QuietRelease::~QuietRelease() = default;

void QuietRelease::started() {
  postToMain_([state = std::weak_ptr<State>(state_)] {
    if (auto alive = state.lock()) alive->change(true);
  });
}

void QuietRelease::ended() {
  postToMain_([state = std::weak_ptr<State>(state_)] {
    if (auto alive = state.lock()) alive->change(false);
  });
}

}  // namespace palvex
