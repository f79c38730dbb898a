// The operation coordinator with executors of the test's: slots per action
// identifier in first-in-first-out order, the duration from the slot, the
// screening of inputs, the gate, notices, use records, progress, and
// cancellation while a request waits for its slot and while it runs.

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "helpers/CoordinatorDoubles.hpp"
#include "palvex/core/l10n/L10n.hpp"
#include "palvex/pipeline/OperationCoordinator.hpp"
#include "palvex/support/Cancellation.hpp"
#include "palvex/support/Log.hpp"
#include "palvex/testing/TestEnvironment.hpp"

namespace palvex {
namespace {

using testing::EventLog;
using testing::eventually;
using testing::labelOf;
using testing::ManualClock;
using testing::patience;
using testing::ProgressLog;
using testing::RecordingResults;
using testing::ScriptedExecutor;
using testing::succeedEveryInput;
using testing::Turnstile;
using Strings = std::vector<std::string>;

// The result of a submitted request, or a failed test when it never comes.
ActionResult resultOf(const std::shared_future<ActionResult>& future) {
  if (future.wait_for(patience) != std::future_status::ready) {
    // A fatal assertion would need a function returning void, so this one records the failure and
    // the caller goes on with an empty result.
    ADD_FAILURE() << "the request never ended";
    return {};
  }
  return future.get();
}

// Answers every confirmation with yes and logs it.
class YesPanels final : public HostPanels {
 public:
  explicit YesPanels(EventLog& log) : log_(log) {}
  bool confirm(const std::string& title, const std::string&, const std::string&, bool, std::stop_token) override {
    log_.add("confirm " + title);
    return true;
  }

 private:
  EventLog& log_;
};

// The callbacks that make() passes along write into one log, so a test can compare the order of
// gate, executor, notice, use and progress lines as plain text. They hold a pointer to the fixture
// and look up its doubles when they are called, which is why the doubles must outlive the
// coordinator; the tests keep it in a local variable, so it goes first.
class CoordinatorTest : public ::testing::Test {
 public:
  // Makes texts appear as their key with the arguments in parentheses, such as "error.media %@
  // %@(A.1, no video)", so expectations don't depend on a language.
  L10n::ScopedTestMode testMode;
  ManualClock clock;
  std::unique_ptr<Turnstile> turnstilePtr = std::make_unique<Turnstile>();
  std::unique_ptr<EventLog> logPtr = std::make_unique<EventLog>();
  Turnstile& turnstile() { return *turnstilePtr; }
  EventLog& log() { return *logPtr; }
  // Declared after logPtr, since members are initialised in order and this one keeps a reference
  // to the log.
  std::shared_ptr<ProgressLog> progress = std::make_shared<ProgressLog>(*logPtr);
  std::shared_ptr<HostPanels> panels = std::make_shared<YesPanels>(*logPtr);

  // Fresh doubles for the next case of a table; its coordinator is gone.
  void resetDoubles() {
    turnstilePtr = std::make_unique<Turnstile>();
    // The new log comes before progress and panels, which take a reference to it. The clock, the
    // counters, the stored results and refusal are not reset, so a table test that depends on them
    // has to set them itself.
    logPtr = std::make_unique<EventLog>();
    progress = std::make_shared<ProgressLog>(*logPtr);
    panels = std::make_shared<YesPanels>(*logPtr);
  }
  std::optional<ExecutionError> refusal;  // what the gate answers
  std::atomic<int> contextsMade{0};
  // Notices of successes and use records stop at the turnstile as
  // "notice <label>" and "use <parameter>".
  bool holdNoticesAndUses = false;
  std::shared_ptr<RecordingResults> results = std::make_shared<RecordingResults>();
  // Requests told of as they start and end, and ends told of before their
  // result was stored.
  std::atomic<int> started{0};
  std::atomic<int> ended{0};
  std::atomic<int> endedBeforeResult{0};

  std::unique_ptr<OperationCoordinator> make(std::vector<std::shared_ptr<const ActionExecutor>> executors,
                                             std::optional<ExecutorRegistry::ScriptActions> scripts = std::nullopt) {
    OperationCoordinator::Options options;
    options.gate = [this](const ActionRequest& request, const ExecutionContext&, std::stop_token) {
      log().add("gate " + labelOf(request));
      return refusal;
    };
    options.progress = progress;
    options.recordUse = [this](const ActionID& id, const std::optional<InvocationParameter>& parameter) {
      const std::string* option = parameter ? parameter->asOption() : nullptr;
      log().add("use " + id.rawValue() + " " + (option ? *option : "-"));
      // The empty stop token means that a cancellation can't release this wait; the test has to
      // open the name.
      if (holdNoticesAndUses) turnstile().pass("use " + (option ? *option : "-"), {});
    };
    // Runs the work at once on the calling thread instead of handing it over, so progress lines
    // land in the log in the order of the calls.
    options.postToMain = [](std::function<void()> work) { work(); };
    options.now = [this] { return clock.now(); };
    options.results = results;
    options.requestStarted = [this] { ++started; };
    options.requestEnded = [this] {
      // The n-th end needs at least n stored results: a third end with two results stored counts
      // as one too early.
      if (results->stored().size() < std::size_t(++ended)) ++endedBeforeResult;
    };
    return std::make_unique<OperationCoordinator>(
        ExecutorRegistry(executors, std::move(scripts)),
        [this] {
          ++contextsMade;
          ExecutionContext context;
          context.panels = panels;
          return context;
        },
        [this](const ActionFeedback& feedback) {
          log().add("notice " + feedback.mainLine() + (feedback.detailLine() ? " " + *feedback.detailLine() : ""));
          // succeedEveryInput() puts the request's label in the detail line, which gives the
          // turnstile name "notice A". Notices without that line, such as the cancelled one, pass
          // straight through.
          if (holdNoticesAndUses && feedback.detailLine()) turnstile().pass("notice " + *feedback.detailLine(), {});
        },
        std::move(options));
  }

  // A request labelled `label` with `inputs` files named "<label>.<n>".
  ActionRequest request(const std::string& label, const char* actionID, int inputs = 1) {
    ActionRequest request;
    request.id = UUID::random();
    request.actionID = ActionID(actionID);
    std::vector<FileURL> files;
    // These files don't exist. Screening lets a missing input through to the executor, so tests
    // that don't care about item kinds need nothing on disk; the dot lets labelOf() cut "A.1" back
    // to "A".
    for (int i = 1; i <= inputs; ++i) files.push_back(FileURL::path("/in/" + label + "." + std::to_string(i)));
    request.context =
        PalvexContext::files(files, FileKind::generic, inputs > 1 ? SelectionMode::multiple : SelectionMode::single);
    // Has to happen before the request is submitted, or its progress lines would carry the raw id.
    progress->name(request.id, label);
    return request;
  }

  // An executor that stops at the turnstile under the request's label, ends
  // cancelled when stopped there, and otherwise succeeds with every input.
  std::shared_ptr<ScriptedExecutor> holding(const char* actionID, std::optional<int> limit) {
    return std::make_shared<ScriptedExecutor>(
        actionID, limit, [this](const ActionRequest& request, const ExecutionContext&, std::stop_token stop) {
          log().add("execute " + labelOf(request));
          // pass() returns false just when a stop was requested and the name is still closed; the
          // exception is how the executor reports that it was stopped, as opposed to having
          // failed.
          if (!turnstile().pass(labelOf(request), stop)) throw CancellationError();
          return succeedEveryInput(request);
        });
  }
};

// Runs one request down each way a request can end, in this order: A
// succeeds, B has no executor, C fails, D is cancelled while running, E is
// refused by the gate. Returns the results by label.
std::map<std::string, ActionResult> runEveryEnding(CoordinatorTest& test);

TEST_F(CoordinatorTest, RequestsBeyondTheLimitWaitAndStartOldestFirst) {
  struct Case {
    const char* name;
    std::optional<int> limit;  // none: the executor states no limit
    int effectiveLimit;
    int requests;
  };
  // With no limit of its own the executor answers with ActionExecutor::maxConcurrency(), which the
  // last case expects to be 4, so two of its six requests wait.
  for (const auto& c : std::vector<Case>{{"limit 1", 1, 1, 3}, {"limit 2", 2, 2, 4}, {"no stated limit", {}, 4, 6}}) {
    SCOPED_TRACE(c.name);
    resetDoubles();
    auto coordinator = make({holding("test.slow", c.limit)});

    std::vector<std::string> labels;
    std::vector<std::shared_future<ActionResult>> futures;
    for (int i = 0; i < c.requests; ++i) {
      labels.push_back("R" + std::to_string(i));
      futures.push_back(coordinator->submit(request(labels.back(), "test.slow")));
      // Each request is in its place before the next one comes.
      if (i < c.effectiveLimit) {
        ASSERT_TRUE(turnstile().awaitArrivals(i + 1));
      } else {
        // With a limit of 2, R2 must bring the waiting count to 1 and R3 to 2. Seeing each one in
        // the queue before the next submit makes their order certain, which the check of the
        // arrivals relies on.
        ASSERT_TRUE(eventually(
            [&] { return coordinator->waitingCount("test.slow") == std::size_t(i + 1 - c.effectiveLimit); }));
      }
    }
    EXPECT_EQ(turnstile().arrivals().size(), std::size_t(c.effectiveLimit));

    // Each ending request lets exactly the oldest waiting one in.
    for (int i = 0; i < c.requests; ++i) {
      turnstile().open(labels[i]);
      EXPECT_TRUE(resultOf(futures[i]).isCompleteSuccess());
      // Limit 2 and four requests: ending R0 brings the arrivals to min(4, 2 + 0 + 1) = 3, ending
      // R1 to 4, and from then on the minimum holds the number at 4 because nobody is left to let
      // in.
      const auto expectedArrivals = std::min(c.requests, c.effectiveLimit + i + 1);
      ASSERT_TRUE(turnstile().awaitArrivals(expectedArrivals));
      EXPECT_EQ(turnstile().arrivals().size(), std::size_t(expectedArrivals));
    }
    EXPECT_EQ(turnstile().arrivals(), labels);
    EXPECT_EQ(coordinator->waitingCount("test.slow"), 0u);
  }
}

TEST_F(CoordinatorTest, SlotsAreCountedPerActionIdentifier) {
  // One executor kind serving two identifiers: each identifier has its own slot.
  auto coordinator = make({holding("image.compress", 1), holding("image.batchCompress", 1)});
  auto first = coordinator->submit(request("A", "image.compress"));
  ASSERT_TRUE(turnstile().awaitArrivals(1));
  auto other = coordinator->submit(request("B", "image.batchCompress"));
  // A still holds its slot here. If the two identifiers shared one, B would be queued and this
  // wait would run out.
  ASSERT_TRUE(turnstile().awaitArrivals(2));
  EXPECT_EQ(turnstile().arrivals(), (Strings{"A", "B"}));
  turnstile().open("A");
  turnstile().open("B");
  EXPECT_TRUE(resultOf(first).isCompleteSuccess());
  EXPECT_TRUE(resultOf(other).isCompleteSuccess());
}

TEST_F(CoordinatorTest, TheNextRequestRunsOnlyAfterTheNoticeAndTheUseOfTheOneBefore) {
  holdNoticesAndUses = true;
  auto coordinator = make({holding("test.slow", 1)});
  auto a = request("A", "test.slow");
  // The use record names the option and the notice the label. Making them equal gives each request
  // a matching set of turnstile names: "A", "notice A" and "use A".
  a.parameter = InvocationParameter::option("A");
  auto b = request("B", "test.slow");
  b.parameter = InvocationParameter::option("B");
  auto first = coordinator->submit(a);
  ASSERT_TRUE(turnstile().awaitArrivals(1));
  auto second = coordinator->submit(b);
  ASSERT_TRUE(eventually([&] { return coordinator->waitingCount("test.slow") == 1; }));

  turnstile().open("A");
  // Two arrivals are A itself and its notice. B can't be among them while A keeps the only slot,
  // so looking at the last arrival is enough to tell which step was reached.
  ASSERT_TRUE(turnstile().awaitArrivals(2));
  EXPECT_EQ(turnstile().arrivals().back(), "notice A");
  EXPECT_EQ(coordinator->waitingCount("test.slow"), 1u) << "B waits while the notice of A is shown";
  turnstile().open("notice A");
  ASSERT_TRUE(turnstile().awaitArrivals(3));
  EXPECT_EQ(turnstile().arrivals().back(), "use A");
  EXPECT_EQ(coordinator->waitingCount("test.slow"), 1u) << "B waits while the use of A is recorded";
  turnstile().open("use A");
  ASSERT_TRUE(turnstile().awaitArrivals(4));
  EXPECT_EQ(turnstile().arrivals().back(), "B");
  // Opened ahead of time: the turnstile remembers names, so the notice and the use of B will pass
  // without stopping.
  for (const char* name : {"B", "notice B", "use B"}) turnstile().open(name);
  EXPECT_TRUE(resultOf(first).isCompleteSuccess());
  EXPECT_TRUE(resultOf(second).isCompleteSuccess());
}

// A takes its slot, 100 seconds go by while B queues, then each does 5 seconds of work: 105 for A
// and 5 for B. Were the wait counted, B would show 110.
TEST_F(CoordinatorTest, DurationRunsFromTheMomentTheRequestTookItsSlot) {
  auto slow = std::make_shared<ScriptedExecutor>(
      "test.slow", 1, [this](const ActionRequest& request, const ExecutionContext&, std::stop_token stop) {
        if (!turnstile().pass(labelOf(request), stop)) throw CancellationError();
        clock.advance(5);  // the request's own work
        auto outcome = succeedEveryInput(request);
        outcome.result.duration = 999;  // replaced by the measured time
        return outcome;
      });
  auto coordinator = make({slow});
  auto first = coordinator->submit(request("A", "test.slow"));
  ASSERT_TRUE(turnstile().awaitArrivals(1));
  auto second = coordinator->submit(request("B", "test.slow"));
  // B must be in the queue before the clock moves, or the 100 seconds would not fall into its
  // wait.
  ASSERT_TRUE(eventually([&] { return coordinator->waitingCount("test.slow") == 1; }));
  clock.advance(100);  // B waits for its slot all this time
  turnstile().open("A");
  // B can be opened right away: the limit of 1 keeps it out until A is done, so its 5 seconds
  // can't fall into A's time.
  turnstile().open("B");
  EXPECT_DOUBLE_EQ(resultOf(first).duration, 105);
  EXPECT_DOUBLE_EQ(resultOf(second).duration, 5);
}

TEST_F(CoordinatorTest, AnIdentifierWithoutExecutorFailsOnceWithoutURLAndTakesNoSlot) {
  for (const char* id : {"extensions.customActions", "no.such.action", "custom.8C2E1F0A-51B4-4D1E-9A43-2B7D5A9E6F10"}) {
    SCOPED_TRACE(id);
    resetDoubles();
    auto coordinator = make({holding("test.slow", 1)});  // no script actions: custom identifiers have no runner
    auto req = request("A", id, 3);
    clock.advance(7);
    const auto result = resultOf(coordinator->submit(req));

    const std::string text = "error.unsupportedAction %@(" + std::string(id) + ")";
    EXPECT_EQ(result.requestID, req.id);
    EXPECT_TRUE(result.succeeded.empty());
    // One failure without a URL stands for the whole request, although it had three inputs.
    EXPECT_EQ(result.failures, (std::vector<ActionFailure>{{std::nullopt, text}}));
    EXPECT_EQ(result.duration, 0);
    EXPECT_EQ(log().events(), (Strings{"notice " + text})) << "no progress, no context, no gate, no use";
    EXPECT_EQ(contextsMade, 0);
  }
}

TEST_F(CoordinatorTest, ACustomIdentifierIsRunByANewScriptActionRunner) {
  std::vector<std::string> runnersMade;
  ExecutorRegistry::ScriptActions scripts{
      .lookup = [](const UUID&) { return std::optional<CustomAction>(); },
      .makeRunner =
          [&](const ActionID& id, const ExecutorRegistry::CustomLookup&) {
            runnersMade.push_back(id.rawValue());
            return std::make_shared<ScriptedExecutor>(
                id, 2, [](const ActionRequest& request, const ExecutionContext&, std::stop_token) {
                  return succeedEveryInput(request);
                });
          },
  };
  // With no fixed executors, a success can only come from makeRunner.
  auto coordinator = make({}, scripts);
  const char* id = "custom.8C2E1F0A-51B4-4D1E-9A43-2B7D5A9E6F10";
  const auto result = resultOf(coordinator->submit(request("A", id)));
  EXPECT_TRUE(result.isCompleteSuccess());
  EXPECT_EQ(result.succeeded.size(), 1u);
  EXPECT_EQ(runnersMade, (Strings{id}));
  EXPECT_EQ(log().startingWith("use "), (Strings{"use " + std::string(id) + " -"}));
}

TEST_F(CoordinatorTest, AGateRefusalFailsEveryInputInOrderAndSkipsTheExecutor) {
  struct Case {
    const char* name;
    ExecutionError refusal;
    std::string text;
    // When false, the failures still carry the text; just the notice line is left out of the
    // expected log.
    bool noticeShown;
  };
  for (const auto& c : std::vector<Case>{
           {"refusal with notice", ExecutionError::locationUnavailable(), "error.locationUnavailable", true},
           {"AI service not configured: the gate told the user", ExecutionError::aiNotConfigured(),
            "rename.smart.unavailable", false},
       }) {
    SCOPED_TRACE(c.name);
    resetDoubles();
    refusal = c.refusal;
    auto coordinator = make({holding("rename.smart", 1)});
    auto req = request("A", "rename.smart", 3);
    req.parameter = InvocationParameter::option("x");
    const auto result = resultOf(coordinator->submit(req));

    EXPECT_EQ(result.requestID, req.id);
    EXPECT_TRUE(result.succeeded.empty());
    EXPECT_EQ(result.failures, (std::vector<ActionFailure>{{FileURL::path("/in/A.1"), c.text},
                                                           {FileURL::path("/in/A.2"), c.text},
                                                           {FileURL::path("/in/A.3"), c.text}}));
    Strings expected = {"started A rename.smart 3", "gate A"};
    if (c.noticeShown) expected.push_back("notice " + c.text);
    expected.push_back("finished A");
    EXPECT_EQ(log().events(), expected) << "no executor, no use";

    // The slot was given back: the next request of the identifier runs.
    refusal.reset();
    // A refusal that kept the only slot would leave B queued, and resultOf() would report that it
    // never ended.
    auto next = coordinator->submit(request("B", "rename.smart"));
    turnstile().open("B");
    EXPECT_TRUE(resultOf(next).isCompleteSuccess());
  }
}

TEST_F(CoordinatorTest, TheOutcomeIsShownAndItsUseRecordedOnlyAfterASuccess) {
  struct Case {
    const char* name;
    // Decides where the two inputs end up: succeeded or failed. The use is recorded by this and
    // not by the notice, as the third case shows: it sends a success notice and still logs no use.
    bool succeeds;
    bool withNotice;
    Strings expected;
  };
  for (const auto& c : std::vector<Case>{
           {"success with notice",
            true,
            true,
            {"started A test.run 2", "gate A", "notice feedback.done · feedback.count %lld(2) A", "use test.run png",
             "finished A"}},
           {"success without notice",
            true,
            false,
            {"started A test.run 2", "gate A", "use test.run png", "finished A"}},
           {"success notice but nothing succeeded",
            false,
            true,
            {"started A test.run 2", "gate A", "notice feedback.done · feedback.count %lld(2) A", "finished A"}},
       }) {
    SCOPED_TRACE(c.name);
    resetDoubles();
    auto executor = std::make_shared<ScriptedExecutor>(
        "test.run", std::nullopt, [&](const ActionRequest& request, const ExecutionContext&, std::stop_token) {
          ActionOutcome outcome = succeedEveryInput(request);
          if (!c.succeeds) {
            outcome.result.failures = {{request.inputURLs()[0], "bad"}, {request.inputURLs()[1], "bad"}};
            outcome.result.succeeded.clear();
          }
          if (!c.withNotice) outcome.feedback.reset();
          outcome.result.outputURLs = {FileURL::path("/out/A.png")};
          outcome.result.warnings = {"careful"};
          return outcome;
        });
    auto coordinator = make({executor});
    auto req = request("A", "test.run", 2);
    req.parameter = InvocationParameter::option("png");
    const auto result = resultOf(coordinator->submit(req));

    EXPECT_EQ(log().events(), c.expected);
    EXPECT_EQ(result.requestID, req.id);
    EXPECT_EQ(result.succeeded.size(), c.succeeds ? 2u : 0u);
    EXPECT_EQ(result.failures.size(), c.succeeds ? 0u : 2u);
    EXPECT_EQ(result.outputURLs, (std::vector<FileURL>{FileURL::path("/out/A.png")}));
    EXPECT_EQ(result.warnings, (Strings{"careful"}));
  }
}

TEST_F(CoordinatorTest, AnExecutorErrorFailsEveryInputWithItsText) {
  struct Case {
    const char* name;
    std::function<void()> fail;
    std::string text;
  };
  // The first case is an ordinary failure: both inputs fail and the notice carries the error's
  // text. That differs from a stopped request, whose executor throws CancellationError and which
  // ends with no failures.
  for (const auto& c : std::vector<Case>{
           {"a dismissed prompt", [] { throw ExecutionError::cancelled(); }, "error.cancelled"},
           {"an execution error", [] { throw ExecutionError::mediaFailed("A.1", "no video"); },
            "error.media %@ %@(A.1, no video)"},
           {"any other error", [] { throw std::runtime_error("disk on fire"); }, "disk on fire"},
           {"something that is not a std::exception", [] { throw 42; }, "error.unexpected"},
           {"a C string", [] { throw "out of luck"; }, "error.unexpected"},
       }) {
    SCOPED_TRACE(c.name);
    resetDoubles();
    auto executor = std::make_shared<ScriptedExecutor>(
        "test.run", std::nullopt, [&](const ActionRequest&, const ExecutionContext&, std::stop_token) -> ActionOutcome {
          // Moves the clock before throwing, so the duration checked below shows that a failed run
          // is measured too.
          clock.advance(2);
          c.fail();
          return {};
        });
    auto coordinator = make({executor});
    const auto result = resultOf(coordinator->submit(request("A", "test.run", 2)));

    EXPECT_TRUE(result.succeeded.empty());
    EXPECT_EQ(result.failures,
              (std::vector<ActionFailure>{{FileURL::path("/in/A.1"), c.text}, {FileURL::path("/in/A.2"), c.text}}));
    EXPECT_DOUBLE_EQ(result.duration, 2);
    EXPECT_EQ(log().events(), (Strings{"started A test.run 2", "gate A", "notice " + c.text, "finished A"}));
  }
}

// The result belongs to the request: an executor that writes another id (or
// none) into it cannot have it stored or handed out under that id.
TEST_F(CoordinatorTest, TheResultIsStoredUnderTheRequestsOwnId) {
  for (const std::optional<UUID>& written : {std::optional<UUID>(UUID::random()), std::optional<UUID>()}) {
    SCOPED_TRACE(written ? "another id" : "no id");
    resetDoubles();
    // resetDoubles() keeps the old store, and the count of 1 below needs an empty one for each
    // case.
    results = std::make_shared<RecordingResults>();
    auto executor = std::make_shared<ScriptedExecutor>(
        "test.run", std::nullopt, [&](const ActionRequest& request, const ExecutionContext&, std::stop_token) {
          ActionOutcome outcome = succeedEveryInput(request);
          outcome.result.requestID = written.value_or(UUID());
          return outcome;
        });
    auto coordinator = make({executor});
    const ActionRequest sent = request("A", "test.run");
    const auto result = resultOf(coordinator->submit(sent));
    EXPECT_EQ(result.requestID, sent.id);
    ASSERT_EQ(results->stored().size(), 1u);
    EXPECT_EQ(results->stored()[0].requestID, sent.id);
  }
}

TEST_F(CoordinatorTest, CancellingARunningRequestShowsTheCancelledNoticeAndStoresNoFailures) {
  auto coordinator = make({holding("test.slow", 1)});
  auto req = request("A", "test.slow", 2);
  auto future = coordinator->submit(req);
  // Cancelling earlier could stop the request before its executor ran, and "execute A" would be
  // missing from the log.
  ASSERT_TRUE(turnstile().awaitArrivals(1));
  clock.advance(3);
  coordinator->cancel(req.id);
  const auto result = resultOf(future);

  EXPECT_EQ(result.requestID, req.id);
  EXPECT_TRUE(result.succeeded.empty());
  // The two inputs end up in neither list: a cancelled request reports no success and no failure
  // for them.
  EXPECT_TRUE(result.failures.empty());
  EXPECT_DOUBLE_EQ(result.duration, 3);
  EXPECT_EQ(log().events(),
            (Strings{"started A test.slow 2", "gate A", "execute A", "notice feedback.cancelled", "finished A"}));

  // The slot was given back.
  auto next = coordinator->submit(request("B", "test.slow"));
  turnstile().open("B");
  EXPECT_TRUE(resultOf(next).isCompleteSuccess());
}

TEST_F(CoordinatorTest, ARequestCancelledWhileWaitingKeepsItsPlaceAndStopsBeforeTheGate) {
  auto coordinator = make({holding("test.slow", 1)});
  auto a = coordinator->submit(request("A", "test.slow"));
  ASSERT_TRUE(turnstile().awaitArrivals(1));
  auto reqB = request("B", "test.slow");
  auto b = coordinator->submit(reqB);
  ASSERT_TRUE(eventually([&] { return coordinator->waitingCount("test.slow") == 1; }));
  // B has no executor running yet that could notice the stop; the request ends when its turn for
  // the slot comes.
  coordinator->cancel(reqB.id);
  auto c = coordinator->submit(request("C", "test.slow"));
  ASSERT_TRUE(eventually([&] { return coordinator->waitingCount("test.slow") == 2; }));
  EXPECT_EQ(b.wait_for(std::chrono::seconds(0)), std::future_status::timeout) << "B keeps its place in the queue";

  // A's slot goes to B, which ends at once and passes it on to C. B is not opened at the turnstile
  // and doesn't need it, since its executor is not called.
  turnstile().open("A");
  const auto resultB = resultOf(b);
  EXPECT_TRUE(resultB.succeeded.empty());
  EXPECT_TRUE(resultB.failures.empty());
  turnstile().open("C");
  EXPECT_TRUE(resultOf(c).isCompleteSuccess());
  resultOf(a);

  EXPECT_EQ(log().startingWith("gate "), (Strings{"gate A", "gate C"}));
  EXPECT_EQ(turnstile().arrivals(), (Strings{"A", "C"}));
  const auto events = log().events();
  const auto startedB = std::find(events.begin(), events.end(), "started B test.slow 1 B.1");
  ASSERT_NE(startedB, events.end());
  // With one slot nothing else runs between B's start and its end, so its three lines stand next
  // to each other. The B.1 in the first is there because a request with a single input is logged
  // with that input's name.
  EXPECT_EQ(Strings(startedB, startedB + 3),
            (Strings{"started B test.slow 1 B.1", "notice feedback.cancelled", "finished B"}));
  EXPECT_LT(std::find(events.begin(), events.end(), "finished B"),
            std::find(events.begin(), events.end(), "started C test.slow 1 C.1"));
}

TEST_F(CoordinatorTest, CancellingAnEndedOrUnknownRequestDoesNothing) {
  auto coordinator = make({holding("test.slow", 1)});
  auto req = request("A", "test.slow");
  turnstile().open("A");
  EXPECT_TRUE(resultOf(coordinator->submit(req)).isCompleteSuccess());
  coordinator->cancel(req.id);
  coordinator->cancel(UUID::random());
  EXPECT_TRUE(log().startingWith("notice feedback.cancelled").empty());
}

TEST_F(CoordinatorTest, ASecondSubmitOfTheSameIdTakesItsPlaceForCancelling) {
  // Two identifiers give two slots, so both requests can run at the same time under one id.
  auto coordinator = make({holding("test.first", 1), holding("test.second", 1)});
  auto first = request("A", "test.first");
  auto second = request("B", "test.second");
  // Set after request() has named B's own id in the log. The shared id keeps the label A there, so
  // progress lines of both requests read "A".
  second.id = first.id;
  auto firstFuture = coordinator->submit(first);
  ASSERT_TRUE(turnstile().awaitArrivals(1));
  auto secondFuture = coordinator->submit(second);
  ASSERT_TRUE(turnstile().awaitArrivals(2));

  // The first one ending must not take the second one's entry with it.
  turnstile().open("A");
  EXPECT_TRUE(resultOf(firstFuture).isCompleteSuccess());
  coordinator->cancel(first.id);
  if (secondFuture.wait_for(patience) != std::future_status::ready) {
    // Lets the executor finish even though the cancel didn't reach it, before FAIL leaves the
    // test.
    turnstile().open("B");
    FAIL() << "cancelling the id did not reach the later request";
  }
  EXPECT_TRUE(secondFuture.get().succeeded.empty());
  EXPECT_EQ(log().startingWith("notice feedback.cancelled").size(), 1u);
}

TEST_F(CoordinatorTest, TheContextReportsProgressAndWaitingForEachRequest) {
  auto executor = std::make_shared<ScriptedExecutor>(
      "test.run", std::nullopt,
      [](const ActionRequest& request, const ExecutionContext& context, std::stop_token stop) {
        context.reportItemProgress(0.5);
        context.reportProgress(1, 2);
        // The executor asks through the context it was given. The lines "waiting A true" and
        // "waiting A false" around the question come from the coordinator, which tells progress
        // while a panel is open.
        EXPECT_TRUE(context.panels->confirm("Overwrite?", "m", "OK", false, stop));
        context.reportProgress(2, 2);
        return succeedEveryInput(request);
      });
  auto coordinator = make({executor});
  resultOf(coordinator->submit(request("A", "test.run", 2)));
  resultOf(coordinator->submit(request("B", "test.run", 1)));

  EXPECT_EQ(contextsMade, 2) << "a fresh context per request";
  const auto events = log().events();
  const Strings ofA = [&] {
    Strings lines;
    for (const auto& event : events) {
      // The confirm line has no label, so B's question passes this filter too. The use line, "use
      // test.run -", has none either and drops out.
      if (event.find(" A") != std::string::npos || event.starts_with("confirm")) lines.push_back(event);
    }
    return lines;
  }();
  // Ten lines belong to A; the cut keeps out B's confirm line, which comes after them.
  EXPECT_EQ(Strings(ofA.begin(), ofA.begin() + 10),
            (Strings{"started A test.run 2", "gate A", "item A 0.5", "progressed A 1/2", "waiting A true",
                     "confirm Overwrite?", "waiting A false", "progressed A 2/2",
                     "notice feedback.done · feedback.count %lld(2) A", "finished A"}));
}

TEST_F(CoordinatorTest, WithoutProgressTheContextIsTheOneMade) {
  OperationCoordinator::Options options;
  options.postToMain = [](std::function<void()>) { ADD_FAILURE() << "nothing is posted without progress"; };
  std::shared_ptr<HostPanels> seen;
  auto executor = std::make_shared<ScriptedExecutor>(
      "test.run", std::nullopt, [&](const ActionRequest& request, const ExecutionContext& context, std::stop_token) {
        // Keeps the very pointer the executor got. Comparing it with the fixture's shows that the
        // panels were passed on as they are.
        seen = context.panels;
        // Nobody listens here, but an executor can't know that, so the call has to work all the
        // same.
        context.reportProgress(1, 1);
        return succeedEveryInput(request);
      });
  // Built by hand because make() sets progress; the gate, use records and result storage are left
  // out too.
  OperationCoordinator coordinator(
      ExecutorRegistry({executor}),
      [this] {
        ExecutionContext context;
        context.panels = panels;
        return context;
      },
      [](const ActionFeedback&) {}, options);
  EXPECT_TRUE(resultOf(coordinator.submit(request("A", "test.run"))).isCompleteSuccess());
  EXPECT_EQ(seen, panels);
}

TEST_F(CoordinatorTest, DestroyingTheCoordinatorStopsTheRequestsInProgress) {
  // Declared outside the block, so the result can be read after the coordinator is destroyed.
  std::shared_future<ActionResult> future;
  {
    auto coordinator = make({holding("test.slow", 1)});
    future = coordinator->submit(request("A", "test.slow"));
    // The request has to be inside its executor, where a stop is the one thing that can release
    // it: "A" is never opened.
    ASSERT_TRUE(turnstile().awaitArrivals(1));
    EXPECT_EQ(coordinator->inProgress(), std::vector<ActionID>{ActionID("test.slow")});
  }
  // Not waiting at all is the point: the destructor must have ended the request before it
  // returned.
  ASSERT_EQ(future.wait_for(std::chrono::seconds(0)), std::future_status::ready);
  EXPECT_TRUE(future.get().failures.empty());
  EXPECT_EQ(log().startingWith("notice "), (Strings{"notice feedback.cancelled"}));
  // The program is ending: no result, so the next start reports the request
  // as interrupted.
  EXPECT_TRUE(results->stored().empty());
}

// One coordinator serves all five, and each result is awaited before the next request is sent.
// That fixes the order of stored results and log records, which the tests below compare by
// position.
std::map<std::string, ActionResult> runEveryEnding(CoordinatorTest& test) {
  auto failing = std::make_shared<ScriptedExecutor>(
      "test.fail", std::nullopt, [](const ActionRequest&, const ExecutionContext&, std::stop_token) -> ActionOutcome {
        throw ExecutionError::noInput();
      });
  auto succeeding = std::make_shared<ScriptedExecutor>(
      "test.run", std::nullopt, [](const ActionRequest& request, const ExecutionContext&, std::stop_token) {
        return succeedEveryInput(request);
      });
  auto coordinator = test.make({succeeding, failing, test.holding("test.slow", 1)});
  std::map<std::string, ActionResult> results;
  results["A"] = resultOf(coordinator->submit(test.request("A", "test.run")));
  results["B"] = resultOf(coordinator->submit(test.request("B", "no.such")));
  results["C"] = resultOf(coordinator->submit(test.request("C", "test.fail")));
  auto d = test.request("D", "test.slow");
  auto future = coordinator->submit(d);
  // EXPECT and not ASSERT, because this function returns a value.
  EXPECT_TRUE(test.turnstile().awaitArrivals(1));
  coordinator->cancel(d.id);
  results["D"] = resultOf(future);
  // Set last, as the gate refuses whatever is submitted from here on, and A, C and D have to get
  // past it.
  test.refusal = ExecutionError::locationUnavailable();
  results["E"] = resultOf(coordinator->submit(test.request("E", "test.run")));
  // Whoever holds a result no longer finds its request in progress.
  EXPECT_TRUE(coordinator->inProgress().empty());
  return results;
}

TEST_F(CoordinatorTest, EveryRequestStoresItsResultOnceBeforeItsSubmitterSeesIt) {
  const auto returned = runEveryEnding(*this);
  const auto stored = results->stored();
  // Five, because a request without an executor, a cancelled one and a refused one are stored as
  // well. ASSERT, since the loop uses the position to index labels.
  ASSERT_EQ(stored.size(), 5u);
  const char* labels[] = {"A", "B", "C", "D", "E"};
  for (std::size_t i = 0; i < stored.size(); ++i) {
    SCOPED_TRACE(labels[i]);
    EXPECT_EQ(stored[i], returned.at(labels[i]));
  }
}

TEST_F(CoordinatorTest, EveryRequestIsToldOfAsItStartsAndOnceItsResultIsOut) {
  runEveryEnding(*this);  // its coordinator is gone: every thread has ended
  // Counts B, which has no executor, and E, which the gate refused. An end is told after the
  // result is out, so reading the counter while threads still ran could miss the last one.
  EXPECT_EQ(started, 5);
  EXPECT_EQ(ended, 5);
  EXPECT_EQ(endedBeforeResult, 0);
}

TEST_F(CoordinatorTest, AResultThatCannotBeStoredIsLoggedAndStillReturned) {
  results->failing = true;
  auto executor = std::make_shared<ScriptedExecutor>(
      "test.run", std::nullopt, [](const ActionRequest& request, const ExecutionContext&, std::stop_token) {
        return succeedEveryInput(request);
      });
  auto coordinator = make({executor});
  LogCapture capture;
  EXPECT_TRUE(resultOf(coordinator->submit(request("A", "test.run"))).isCompleteSuccess());
  const auto records = capture.records();
  // Picked by category: the failed write is logged under ipc, apart from the action line about how
  // the request ended.
  const auto failed = std::find_if(records.begin(), records.end(),
                                   [](const LogRecord& record) { return record.category == LogCategory::ipc; });
  ASSERT_NE(failed, records.end());
  EXPECT_EQ(failed->priority, journalPriority(LogLevel::error));
  // Only the start is compared, up to the name of the error's type; what follows it is left open.
  EXPECT_TRUE(failed->message.starts_with("Failed to store result: runtime_error ")) << failed->message;
}

TEST_F(CoordinatorTest, LogsHowEachRequestEndedInTheActionCategory) {
  LogCapture capture;
  runEveryEnding(*this);
  // In the order of runEveryEnding(): A, B, C, D, E. The comparison is exact, so any other record
  // written meanwhile would fail it too. Just the executor's failure is at error level, and it is
  // logged with the error's type and number, not with the text shown to the user; cancelling and a
  // gate refusal stay at info.
  std::vector<LogRecord> expected = {
      {LogCategory::action, journalPriority(LogLevel::info), "test.run done: 1 ok, 0 failed"},
      {LogCategory::action, journalPriority(LogLevel::warning), "Unsupported action no.such"},
      {LogCategory::action, journalPriority(LogLevel::error),
       "test.fail failed: ExecutionError com.tomsel.palvex.ExecutionError#17"},
      {LogCategory::action, journalPriority(LogLevel::info), "test.slow cancelled"},
      {LogCategory::action, journalPriority(LogLevel::info), "test.run blocked: locationUnavailable"},
  };
  EXPECT_EQ(capture.records(), expected);
}

}  // namespace
}  // namespace palvex

namespace palvex {
namespace {

namespace fs = std::filesystem;

// A folder holding one item of every type an input can be.
struct EveryKindOfItem {
  // First member, because the paths below are built from it, and so also the last to be destroyed,
  // after the socket is closed.
  testing::TempDir dir;
  fs::path file = dir / "a.txt";
  fs::path folder = dir / "b";
  fs::path pipe = dir / "c.pipe";
  fs::path socket = dir / "d.sock";
  fs::path linkToFile = dir / "e.txt";
  fs::path linkToPipe = dir / "f.txt";
  // Nothing creates this one; it stands for an input that is gone by the time it is looked at.
  fs::path missing = dir / "g.txt";
  int socketFD = -1;

  EveryKindOfItem() {
    testing::writeFile(file, "text");
    fs::create_directory(folder);
    // Checks in here are non-fatal, as gtest's fatal ones don't work in a constructor.
    EXPECT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    socketFD = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = socket.string();
    // sun_path is a small fixed array, so a long temporary path may not fit. The copy writes no
    // terminator; the zeroed struct supplies it, which is why one byte is kept free.
    EXPECT_LT(path.size(), sizeof(address.sun_path));
    path.copy(address.sun_path, sizeof(address.sun_path) - 1);
    // Binding is what creates the socket file. Nobody listens on it, as only its kind matters.
    EXPECT_EQ(::bind(socketFD, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
    fs::create_symlink(file, linkToFile);
    // Looks like a text file by name; only following the link shows the pipe.
    fs::create_symlink(pipe, linkToPipe);
  }
  ~EveryKindOfItem() { ::close(socketFD); }

  std::vector<FileURL> urls() const {
    std::vector<FileURL> urls;
    for (const auto& path : {file, folder, pipe, socket, linkToFile, linkToPipe, missing}) {
      urls.push_back(FileURL::path(path.string()));
    }
    return urls;
  }
};

FileURL url(const fs::path& path) { return FileURL::path(path.string()); }

TEST_F(CoordinatorTest, TheSharedStepHandsEachExecutorOnlyTheInputsItTakes) {
  // An executor that does nothing but note what it was given: whatever it
  // takes, it never sees a named pipe unless it takes any item, and the
  // refused inputs fail alone, each naming its file and what it is.
  const EveryKindOfItem items;
  const ActionFailure folder{url(items.folder), "input.refused.folder %@(b)"};
  const ActionFailure pipe{url(items.pipe), "input.refused.pipe %@(c.pipe)"};
  const ActionFailure socket{url(items.socket), "input.refused.socket %@(d.sock)"};
  // The kind comes from the link's target, the name in the text from the link itself.
  const ActionFailure linkedPipe{url(items.linkToPipe), "input.refused.pipe %@(f.txt)"};
  struct Case {
    const char* name;
    AcceptedInputs accepted;
    std::vector<fs::path> seen;
    std::vector<ActionFailure> refused;
  };
  // The missing file is among the seen ones in all three cases: screening refuses an item for what
  // it is, not for being absent, and hands it on.
  const std::vector<Case> cases = {
      {"regular files", AcceptedInputs::regularFiles, {items.file, items.linkToFile, items.missing},
       {folder, pipe, socket, linkedPipe}},
      {"files and folders", AcceptedInputs::filesAndFolders,
       {items.file, items.folder, items.linkToFile, items.missing}, {pipe, socket, linkedPipe}},
      {"any item", AcceptedInputs::anyItem,
       {items.file, items.folder, items.pipe, items.socket, items.linkToFile, items.linkToPipe, items.missing}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    resetDoubles();
    std::vector<ActionRequest> seen;
    std::mutex seenMutex;
    auto executor = std::make_shared<ScriptedExecutor>(
        "test.inputs", std::nullopt, [&](const ActionRequest& request, const ExecutionContext&, std::stop_token) {
          std::lock_guard lock(seenMutex);
          seen.push_back(request);
          return succeedEveryInput(request);
        });
    // Set before the coordinator exists, since the member isn't guarded against a change while
    // requests run.
    executor->accepted = c.accepted;
    auto coordinator = make({executor});
    ActionRequest sent = request("A", "test.inputs");
    // Replaces the made-up path with the real items but keeps the id, so progress still says "A",
    // while labelOf() now reads "a" from a.txt.
    sent.context = PalvexContext::files(items.urls(), FileKind::generic, SelectionMode::multiple);

    auto future = coordinator->submit(sent);
    // Opening a named pipe for reading blocks while no writer has it open, so the wait for the
    // result is bounded here.
    ASSERT_EQ(future.wait_for(std::chrono::seconds(2)), std::future_status::ready);
    const ActionResult result = future.get();

    std::vector<FileURL> expectedSeen;
    for (const auto& path : c.seen) expectedSeen.push_back(url(path));
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].inputURLs(), expectedSeen);
    EXPECT_EQ(seen[0].id, sent.id);
    // The selection is not worked out anew from the inputs that are left; it stays as it was sent
    // even where refusals shorten the list.
    EXPECT_EQ(seen[0].context.asFiles()->selection, SelectionMode::multiple);
    EXPECT_EQ(log().startingWith("gate"), Strings{"gate a"});
    EXPECT_EQ(result.succeeded, expectedSeen);
    EXPECT_EQ(result.failures, c.refused);
    // For regular files that is 3 done and 4 refused, giving "feedback.partial %lld %lld(3, 4)".
    // With any item nothing is refused and the notice keeps its plain count of 7.
    const auto done = std::to_string(c.seen.size());
    const auto failed = std::to_string(c.refused.size());
    EXPECT_EQ(log().startingWith("notice"),
              Strings{c.refused.empty()
                          ? "notice feedback.done · feedback.count %lld(" + done + ") a"
                          : "notice feedback.done · feedback.partial %lld %lld(" + done + ", " + failed + ") a"});
  }
}

TEST_F(CoordinatorTest, WhenEveryInputIsRefusedNeitherTheGateNorTheExecutorRuns) {
  const EveryKindOfItem items;
  std::atomic<int> executed{0};
  auto executor = std::make_shared<ScriptedExecutor>(
      "test.inputs", std::nullopt, [&](const ActionRequest& request, const ExecutionContext&, std::stop_token) {
        ++executed;
        return succeedEveryInput(request);
      });
  auto coordinator = make({executor});
  ActionRequest sent = request("A", "test.inputs");
  // The pipe comes first, so its reason is the one in the notice below; the folder's shows up in
  // the failures alone.
  sent.context = PalvexContext::files({url(items.pipe), url(items.folder)}, FileKind::generic, SelectionMode::multiple);

  auto future = coordinator->submit(sent);
  ASSERT_EQ(future.wait_for(std::chrono::seconds(2)), std::future_status::ready);
  const ActionResult result = future.get();

  EXPECT_EQ(executed, 0);
  EXPECT_TRUE(log().startingWith("gate").empty());
  EXPECT_TRUE(result.succeeded.empty());
  EXPECT_EQ(result.failures, (std::vector<ActionFailure>{{url(items.pipe), "input.refused.pipe %@(c.pipe)"},
                                                          {url(items.folder), "input.refused.folder %@(b)"}}));
  EXPECT_EQ(log().startingWith("notice"), Strings{"notice input.refused.pipe %@(c.pipe)"});
  // The 2 includes the refused inputs: progress opens and closes around the request although
  // nothing runs in between.
  EXPECT_EQ(log().startingWith("started"), Strings{"started A test.inputs 2"});
  EXPECT_EQ(log().startingWith("finished"), Strings{"finished A"});
  EXPECT_TRUE(log().startingWith("use").empty());
}

TEST_F(CoordinatorTest, RefusedInputsJoinTheFailuresOfAGateRefusalAndOfAFailedExecutor) {
  const EveryKindOfItem items;
  auto executor = std::make_shared<ScriptedExecutor>(
      "test.inputs", std::nullopt,
      [](const ActionRequest&, const ExecutionContext&, std::stop_token) -> ActionOutcome {
        throw ExecutionError::noInput();
      });
  auto coordinator = make({executor});
  ActionRequest sent = request("A", "test.inputs");
  // The pipe is sent first and yet expected last in both results, because refusals are added after
  // the failures of the inputs that went on.
  sent.context = PalvexContext::files({url(items.pipe), url(items.file)}, FileKind::generic, SelectionMode::multiple);
  const ActionFailure pipe{url(items.pipe), "input.refused.pipe %@(c.pipe)"};

  const ActionResult failed = resultOf(coordinator->submit(sent));
  EXPECT_EQ(failed.failures, (std::vector<ActionFailure>{{url(items.file), "error.noInput"}, pipe}));

  refusal = ExecutionError::locationUnavailable();
  // A new id makes this a request of its own instead of a second submit under the first one's id.
  sent.id = UUID::random();
  const ActionResult refused = resultOf(coordinator->submit(sent));
  EXPECT_EQ(refused.failures, (std::vector<ActionFailure>{{url(items.file), "error.locationUnavailable"}, pipe}));
}

}  // namespace
}  // namespace palvex
