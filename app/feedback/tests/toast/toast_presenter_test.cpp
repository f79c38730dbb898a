/*
 * Drives ToastPresenter with a clock moved by hand, a display that just records, and two queues in
 * place of threads and the event loop. A press of Undo puts a job in jobs_, the job's outcome
 * lands in posted_, and finishUndos carries both through in that order. Nothing moves until a test
 * says so, which lets the tests look at the states between a press, its outcome and the closing of
 * the toast. The final test swaps the queues for the presenter's own worker and real events.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

#include "palvex/core/l10n/L10n.hpp"
#include "palvex/feedback/ToastPresenter.hpp"
#include "palvex/support/Log.hpp"
#include "palvex/testing/TestEnvironment.hpp"
#include "palvex/testing/WidgetTesting.hpp"

namespace palvex {
namespace {

using namespace std::chrono_literals;

// Records what the presenter shows; `undo` is the Undo button of the toast
// on screen.
class RecordingDisplay final : public ToastDisplay {
 public:
  // The counter tells a new toast from an unchanged one even when both have the same content.
  void showToast(const ToastContent& content, std::function<void()> undoPressed) override {
    current = content;
    undo = std::move(undoPressed);
    ++shows;
  }
  // Drops the callback along with the content, so a test that wants to press the button of a
  // closed toast has to copy `undo` beforehand.
  void hideToast() override {
    current.reset();
    undo = nullptr;
  }

  std::optional<ToastContent> current;
  std::function<void()> undo;
  int shows = 0;
};

// Counts the calls of an undo action; the action holds the counter, so the
// counter's use count tells whether the presenter still holds the action.
struct UndoProbe {
  std::shared_ptr<std::atomic<int>> calls = std::make_shared<std::atomic<int>>(0);
  std::shared_ptr<std::thread::id> thread = std::make_shared<std::thread::id>();

  UndoAction action() const {
    // The lambda holds its own shares of both pointers, so it stays valid after the probe is gone.
    // The id is written before the atomic counter goes up, so a reader that has seen the new count
    // also sees the id.
    return [calls = calls, thread = thread] {
      *thread = std::this_thread::get_id();
      ++*calls;
    };
  }
  // Every living copy of the action adds one to the use count; a count of 1 means the probe's own
  // pointer is the last.
  bool released() const { return calls.use_count() == 1; }
};

// The clock, display and queues are declared before the presenter, so they exist when it is built
// and outlive it when the fixture is torn down.
class ToastPresenterTest : public ::testing::Test {
 protected:
  // Runs the undo jobs handed to the runner on a thread of their own, one
  // after another, then what they posted to the main thread.
  void finishUndos() {
    // Emptying the queue before running it means a job that adds another leaves it for the next
    // call instead of changing the vector being walked.
    auto pending = std::exchange(jobs_, {});
    // Joining each thread before going on makes its push to posted_ visible here, so the queue
    // needs no lock.
    for (auto& job : pending) std::thread(std::move(job)).join();
    auto work = std::exchange(posted_, {});
    for (auto& item : work) item();
  }
  // The toast on screen stays exactly `time`.
  void expectStaysFor(std::chrono::milliseconds time) {
    ASSERT_TRUE(display_->current);
    // Checks both sides of the limit: for 1600 ms the toast is still open at 1599 and closed at
    // 1600. It also leaves the display empty for whatever is shown next.
    clock_->advance(time - 1ms);
    EXPECT_TRUE(display_->current) << "closed before " << time.count() << " ms";
    clock_->advance(1ms);
    EXPECT_FALSE(display_->current) << "still open after " << time.count() << " ms";
  }

  // In this mode a text comes back as its key with the arguments in brackets, such as
  // "feedback.count %lld(5)", so the expected strings do not depend on a translation.
  L10n::ScopedTestMode texts_;
  std::shared_ptr<ManualScheduler> clock_ = std::make_shared<ManualScheduler>();
  std::shared_ptr<RecordingDisplay> display_ = std::make_shared<RecordingDisplay>();
  std::vector<std::function<void()>> jobs_;
  std::vector<std::function<void()>> posted_;
  // Neither callback runs what it is given; both just queue it, which keeps the press, the undo
  // and its outcome as separate steps.
  std::unique_ptr<ToastPresenter> presenter_ = std::make_unique<ToastPresenter>(
      clock_, display_, [this](std::function<void()> job) { jobs_.push_back(std::move(job)); },
      [this](std::function<void()> work) { posted_.push_back(std::move(work)); });
};

TEST_F(ToastPresenterTest, NoticesReadAndLastAsTheirKindSays) {
  struct Case {
    const char* name;
    ActionFeedback feedback;
    bool withUndo;
    ToastContent expected;
    std::chrono::milliseconds time;
  };
  // A plain success stays 1600 ms and one with a detail 2600, where an empty detail still counts
  // as one. Partial and error notices stay 3400 ms with or without a detail, and an undo offer
  // stretches a success to 6000. The count is added after the text from two items on, unless the
  // text has a place for it; an error's text is shown as it is, placeholders included.
  const std::vector<Case> cases = {
      {"one item",
       ActionFeedback::success("done", 1),
       false,
       {"done", std::nullopt, "checkmark.circle", false},
       1600ms},
      {"one item with a detail",
       ActionFeedback::success("done", 1, "smaller"),
       false,
       {"done", "smaller", "checkmark.circle", false},
       2600ms},
      {"an empty detail",
       ActionFeedback::success("done", 1, ""),
       false,
       {"done", "", "checkmark.circle", false},
       2600ms},
      {"five items",
       ActionFeedback::success("done", 5),
       false,
       {"done · feedback.count %lld(5)", std::nullopt, "checkmark.circle", false},
       1600ms},
      {"count in the text",
       ActionFeedback::success("done %lld", 5),
       false,
       {"done %lld(5)", std::nullopt, "checkmark.circle", false},
       1600ms},
      {"partial",
       ActionFeedback::partial("done", 3, 2),
       false,
       {"done · feedback.partial %lld %lld(3, 2)", std::nullopt, "exclamationmark.triangle", true},
       3400ms},
      {"partial with a detail",
       ActionFeedback::partial("done", 3, 2, "read-only"),
       false,
       {"done · feedback.partial %lld %lld(3, 2)", "read-only", "exclamationmark.triangle", true},
       3400ms},
      {"error",
       ActionFeedback::error("Disk <b>full</b> & %@"),
       false,
       {"Disk <b>full</b> & %@", std::nullopt, "xmark.circle", true},
       3400ms},
      {"success with undo",
       ActionFeedback::success("done", 1, "smaller"),
       true,
       {"done", "smaller", "checkmark.circle", false},
       6000ms},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.withUndo) {
      // The probe is a temporary, which is fine because the action shares ownership of its
      // counters.
      presenter_->show(c.feedback, UndoProbe().action());
    } else {
      presenter_->show(c.feedback);
    }
    ASSERT_TRUE(display_->current);
    EXPECT_EQ(*display_->current, c.expected);
    EXPECT_EQ(static_cast<bool>(display_->undo), c.withUndo);
    expectStaysFor(c.time);
  }
}

TEST_F(ToastPresenterTest, ANewToastReplacesTheOldAndTheOldTimerNeverClosesIt) {
  presenter_->show(ActionFeedback::success("first", 1));
  clock_->advance(1000ms);
  // Shown at 1000 ms with a detail, this toast ends at 1000 + 2600 = 3600 ms, while the first
  // would have ended at 1600. The steps below stop at 2000, 3599 and 3600 ms.
  presenter_->show(ActionFeedback::success("second", 1, "detail"));
  ASSERT_TRUE(display_->current);
  EXPECT_EQ(display_->current->text, "second");
  EXPECT_EQ(clock_->pendingCount(), 1u) << "the first toast's timer is still pending";

  // Past the first toast's end, inside the second's.
  clock_->advance(1000ms);
  ASSERT_TRUE(display_->current);
  EXPECT_EQ(display_->current->text, "second");
  clock_->advance(1599ms);
  EXPECT_TRUE(display_->current);
  clock_->advance(1ms);
  EXPECT_FALSE(display_->current);
}

TEST_F(ToastPresenterTest, EachToastShownIsLoggedAtDebugLevelWithItsFirstLine) {
  testing::ScopedEnv level("PALVEX_LOG_LEVEL", "debug");
  LogCapture log;
  UndoProbe probe;
  presenter_->show(ActionFeedback::success("moved", 3, "to Archive"), probe.action());
  presenter_->show(ActionFeedback::error("Disk full"));
  const auto debug = journalPriority(LogLevel::debug);
  // The count belongs to the first line and is logged; the detail "to Archive" is not.
  EXPECT_EQ(log.records(), (std::vector<LogRecord>{
                               {LogCategory::app, debug, "Notice shown: moved · feedback.count %lld(3)"},
                               {LogCategory::app, debug, "Notice shown: Disk full"},
                           }));
}

TEST_F(ToastPresenterTest, UndoClosesTheToastRunsOnceOffTheMainThreadAndSaysUndone) {
  UndoProbe probe;
  presenter_->show(ActionFeedback::success("moved", 3), probe.action());
  // A copy is needed because closing the toast clears the display's own callback, and the test
  // presses again later.
  auto press = display_->undo;
  ASSERT_TRUE(press);

  press();
  EXPECT_FALSE(display_->current) << "the toast closes at once";
  EXPECT_EQ(*probe.calls, 0) << "the action does not run on the main thread";
  press();
  ASSERT_EQ(jobs_.size(), 1u) << "a second press starts nothing";

  finishUndos();
  EXPECT_EQ(*probe.calls, 1);
  EXPECT_NE(*probe.thread, std::this_thread::get_id());
  // `press` is still alive here, so this also shows that the button's callback does not keep the
  // finished action alive.
  EXPECT_TRUE(probe.released());
  ASSERT_TRUE(display_->current);
  EXPECT_EQ(*display_->current, (ToastContent{"feedback.undone", std::nullopt, "checkmark.circle", false}));
  EXPECT_FALSE(display_->undo);
  expectStaysFor(1600ms);

  press();
  EXPECT_TRUE(jobs_.empty()) << "a press after the undo ran starts nothing";
}

TEST_F(ToastPresenterTest, AFailedUndoShowsWhyAndLogsIt) {
  struct Case {
    const char* name;
    UndoAction action;
    std::string expected;
  };
  // The message of a std::exception is put into the text; for a thrown value of another type there
  // is none to read, so a fixed wording stands in.
  const std::vector<Case> cases = {
      {"exception", [] { throw std::runtime_error("\"a.txt\" is gone"); }, "feedback.undoFailed %@(\"a.txt\" is gone)"},
      {"anything else thrown", [] { throw 42; }, "feedback.undoFailed %@(Unknown error)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A capture made anew in each round holds the records of that case alone, so the count of one
    // below is not a running total.
    LogCapture log;
    presenter_->show(ActionFeedback::success("moved", 1), c.action);
    display_->undo();
    finishUndos();
    ASSERT_TRUE(display_->current);
    EXPECT_EQ(*display_->current, (ToastContent{c.expected, std::nullopt, "xmark.circle", true}));
    expectStaysFor(3400ms);
    const auto records = log.records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].category, LogCategory::action);
    EXPECT_EQ(records[0].priority, journalPriority(LogLevel::error));
  }
}

TEST_F(ToastPresenterTest, AnUndoThatCannotStartIsReportedAsFailed) {
  UndoProbe probe;
  // This presenter's runner throws as soon as it is handed a job. The failure therefore has to be
  // caught inside the press itself, and the error toast is there without finishUndos.
  ToastPresenter presenter(
      clock_, display_, [](std::function<void()>) { throw std::runtime_error("no threads left"); },
      [this](std::function<void()> work) { posted_.push_back(std::move(work)); });
  presenter.show(ActionFeedback::success("moved", 1), probe.action());
  display_->undo();
  ASSERT_TRUE(display_->current);
  EXPECT_EQ(display_->current->text, "feedback.undoFailed %@(no threads left)");
  EXPECT_TRUE(display_->current->isError);
  EXPECT_EQ(*probe.calls, 0);
}

TEST_F(ToastPresenterTest, AnExpiredOrReplacedOfferNeverRuns) {
  struct Case {
    const char* name;
    std::function<void()> end;
  };
  const std::vector<Case> cases = {
      {"expired", [this] { clock_->advance(6000ms); }},
      {"replaced", [this] { presenter_->show(ActionFeedback::success("other", 1)); }},
      {"replaced by another offer", [this] { presenter_->show(ActionFeedback::success("other", 1), [] {}); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UndoProbe probe;
    presenter_->show(ActionFeedback::success("moved", 1), probe.action());
    // Copied while the offer is still open, like a click that was already on its way when the
    // toast ended.
    const auto staleButton = display_->undo;
    c.end();
    // Checked before the late press, so the action has to be let go when the offer ends, not when
    // someone next tries to use it.
    EXPECT_TRUE(probe.released()) << "the presenter still holds the action";
    staleButton();
    finishUndos();
    EXPECT_EQ(*probe.calls, 0);
    // Ten seconds is longer than the longest toast time of 6000 ms, so a toast left by this case
    // is closed before the next.
    clock_->advance(10s);
  }
}

TEST_F(ToastPresenterTest, PartialAndErrorNoticesDropTheirUndoOffer) {
  for (const ActionFeedback& feedback : {ActionFeedback::partial("moved", 3, 2), ActionFeedback::error("failed")}) {
    SCOPED_TRACE(std::string(feedback.symbol()));
    UndoProbe probe;
    presenter_->show(feedback, probe.action());
    ASSERT_TRUE(display_->current);
    EXPECT_FALSE(display_->undo);
    // The action is dropped during show itself, not kept until the toast closes.
    EXPECT_TRUE(probe.released());
    expectStaysFor(3400ms);
    EXPECT_EQ(*probe.calls, 0);
  }
}

TEST_F(ToastPresenterTest, AnOutcomeArrivingAfterThePresenterIsGoneIsDropped) {
  UndoProbe probe;
  presenter_->show(ActionFeedback::success("moved", 1), probe.action());
  display_->undo();
  // The jobs are run by hand instead of through finishUndos, so that the outcome stays waiting in
  // posted_ while the presenter is destroyed.
  auto pending = std::exchange(jobs_, {});
  for (auto& job : pending) std::thread(std::move(job)).join();
  const int shows = display_->shows;
  presenter_.reset();
  // The queued work outlives the presenter it reports to, so it has to notice that and do nothing;
  // the undo itself has already run once.
  for (auto& work : posted_) work();
  EXPECT_EQ(*probe.calls, 1);
  EXPECT_EQ(display_->shows, shows);
}

TEST(ToastPresenterWorkerTest, TheOwnWorkerRunsTheUndoOffTheMainThread) {
  L10n::ScopedTestMode texts;
  auto clock = std::make_shared<ManualScheduler>();
  auto display = std::make_shared<RecordingDisplay>();
  UndoProbe probe;
  {
    // Without the two callbacks the presenter uses its own thread and returns to the main thread
    // through the event loop, so the test has to process events while it waits.
    ToastPresenter presenter(clock, display);
    presenter.show(ActionFeedback::success("moved", 1), probe.action());
    display->undo();
    ASSERT_TRUE(
        testing::processEventsUntil([&] { return display->current && display->current->text == "feedback.undone"; }));
    EXPECT_EQ(*probe.calls, 1);
    EXPECT_NE(*probe.thread, std::this_thread::get_id());
  }
  // Checked after the block, when the presenter and whatever its worker held are gone.
  EXPECT_TRUE(probe.released());
}

}  // namespace
}  // namespace palvex
