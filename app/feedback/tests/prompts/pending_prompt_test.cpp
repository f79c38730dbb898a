// The waiting side of prompts, driven by a hand-run main queue: the test
// thread plays the main thread and runs what was posted when it chooses.

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <mutex>
#include <thread>

#include "palvex/feedback/PendingPrompt.hpp"
#include "palvex/testing/ManualMainQueue.hpp"

namespace palvex {
namespace {

using testing::ManualMainQueue;

// What a window did: built, taken down.
struct WindowLog {
  std::atomic<int> built = 0;
  std::atomic<int> closed = 0;
};

// Waits, on the test thread, until `done` holds while running the queue.
template <typename Done>
void runUntil(ManualMainQueue& main, Done done) {
  while (!done()) {
    main.runPending();
    std::this_thread::yield();
  }
  main.runPending();
}

struct Asked {
  std::future<std::optional<int>> answer;
  std::shared_ptr<PendingPrompt<int>> prompt;  // set once the window is built
};

// Asks on a worker thread; the window stores its prompt so the test can answer.
std::jthread ask(ManualMainQueue& main, WindowLog& log, std::promise<std::optional<int>>& result,
                 std::shared_ptr<PendingPrompt<int>>& built, std::stop_token stop, PromptSlot* slot = nullptr) {
  return std::jthread([&, stop, slot] {
    result.set_value(askOnMainThread<int>(
        main.poster(),
        [&](const std::shared_ptr<PendingPrompt<int>>& prompt) {
          ++log.built;
          built = prompt;
          prompt->setWindowCloser([&] { ++log.closed; });
        },
        stop, slot));
  });
}

TEST(PendingPromptTest, TheWindowsAnswerReachesTheCallerOnceAndTakesTheWindowDown) {
  ManualMainQueue main;
  WindowLog log;
  std::promise<std::optional<int>> result;
  std::shared_ptr<PendingPrompt<int>> built;
  std::stop_source stop;
  auto worker = ask(main, log, result, built, stop.get_token());
  runUntil(main, [&] { return built != nullptr; });

  EXPECT_TRUE(built->answer(7));
  built->closeWindow();
  EXPECT_FALSE(built->answer(8));  // a second answer (say, the close that follows) counts for nothing
  EXPECT_EQ(result.get_future().get(), 7);
  stop.request_stop();  // after the answer, a stop changes nothing
  main.runPending();
  EXPECT_EQ(log.built, 1);
  EXPECT_EQ(log.closed, 1);
}

TEST(PendingPromptTest, AStopEndsThePromptWithNothingAndClosesItsWindow) {
  ManualMainQueue main;
  WindowLog log;
  std::promise<std::optional<int>> result;
  auto answer = result.get_future();
  std::shared_ptr<PendingPrompt<int>> built;
  std::stop_source stop;
  auto worker = ask(main, log, result, built, stop.get_token());
  runUntil(main, [&] { return built != nullptr; });

  stop.request_stop();
  // The caller resumes without the main thread's help...
  EXPECT_EQ(answer.get(), std::nullopt);
  EXPECT_EQ(log.closed, 0);
  // ...and the window goes on the main thread's next turn.
  main.runPending();
  EXPECT_EQ(log.closed, 1);
  EXPECT_FALSE(built->answer(3));
}

TEST(PendingPromptTest, AStopBeforeTheWindowIsBuiltMeansNoWindowAtAll) {
  ManualMainQueue main;
  WindowLog log;
  std::promise<std::optional<int>> result;
  auto answer = result.get_future();
  std::shared_ptr<PendingPrompt<int>> built;
  std::stop_source stop;
  auto worker = ask(main, log, result, built, stop.get_token());
  while (main.size() == 0) std::this_thread::yield();  // the opening is queued, not yet run

  stop.request_stop();
  EXPECT_EQ(answer.get(), std::nullopt);
  main.runPending();
  EXPECT_EQ(log.built, 0);
  EXPECT_EQ(log.closed, 0);

  // A request stopped before it asks never posts anything.
  std::promise<std::optional<int>> second;
  auto late = ask(main, log, second, built, stop.get_token());
  EXPECT_EQ(second.get_future().get(), std::nullopt);
  EXPECT_EQ(main.size(), 0U);
}

TEST(PendingPromptTest, ANewerPromptOfTheSameKindEndsTheOlderWithNothing) {
  ManualMainQueue main;
  PromptSlot slot;
  WindowLog firstLog, secondLog, otherLog;
  std::promise<std::optional<int>> firstResult, secondResult, otherResult;
  std::shared_ptr<PendingPrompt<int>> first, second, other;
  std::stop_source stop;
  auto firstWorker = ask(main, firstLog, firstResult, first, stop.get_token(), &slot);
  runUntil(main, [&] { return first != nullptr; });
  PromptSlot otherKind;
  auto otherWorker = ask(main, otherLog, otherResult, other, stop.get_token(), &otherKind);
  runUntil(main, [&] { return other != nullptr; });

  auto secondWorker = ask(main, secondLog, secondResult, second, stop.get_token(), &slot);
  runUntil(main, [&] { return second != nullptr; });
  EXPECT_EQ(firstResult.get_future().get(), std::nullopt);
  EXPECT_EQ(firstLog.closed, 1);
  EXPECT_EQ(slot.pending().get(), second.get());
  // Another kind is not touched.
  EXPECT_EQ(otherLog.closed, 0);
  EXPECT_FALSE(other->isAnswered());

  second->answer(2);
  second->closeWindow();
  other->answer(5);
  other->closeWindow();
  EXPECT_EQ(secondResult.get_future().get(), 2);
  EXPECT_EQ(otherResult.get_future().get(), 5);
  secondWorker.join();
  main.runPending();
  EXPECT_EQ(slot.pending(), nullptr);  // an answered prompt leaves its slot
}

TEST(PendingPromptTest, AnAnswerAndAStopAtOnceResumeTheCallerExactlyOnce) {
  for (int round = 0; round < 200; ++round) {
    SCOPED_TRACE(round);
    ManualMainQueue main;
    WindowLog log;
    std::promise<std::optional<int>> result;
    auto answer = result.get_future();
    std::shared_ptr<PendingPrompt<int>> built;
    std::stop_source stop;
    auto worker = ask(main, log, result, built, stop.get_token());
    runUntil(main, [&] { return built != nullptr; });
    std::atomic<bool> go = false;
    std::jthread stopper([&] {
      while (!go) std::this_thread::yield();
      stop.request_stop();
    });
    go = true;
    const bool answered = built->answer(1);
    const auto got = answer.get();  // set_value twice would throw
    EXPECT_EQ(got.has_value(), answered);
    stopper.join();
    main.runPending();
    built->closeWindow();
    EXPECT_EQ(log.closed, 1);
  }
}

TEST(PendingPromptTest, WorkPostedForASharedSlotKeepsItAliveAfterItsOwnerLetsGo) {
  ManualMainQueue main;
  auto slot = std::make_shared<PromptSlot>();
  const std::weak_ptr<PromptSlot> watched = slot;
  std::shared_ptr<PendingPrompt<int>> built;
  std::promise<std::optional<int>> result;
  auto answer = result.get_future();
  std::jthread worker([&, slot] {
    result.set_value(askOnMainThread<int>(
        main.poster(), [&](const std::shared_ptr<PendingPrompt<int>>& prompt) { built = prompt; }, {}, slot));
  });
  runUntil(main, [&] { return built != nullptr; });
  built->answer(3);
  EXPECT_EQ(answer.get(), 3);
  worker.join();
  // The owner (say, the live panels) goes before the slot's release has run.
  slot.reset();
  built.reset();
  EXPECT_FALSE(watched.expired());
  main.runPending();
  EXPECT_TRUE(watched.expired());
}

}  // namespace
}  // namespace palvex
