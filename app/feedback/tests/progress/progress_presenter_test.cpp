/*
 * Checks when the progress panel appears, changes and goes, and what its rows say, without any
 * widgets. A Harness joins a ProgressPresenter to a manual clock and to a RecordingDisplay that
 * writes each call down with its time. Tests move the clock, report operations by short names and
 * compare the written lines or the presenter's entries. The timing scripts run a second time with
 * a scheduler that ignores cancellation, and must give the same lines. Fractions, details and
 * titles are also checked on single entries, with no presenter involved.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "palvex/core/l10n/L10n.hpp"
#include "palvex/feedback/ProgressPresenter.hpp"
#include "palvex/platform/Scheduler.hpp"

namespace palvex {
namespace {

using std::chrono::milliseconds;
using State = ProgressPresenter::State;

// Writes each call as "<ms> show|update|hide <rows>", a row by its action id.
class RecordingDisplay final : public ProgressPanelDisplay {
 public:
  // start_ is read from clock_, not from the parameter, which has been moved from by then. This
  // relies on clock_ being declared before start_.
  explicit RecordingDisplay(std::shared_ptr<Scheduler> clock) : clock_(std::move(clock)), start_(clock_->now()) {}

  void showPanel(const std::vector<ProgressRow>& rows, CancelHandler cancel) override {
    record("show", rows);
    // Kept so that a test can press Cancel by calling it, even after the presenter has been
    // destroyed.
    cancel_ = std::move(cancel);
  }
  void updatePanel(const std::vector<ProgressRow>& rows) override { record("update", rows); }
  void hidePanel() override { record("hide", {}); }

  std::vector<std::string> calls;
  std::vector<ProgressRow> rows;
  CancelHandler cancel_;

 private:
  void record(const std::string& kind, const std::vector<ProgressRow>& shown) {
    const auto ms = std::chrono::duration_cast<milliseconds>(clock_->now() - start_).count();
    std::string line = std::to_string(ms) + " " + kind;
    // Turns the title "action.a" into "a", so two rows shown after 900 ms read "900 show a b". A
    // title shorter than the prefix would make substr throw.
    for (const ProgressRow& row : shown) line += " " + row.title.substr(std::string("action.").size());
    calls.push_back(line);
    rows = shown;
  }

  std::shared_ptr<Scheduler> clock_;
  Scheduler::Clock::time_point start_;
};

// Runs calls even after they were cancelled, as a timer that fires before its
// cancellation lands would.
class LateCancellingScheduler final : public Scheduler {
 public:
  explicit LateCancellingScheduler(std::shared_ptr<ManualScheduler> clock) : clock_(std::move(clock)) {}
  ScheduledCall schedule(milliseconds delay, std::function<void()> work) override {
    // The real handle stays here and the caller gets an empty one. Cancelling that has no effect
    // on the clock, so the work still runs when its time comes.
    held_.push_back(clock_->schedule(delay, std::move(work)));
    return ScheduledCall();
  }
  Clock::time_point now() const override { return clock_->now(); }

 private:
  std::shared_ptr<ManualScheduler> clock_;
  std::vector<ScheduledCall> held_;
};

enum class Cancelling { honoured, late };

// Members are initialised in the order they are declared, which the constructor depends on: the
// text mode comes first, then the clock, and the scheduler and display that are built on it before
// the presenter. The display reads the manual clock itself, so its times are the same with either
// scheduler.
struct Harness {
  explicit Harness(Cancelling cancelling = Cancelling::honoured)
      : clock(std::make_shared<ManualScheduler>()),
        scheduler(cancelling == Cancelling::late
                      ? std::shared_ptr<Scheduler>(std::make_shared<LateCancellingScheduler>(clock))
                      : std::shared_ptr<Scheduler>(clock)),
        display(std::make_shared<RecordingDisplay>(clock)),
        presenter(std::make_unique<ProgressPresenter>(scheduler, display)),
        start(clock->now()) {}

  // Moves the clock to `ms` after the start.
  void at(long ms) {
    // `ms` counts from the start, not from the last step: at(300) followed by at(1000) advances by
    // 700. Times in a script must therefore not go back.
    clock->advance(milliseconds(ms) - std::chrono::duration_cast<milliseconds>(clock->now() - start));
  }
  // The first use of a name gives it an id, and later uses return the same one. References into a
  // std::map stay valid when further names are added.
  const UUID& id(const std::string& name) {
    auto [it, added] = ids.try_emplace(name, UUID::random());
    return it->second;
  }
  void started(const std::string& name, std::int64_t count = 1) {
    presenter->operationStarted(id(name), ActionID(name), count, {});
  }
  void waiting(const std::string& name, bool isWaiting) { presenter->operationWaiting(id(name), isWaiting); }
  void finished(const std::string& name) { presenter->operationFinished(id(name)); }

  L10n::ScopedTestMode texts;
  std::shared_ptr<ManualScheduler> clock;
  std::shared_ptr<Scheduler> scheduler;
  std::shared_ptr<RecordingDisplay> display;
  std::unique_ptr<ProgressPresenter> presenter;
  Scheduler::Clock::time_point start;
  std::map<std::string, UUID> ids;
};

TEST(ProgressPresenterTest, ShowsHidesAndRefreshesThePanelOnTime) {
  struct Case {
    const char* name;
    std::function<void(Harness&)> script;
    std::vector<std::string> calls;
    State finalState;
  };
  const std::vector<Case> cases = {
      {"a start and finish within the delay never shows",
       [](Harness& h) {
         // Finished at 300, well before the reveal at 900, so the display is never called.
         h.started("a");
         h.at(300);
         h.finished("a");
         h.at(3000);
       },
       {},
       State::idle},
      {"a start right after a finish shows once, a delay after the second start",
       [](Harness& h) {
         // The finish at 800 withdraws the reveal due at 900. The second operation gets a full
         // delay of its own: 800 + 900 = 1700.
         h.started("a");
         h.at(800);
         h.finished("a");
         h.started("b");
         h.at(3000);
       },
       {"1700 show b"},
       State::shown},
      {"starts half a second apart show together, a delay after the first",
       [](Harness& h) {
         // The second start joins the reveal already under way and does not postpone it: both
         // appear at 900, not at 1400.
         h.started("a");
         h.at(500);
         h.started("b");
         h.at(3000);
       },
       {"900 show a b"},
       State::shown},
      {"waiting shrinks the panel, all waiting hides it, a resume shows it again after a delay",
       [](Harness& h) {
         // With both waiting there is nothing to show, so the panel goes at 1200. The resume at
         // 1500 counts as a fresh start: 1500 + 900 = 2400, and only the resumed row is listed.
         h.started("a");
         h.at(100);
         h.started("b");
         h.at(1000);
         h.waiting("a", true);
         h.at(1200);
         h.waiting("b", true);
         h.at(1500);
         h.waiting("a", false);
         h.at(5000);
       },
       {"900 show a b", "1000 update b", "1200 hide", "2400 show a"},
       State::shown},
      {"a wait during the delay withdraws the reveal; the resume starts the delay again",
       [](Harness& h) {
         // The reveal due at 900 is dropped at 300. Time already waited does not count after the
         // resume, so the panel comes at 600 + 900 = 1500.
         h.started("a");
         h.at(300);
         h.waiting("a", true);
         h.at(600);
         h.waiting("a", false);
         h.at(5000);
       },
       {"1500 show a"},
       State::shown},
      {"reports while hidden draw nothing; while shown each one redraws",
       [](Harness& h) {
         // The two reports at 300 leave no line. After the reveal, each report or start adds one
         // "update", even when several fall on the same millisecond.
         h.started("a", 3);
         h.at(300);
         h.presenter->operationProgressed(h.id("a"), 1, 3);
         h.presenter->operationItemProgressed(h.id("a"), 0.5);
         h.at(1000);
         h.presenter->operationProgressed(h.id("a"), 2, 3);
         h.presenter->operationItemProgressed(h.id("a"), 0.5);
         h.started("b");
         h.at(1200);
         h.finished("a");
         h.finished("b");
       },
       {"900 show a", "1000 update a", "1000 update a", "1000 update a b", "1200 update b", "1200 hide"},
       State::idle},
      {"unknown ids and waits that change nothing are ignored",
       [](Harness& h) {
         // "ghost" gets an id here but is never started, so the presenter does not know it. The
         // repeated wait at 1100 adds no second "hide", and the state is idle although the waiting
         // operation is still listed.
         h.started("a");
         h.at(1000);
         h.waiting("a", false);
         h.waiting("ghost", true);
         h.presenter->operationProgressed(h.id("ghost"), 1, 2);
         h.presenter->operationItemProgressed(h.id("ghost"), 0.5);
         h.at(1100);
         h.waiting("a", true);
         h.waiting("a", true);
         h.at(3000);
       },
       {"900 show a", "1100 hide"},
       State::idle},
      {"a repeated id is a further row; its finish removes both",
       [](Harness& h) {
         // The wait marks just one of the two rows that share the id, which leaves one on the
         // panel at 1000. The finish takes both, so nothing remains to show.
         h.started("a");
         h.at(100);
         h.started("a");
         h.at(1000);
         h.waiting("a", true);
         h.at(1100);
         h.finished("a");
       },
       {"900 show a a", "1000 update a", "1100 hide"},
       State::idle},
  };
  for (const Case& c : cases) {
    // Both runs expect the same calls, so a reveal that fires after it was withdrawn has to
    // recognise that it is out of date and do nothing.
    for (const Cancelling cancelling : {Cancelling::honoured, Cancelling::late}) {
      SCOPED_TRACE(std::string(c.name) + (cancelling == Cancelling::late ? " (cancelled timers still fire)" : ""));
      Harness h(cancelling);
      c.script(h);
      EXPECT_EQ(h.display->calls, c.calls);
      EXPECT_EQ(h.presenter->state(), c.finalState);
      // With late cancelling, withdrawn timers remain in the clock on purpose, so counting them
      // would prove nothing.
      if (cancelling == Cancelling::honoured && c.finalState != State::pending) {
        EXPECT_EQ(h.clock->pendingCount(), 0u) << "a withdrawn reveal is still scheduled";
      }
    }
  }
}

TEST(ProgressPresenterTest, ARevealIsPendingUntilItsDelayHasPassed) {
  Harness h;
  h.started("a");
  EXPECT_EQ(h.presenter->state(), State::pending);
  // One millisecond before the delay ends nothing has been drawn; at 900 exactly the panel is up.
  h.at(899);
  EXPECT_EQ(h.presenter->state(), State::pending);
  EXPECT_TRUE(h.display->calls.empty());
  h.at(900);
  EXPECT_EQ(h.presenter->state(), State::shown);
}

TEST(ProgressPresenterTest, FractionAndProgressTextFollowTheCounts) {
  L10n::ScopedTestMode texts;
  struct Case {
    std::int64_t itemCount;
    std::optional<std::int64_t> completed;
    std::optional<double> itemFraction;
    std::optional<double> fraction;
    std::string detail;
    std::string itemName = {};
  };
  // The fraction is (completed + itemFraction) / itemCount, held between 0 and 1, where a missing
  // part counts as 0: 1 done of 3 and 0.4 of the next give 1.4 / 3. With both parts missing there
  // is none. The percentage in the text is that of the current item and is cut, not rounded: 0.999
  // reads 99 and 0.427 reads 42.
  const std::vector<Case> cases = {
      {3, 1, 0.4, 1.4 / 3, "progress.completedPercent %lld %lld %lld(1, 3, 40)"},
      {1, std::nullopt, 0.999, 0.999, "progress.percent %lld(99)"},
      {5, std::nullopt, std::nullopt, std::nullopt, "progress.items %lld(5)"},
      {5, 2, std::nullopt, 0.4, "progress.completed %lld %lld(2, 5)"},
      {4, std::nullopt, 0.5, 0.125, "progress.completedPercent %lld %lld %lld(0, 4, 50)"},
      {1, 1, std::nullopt, 1.0, "progress.items %lld(1)"},
      // A count below 2 divides by 1, so nothing divides by zero.
      {0, 0, std::nullopt, 0.0, "progress.items %lld(0)"},
      {0, std::nullopt, 0.25, 0.25, "progress.percent %lld(25)"},
      // More done than the count (a late or wrong report) stays at the end.
      {2, 5, 0.5, 1.0, "progress.completedPercent %lld %lld %lld(5, 2, 50)"},
      {2, -3, std::nullopt, 0.0, "progress.completed %lld %lld(-3, 2)"},
      // One input is named, with its percentage once that is known.
      {1, std::nullopt, std::nullopt, std::nullopt, "holiday.mov", "holiday.mov"},
      {1, std::nullopt, 0.427, 0.427, "progress.itemPercent %@ %lld(holiday.mov, 42)", "holiday.mov"},
      {1, 1, std::nullopt, 1.0, "holiday.mov", "holiday.mov"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("count " + std::to_string(c.itemCount) + ", completed " +
                 (c.completed ? std::to_string(*c.completed) : "none") + ", item " +
                 (c.itemFraction ? std::to_string(*c.itemFraction) : "none"));
    ProgressPresenter::Entry entry{.id = UUID::random(), .actionID = "file.copy", .itemCount = c.itemCount};
    entry.completed = c.completed;
    entry.itemFraction = c.itemFraction;
    entry.itemName = c.itemName;
    // Stops the test when one side has a value and the other has none, so the dereference below is
    // valid.
    ASSERT_EQ(entry.fraction().has_value(), c.fraction.has_value());
    if (c.fraction) {
      EXPECT_DOUBLE_EQ(*entry.fraction(), *c.fraction);
    }
    EXPECT_EQ(entry.detail(), c.detail);
  }
}

TEST(ProgressPresenterTest, ItemFractionsAreClampedAndNeverMoveBackWithinAnItem) {
  struct Case {
    std::vector<double> reports;
    double stored;
  };
  // The stored value is the highest report so far, held between 0 and 1. NaN needs its own cases
  // because every ordering comparison with it is false: as a first report it counts as 0, and
  // later it leaves 0.6 alone.
  const std::vector<Case> cases = {
      {{-0.5}, 0.0},
      {{7}, 1.0},
      {{std::numeric_limits<double>::quiet_NaN()}, 0.0},
      {{0.6, 0.4}, 0.6},
      {{0.6, std::numeric_limits<double>::quiet_NaN()}, 0.6},
      {{0.2, 0.7}, 0.7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.reports));
    Harness h;
    h.started("a", 2);
    for (double report : c.reports) h.presenter->operationItemProgressed(h.id("a"), report);
    ASSERT_EQ(h.presenter->entries().size(), 1u);
    EXPECT_EQ(h.presenter->entries()[0].itemFraction, c.stored);
  }

  // A new count starts the next item from nothing.
  Harness h;
  h.started("a", 2);
  h.presenter->operationItemProgressed(h.id("a"), 0.6);
  // One item done out of a claimed 99, while the operation was started with 2.
  h.presenter->operationProgressed(h.id("a"), 1, 99);
  const auto& entry = h.presenter->entries()[0];
  EXPECT_EQ(entry.completed, 1);
  EXPECT_EQ(entry.itemFraction, std::nullopt);
  EXPECT_EQ(entry.itemCount, 2) << "the total of a progress report does not replace the count";
  // 0.2 is below the earlier 0.6 but belongs to the next item, so it is accepted. The whole is
  // then (1 + 0.2) / 2 = 0.6.
  h.presenter->operationItemProgressed(h.id("a"), 0.2);
  EXPECT_EQ(h.presenter->entries()[0].itemFraction, 0.2);
  EXPECT_DOUBLE_EQ(*h.presenter->entries()[0].fraction(), 0.6);
}

TEST(ProgressPresenterTest, EntriesKeepTheirStartAndRestartItWhenTheyResume) {
  Harness h;
  h.at(200);
  h.started("a", 4);
  h.started("b");
  const auto startedAt = h.clock->now();
  // Fields not named here keep their defaults, so the comparison also shows that a new entry has
  // no progress and is not waiting.
  const ProgressPresenter::Entry expected{.id = h.id("a"), .actionID = "a", .itemCount = 4, .startedAt = startedAt};
  EXPECT_EQ(h.presenter->entries()[0], expected);

  h.at(700);
  h.waiting("a", false);  // not waiting: nothing changes
  EXPECT_EQ(h.presenter->entries()[0].startedAt, startedAt);
  // Waiting takes the entry out of activeEntries() but leaves its start time alone; only the
  // resume at 1500 sets a new one.
  h.waiting("a", true);
  EXPECT_EQ(h.presenter->entries()[0].startedAt, startedAt);
  ASSERT_EQ(h.presenter->activeEntries().size(), 1u);
  EXPECT_EQ(h.presenter->activeEntries()[0].id, h.id("b"));
  h.at(1500);
  h.waiting("a", false);
  EXPECT_EQ(h.presenter->entries()[0].startedAt, h.clock->now());
  EXPECT_FALSE(h.presenter->entries()[0].isWaiting);
}

TEST(ProgressPresenterTest, TitlesAreTheActionsTexts) {
  // No text test mode is active here, so a known action gives its real text, and an unknown one
  // falls back to its key.
  ProgressPresenter::Entry known{.actionID = "image.resize"};
  EXPECT_EQ(known.title(), "Resize Image");
  ProgressPresenter::Entry unknown{.actionID = "nowhere.nothing"};
  EXPECT_EQ(unknown.title(), "action.nowhere.nothing");
}

TEST(ProgressPresenterTest, AScriptActionIsTitledWithItsOwnNameNotItsKey) {
  Harness h;
  const std::string script = "custom." + UUID::random().string();
  std::vector<std::string> asked;
  // An empty name means that the callback has none to offer, and the title then comes from the
  // action's text key.
  h.presenter->setActionNames([&](const ActionID& id) -> std::string {
    asked.push_back(id.rawValue());
    return id.isCustom() ? "Shrink PDFs" : std::string();
  });
  h.started(script);
  h.started("image.resize");
  ASSERT_EQ(h.presenter->entries().size(), 2u);
  EXPECT_EQ(h.presenter->entries()[0].title(), "Shrink PDFs");
  EXPECT_EQ(h.presenter->entries()[1].title(), "action.image.resize");
  // Each name is asked for once, in the order of the starts. The titles read above caused no
  // further question, so the name is fetched at the start and kept.
  EXPECT_EQ(asked, (std::vector<std::string>{script, "image.resize"}));
}

TEST(ProgressPresenterTest, CancelOnlyAsksAndTheRowStaysUntilFinished) {
  Harness h;
  std::vector<UUID> asked;
  h.presenter->setOnCancel([&asked](const UUID& id) { asked.push_back(id); });
  h.started("a");
  h.started("b");
  // The display receives the cancel handler with showPanel(), so the panel has to be revealed
  // before anything can be pressed.
  h.at(900);
  ASSERT_TRUE(h.display->cancel_);
  const auto calls = h.display->calls;

  h.display->cancel_(h.id("b"));
  EXPECT_EQ(asked, std::vector<UUID>{h.id("b")});
  EXPECT_EQ(h.presenter->entries().size(), 2u);
  EXPECT_EQ(h.display->calls, calls) << "pressing Cancel redraws nothing";
  h.finished("b");
  EXPECT_EQ(h.display->calls.back(), "900 update a");

  // Without a callback the button does nothing; once the presenter is gone,
  // a press that was already on its way does nothing either.
  h.presenter->setOnCancel(nullptr);
  h.display->cancel_(h.id("a"));
  // Sets a working callback again, so that the silence after the next press can only come from the
  // presenter being gone.
  h.presenter->setOnCancel([&asked](const UUID& id) { asked.push_back(id); });
  h.presenter.reset();
  h.display->cancel_(h.id("a"));
  // Still the single press from the beginning; neither of the two later ones was passed on.
  EXPECT_EQ(asked.size(), 1u);
}

}  // namespace
}  // namespace palvex
