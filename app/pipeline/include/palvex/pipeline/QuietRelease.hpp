#pragma once

// What the program gives back once it has no request to run. Requests report
// their start and their end from their own threads; both are posted to the
// main thread, which keeps the count of running requests and the timers.
// When the count falls to zero, each step is scheduled to run after its own
// quiet period; a request that starts meanwhile cancels the steps that have
// not run yet, and they are scheduled afresh the next time the count falls to
// zero. So a step runs at most once per quiet spell, on the main thread, and
// never while a request runs. A step's exception is caught and dropped.
//
// The steps come from the caller (a heap trim, engines let go); see
// HeapRelease.hpp for the heap's. Make and destroy it on the main thread;
// reports posted after its end do nothing.

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

#include "palvex/platform/Scheduler.hpp"

namespace palvex {

class QuietRelease {
 public:
  struct Step {
    std::chrono::milliseconds quietFor;
    std::function<void()> release;
  };
  using PostToMain = std::function<void(std::function<void()>)>;

  QuietRelease(std::shared_ptr<Scheduler> scheduler, PostToMain postToMain, std::vector<Step> steps);
  ~QuietRelease();
  QuietRelease(const QuietRelease&) = delete;
  QuietRelease& operator=(const QuietRelease&) = delete;

  // A request has started; any thread.
  void started();
  // A request has ended; any thread. Each ended() answers one started().
  void ended();

 private:
  struct State;
  std::shared_ptr<State> state_;
  PostToMain postToMain_;
};

}  // namespace palvex
