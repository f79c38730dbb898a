#pragma once

// One request's progress reports (inputs done, the fraction of the current
// input) on their way from its thread to the main thread. An executor may
// report thousands of times a second (once or twice per small file); each
// report posted alone wakes the main thread and queues ahead of whatever the
// user does meanwhile. So reports are held and only the newest is delivered,
// at most once per `interval`: the first held report schedules a delivery
// `interval` later, which hands the panel what is newest by then.
//
// flush() delivers what is held at once, through `post`: the coordinator
// calls it before the request waits for the user and when its executor has
// returned, so the final state always reaches the panel, ahead of what the
// coordinator reports next. A delivery never hands over an older state than
// one delivered before it.
//
// Reports and flush() may come from any thread (the request's, and the
// workers of an executor that has some); deliveries run where `post` and
// `postAfter` run them (the main thread). Copies share one state, which the
// deliveries keep alive.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

#include "palvex/pipeline/OperationProgressReporting.hpp"
#include "palvex/support/UUID.hpp"

namespace palvex {

class ProgressThrottle {
 public:
  // Runs work once, soon / no earlier than a delay from now.
  using Post = std::function<void(std::function<void()>)>;
  using PostAfter = std::function<void(std::chrono::milliseconds, std::function<void()>)>;

  // The least time between two timed deliveries.
  static constexpr std::chrono::milliseconds interval{40};

  ProgressThrottle(std::shared_ptr<OperationProgressReporting> progress, UUID id, Post post, PostAfter postAfter);

  // Inputs finished so far and their total.
  void progressed(std::int64_t completed, std::int64_t total) const;
  // The fraction done of the current input.
  void itemProgressed(double fraction) const;
  // Posts the delivery of what is held; posts nothing when nothing is.
  void flush() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace palvex
