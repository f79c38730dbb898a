// The throttle between a request's progress reports and the main thread:
// timed deliveries and flushes run by hand, so no test waits.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "helpers/CoordinatorDoubles.hpp"
#include "palvex/pipeline/ProgressThrottle.hpp"

namespace palvex {
namespace {

using Strings = std::vector<std::string>;
using testing::EventLog;
using testing::ProgressLog;

struct ThrottleTest : ::testing::Test {
  EventLog events;
  std::shared_ptr<ProgressLog> progress = std::make_shared<ProgressLog>(events);
  UUID id = UUID::random();
  std::vector<std::function<void()>> posted;
  std::vector<std::pair<std::chrono::milliseconds, std::function<void()>>> timed;
  ProgressThrottle throttle{progress, id, [this](std::function<void()> work) { posted.push_back(std::move(work)); },
                            [this](std::chrono::milliseconds delay, std::function<void()> work) {
                              timed.emplace_back(delay, std::move(work));
                            }};

  ThrottleTest() { progress->name(id, "A"); }
  // Runs what was handed to the main thread, in the order given.
  static void runAll(std::vector<std::function<void()>>& works) {
    for (auto& work : std::exchange(works, {})) work();
  }
  void runTimed() {
    auto due = std::exchange(timed, {});
    for (auto& [delay, work] : due) work();
  }
};

TEST_F(ThrottleTest, DeliversOnlyTheNewestOncePerInterval) {
  for (int done = 1; done <= 1000; ++done) {
    throttle.itemProgressed(0.25);
    throttle.progressed(done, 1000);
  }
  // One timed delivery for the lot, nothing at once.
  ASSERT_EQ(timed.size(), 1u);
  EXPECT_EQ(timed.front().first, ProgressThrottle::interval);
  EXPECT_TRUE(posted.empty());
  EXPECT_TRUE(events.events().empty());
  runTimed();
  EXPECT_EQ(events.events(), (Strings{"item A 0.25", "progressed A 1000/1000"}));
  // After a delivery the next report schedules the next one.
  throttle.itemProgressed(0.75);
  ASSERT_EQ(timed.size(), 1u);
  runTimed();
  EXPECT_EQ(events.events().back(), "item A 0.75");
  // A delivery with nothing held reports nothing.
  EXPECT_TRUE(posted.empty());
}

TEST_F(ThrottleTest, FlushDeliversWhatIsHeldInTheOrderReported) {
  struct Case {
    const char* name;
    std::function<void(const ProgressThrottle&)> reports;
    Strings delivered;
  };
  const Case cases[] = {
      {"fraction, then count",
       [](const ProgressThrottle& t) {
         t.itemProgressed(0.5);
         t.progressed(1, 2);
       },
       {"item A 0.5", "progressed A 1/2"}},
      {"count, then the next input's fraction",
       [](const ProgressThrottle& t) {
         t.progressed(1, 2);
         t.itemProgressed(0.5);
       },
       {"progressed A 1/2", "item A 0.5"}},
      {"nothing", [](const ProgressThrottle&) {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EventLog caseLog;
    auto caseProgress = std::make_shared<ProgressLog>(caseLog);
    caseProgress->name(id, "A");
    std::vector<std::function<void()>> casePosted;
    const ProgressThrottle caseThrottle(
        caseProgress, id, [&](std::function<void()> work) { casePosted.push_back(std::move(work)); },
        [](std::chrono::milliseconds, std::function<void()>) {});
    c.reports(caseThrottle);
    caseThrottle.flush();
    EXPECT_EQ(casePosted.size(), c.delivered.empty() ? 0u : 1u);
    runAll(casePosted);
    EXPECT_EQ(caseLog.events(), c.delivered);
  }
}

// A flush's delivery that runs after a newer timed one hands over nothing
// older than what the panel already shows.
TEST_F(ThrottleTest, ALateFlushNeverHandsOverAnOlderState) {
  throttle.progressed(1, 3);
  throttle.flush();
  throttle.progressed(2, 3);
  runTimed();
  runAll(posted);
  EXPECT_EQ(events.events(), Strings{"progressed A 2/3"});
}

}  // namespace
}  // namespace palvex
