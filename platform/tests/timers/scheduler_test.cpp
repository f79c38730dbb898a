/*
 * Checks two schedulers that share one way of use: schedule returns a handle, and cancelling the
 * handle stops the call. The manual one has a clock that moves only in advance(), so its order and
 * times can be compared exactly. The other runs on GLib's default main context in real time, so
 * its test pumps the loop and checks only that the call was not early.
 */
#include "palvex/platform/Scheduler.hpp"

#include <glib.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace palvex {
namespace {

using namespace std::chrono_literals;

TEST(ManualScheduler, RunsDueCallsInOrderWithTheClockAtTheirDueTime) {
  ManualScheduler scheduler;
  const auto start = scheduler.now();
  std::vector<std::pair<std::string, std::chrono::milliseconds>> runs;
  // The returned callback copies name, a parameter that is gone by the time the callback runs.
  auto record = [&](std::string name) {
    return [&runs, &scheduler, start, name] {
      runs.emplace_back(name, std::chrono::duration_cast<std::chrono::milliseconds>(scheduler.now() - start));
    };
  };
  // The handles are kept in variables because dropping one cancels its call.
  auto late = scheduler.schedule(300ms, record("late"));
  auto early = scheduler.schedule(100ms, record("early"));
  auto tie = scheduler.schedule(100ms, record("tie"));
  auto cancelled = scheduler.schedule(50ms, record("cancelled"));
  cancelled.cancel();
  // A call scheduled while running falls due inside the same step.
  std::vector<ScheduledCall> later;
  // Runs at 150 ms and schedules 20 ms more, so "chained" is due at 170 ms, within the 200 ms
  // step. The vector later keeps the new handle alive after this callback returns.
  auto chained = scheduler.schedule(150ms, [&] { later.push_back(scheduler.schedule(20ms, record("chained"))); });

  scheduler.advance(200ms);
  using Runs = std::vector<std::pair<std::string, std::chrono::milliseconds>>;
  // Calls due together run in the order they were scheduled, so "early" comes before "tie".
  EXPECT_EQ(runs, (Runs{{"early", 100ms}, {"tie", 100ms}, {"chained", 170ms}}));
  // The clock goes on to the end of the step and does not stop at the last run, 170 ms.
  EXPECT_EQ(scheduler.now() - start, 200ms);
  scheduler.advance(100ms);
  EXPECT_EQ(runs.back(), (std::pair<std::string, std::chrono::milliseconds>{"late", 300ms}));
  EXPECT_EQ(runs.size(), 4u);
  EXPECT_EQ(scheduler.pendingCount(), 0u);
}

TEST(ManualScheduler, DroppingTheHandleCancels) {
  ManualScheduler scheduler;
  int calls = 0;
  {
    auto call = scheduler.schedule(10ms, [&] { ++calls; });
    EXPECT_EQ(scheduler.pendingCount(), 1u);
  }
  scheduler.advance(1s);
  EXPECT_EQ(calls, 0);
}

TEST(MainContextScheduler, FiresOnTheMainLoopAfterTheDelayUnlessCancelled) {
  MainContextScheduler scheduler;
  bool fired = false;
  bool cancelledFired = false;
  const auto start = std::chrono::steady_clock::now();
  std::chrono::steady_clock::time_point firedAt;
  auto call = scheduler.schedule(30ms, [&] {
    fired = true;
    firedAt = std::chrono::steady_clock::now();
  });
  auto cancelled = scheduler.schedule(10ms, [&] { cancelledFired = true; });
  cancelled.cancel();
  // The loop below blocks in each iteration, so this limit is looked at only after an event has
  // woken it.
  const auto deadline = start + 5s;
  while (!fired && std::chrono::steady_clock::now() < deadline) g_main_context_iteration(nullptr, TRUE);
  ASSERT_TRUE(fired);
  EXPECT_GE(firedAt - start, 30ms);
  // It was due at 10 ms, before the call that ended the loop, so it had its chance to run.
  EXPECT_FALSE(cancelledFired);
  call.cancel();  // after firing: harmless
}

}  // namespace
}  // namespace palvex
