// What is given back once no request runs: each step after its own quiet
// period from the end of the last request, cancelled by a request that starts
// before it ran, once per quiet spell, on the main thread. The clock is moved
// by hand and the main thread is played by the test.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "palvex/pipeline/QuietRelease.hpp"
#include "palvex/platform/Scheduler.hpp"
#include "palvex/testing/ManualMainQueue.hpp"

namespace palvex {
namespace {

using namespace std::chrono_literals;
using Strings = std::vector<std::string>;

class QuietReleaseTest : public ::testing::Test {
 public:
  std::shared_ptr<ManualScheduler> scheduler = std::make_shared<ManualScheduler>();
  testing::ManualMainQueue main;
  Strings released;
  std::unique_ptr<QuietRelease> release =
      std::make_unique<QuietRelease>(scheduler, main.poster(),
                                     std::vector<QuietRelease::Step>{{5s, [this] { released.push_back("heap"); }},
                                                                     {60s, [this] { released.push_back("engines"); }}});

  // Advances the clock in one-second steps, as the main loop would.
  void wait(std::chrono::seconds span) {
    for (auto passed = 0s; passed < span; passed += 1s) scheduler->advance(1s);
  }
};

TEST_F(QuietReleaseTest, EachStepRunsOnceAfterItsQuietPeriod) {
  release->started();
  main.runPending();
  wait(120s);
  EXPECT_EQ(released, Strings{}) << "nothing is given back while a request runs";

  release->ended();
  main.runPending();
  wait(4s);
  EXPECT_EQ(released, Strings{});
  wait(1s);
  EXPECT_EQ(released, Strings{"heap"});
  wait(55s);
  EXPECT_EQ(released, (Strings{"heap", "engines"}));
  wait(600s);
  EXPECT_EQ(released, (Strings{"heap", "engines"})) << "a quiet spell gives back once";

  // The next request and its end start a new spell.
  release->started();
  release->ended();
  main.runPending();
  wait(60s);
  EXPECT_EQ(released, (Strings{"heap", "engines", "heap", "engines"}));
}

TEST_F(QuietReleaseTest, ARequestThatStartsCancelsWhatHasNotRunAndTheLastEndCounts) {
  // Two overlapping requests from threads of their own.
  std::thread([this] { release->started(); }).join();
  std::thread([this] { release->started(); }).join();
  std::thread([this] { release->ended(); }).join();
  main.runPending();
  wait(120s);
  EXPECT_EQ(released, Strings{}) << "one request still runs";

  release->ended();
  main.runPending();
  wait(10s);
  EXPECT_EQ(released, Strings{"heap"});

  // A request 10 s into the quiet: the engines stay until 60 s after its end.
  release->started();
  main.runPending();
  wait(120s);
  EXPECT_EQ(released, Strings{"heap"});
  release->ended();
  main.runPending();
  wait(59s);
  EXPECT_EQ(released, (Strings{"heap", "heap"}));
  wait(1s);
  EXPECT_EQ(released, (Strings{"heap", "heap", "engines"}));
}

TEST_F(QuietReleaseTest, ReportsThatArriveAfterItsEndDoNothing) {
  release->started();
  release->ended();
  release.reset();
  main.runPending();
  wait(120s);
  EXPECT_EQ(released, Strings{});
}

}  // namespace
}  // namespace palvex
