// The application environment over a temporary home and container: what the
// first construction writes, requests from the inbox through the coordinator
// into result files, the settings a context carries, the output mode, the
// executors' hooks, the tool store's start-up look and what contexts and
// script actions get of it, the AI gate, the navigation state, cancelling,
// and taking the environment down while requests wait for the user.
//
// The tests play the main thread: whatever the environment posts to it waits
// in a queue until the test runs it.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "QuietEnvironment.hpp"
#include "palvex/core/channel/RequestQueue.hpp"
#include "palvex/core/l10n/L10n.hpp"
#include "palvex/pipeline/ActionExecutor.hpp"
#include "palvex/pipeline/SelectionWorkspace.hpp"
#include "palvex/pipeline/SystemWorkspace.hpp"
#include "palvex/platform/Scheduler.hpp"
#include "palvex/services/ai/SmartRenameError.hpp"
#include "palvex/services/ai/SmartRenameHook.hpp"
#include "palvex/shell/AppEnvironment.hpp"
#include "palvex/support/AppGroup.hpp"
#include "palvex/support/Cancellation.hpp"
#include "palvex/support/Json.hpp"
#include "palvex/support/Log.hpp"
#include "palvex/testing/ManualMainQueue.hpp"
#include "palvex/testing/TestEnvironment.hpp"

namespace palvex {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A guard against hanging, not a timing: what should happen at once fails the
// test when it has not happened after this long.
constexpr auto kPatience = 10s;

using MainQueue = testing::ManualMainQueue;

// Something request threads and the test thread both watch.
template <typename Value>
class Shared {
 public:
  // The lock is released before the notification, so a woken waiter does not run straight into a
  // mutex that is still held.
  void set(Value value) {
    {
      std::lock_guard lock(mutex_);
      value_ = std::move(value);
    }
    changed_.notify_all();
  }
  // Hands out a copy, so the caller can look at the value or change its copy without holding the
  // lock.
  Value get() const {
    std::lock_guard lock(mutex_);
    return value_;
  }
  // Blocks until `ready` holds for the value or `stop` is requested.
  bool waitFor(const std::function<bool(const Value&)>& ready, std::stop_token stop = {}) {
    // Returns what `ready` says at the end: false means that the stop came first. The default
    // token has no stop source behind it, so without an argument only the value can end the wait.
    std::unique_lock lock(mutex_);
    return changed_.wait(lock, stop, [&] { return ready(value_); });
  }
  // Returns false once the limit has passed with `ready` still unmet, so a test that asserts on it
  // fails instead of hanging.
  bool waitFor(const std::function<bool(const Value&)>& ready, std::chrono::seconds limit) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return ready(value_); });
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable_any changed_;
  Value value_{};
};

// Panels whose confirmation answers as told, or waits until its request is
// stopped. Records every title it was asked with.
class TestPanels final : public HostPanels {
 public:
  // These two are atomic because the test thread sets them while request threads read them inside
  // confirm().
  std::atomic<bool> answer{false};
  std::atomic<bool> blocks{false};
  Shared<std::vector<std::string>> titles;

  bool confirm(const std::string& title, const std::string&, const std::string&, bool, std::stop_token stop) override {
    // The title is recorded before any blocking. A test can therefore wait for a title to appear
    // and know that a request has reached its prompt.
    auto asked = titles.get();
    asked.push_back(title);
    titles.set(asked);
    if (blocks) {
      // Nothing is shared here, so the mutex and the condition are local. The predicate is never
      // true, which leaves the stop request as the only way out, and a stopped prompt then counts
      // as declined.
      std::mutex mutex;
      std::condition_variable_any never;
      std::unique_lock lock(mutex);
      never.wait(lock, stop, [] { return false; });
      return false;
    }
    return answer;
  }
};

class TestConflicts final : public ConflictPrompting {
 public:
  // Answers at once with a default ConflictAnswer, so no request waits here for a user.
  ConflictAnswer decide(const FileURL&, std::int64_t, std::stop_token) override { return {}; }
};

class TestPasteboard final : public PasteboardWriting {
 public:
  // Drops the text, so running the tests leaves the desktop's clipboard alone.
  void write(const std::string&) override {}
};

// An executor whose work is a function the test supplies. The work runs on request threads, and
// the fixture keeps the environment until TearDown, after the test body's locals are gone. Work
// that captures locals by reference must therefore have ended before the test returns.
class TestExecutor final : public ActionExecutor {
 public:
  using Work = std::function<ActionOutcome(const ActionRequest&, const ExecutionContext&, std::stop_token)>;
  TestExecutor(std::string id, Work work) : id_(std::move(id)), work_(std::move(work)) {}
  ActionID actionID() const override { return id_; }
  ActionOutcome execute(const ActionRequest& request, const ExecutionContext& context,
                        std::stop_token stop) const override {
    return work_(request, context, std::move(stop));
  }

 private:
  ActionID id_;
  Work work_;
};

// Reports every input as succeeded without touching it. For a request from makeRequest that is one
// item, so the feedback carries the count 1.
ActionOutcome succeed(const ActionRequest& request) {
  ActionOutcome outcome;
  outcome.result.requestID = request.id;
  outcome.result.succeeded = request.inputURLs();
  outcome.feedback = ActionFeedback::success("feedback.test", static_cast<std::int64_t>(request.inputURLs().size()));
  return outcome;
}

// The input path is only a name, as no file is made for it. Tests whose executor reads its input,
// such as the conversion and the script action, put in a context with a real file. The random id
// keeps the result files of several requests apart.
ActionRequest makeRequest(const std::string& action) {
  ActionRequest request;
  request.id = UUID::random();
  request.actionID = ActionID(action);
  request.context = PalvexContext::files({FileURL::path("/tmp/input.txt")}, FileKind::generic, SelectionMode::single);
  request.createdAt = std::chrono::system_clock::now();
  request.sourceVersion = "1.0";
  return request;
}

// Holds everything the environment is built from, so that a test can change a part before start()
// and inspect it afterwards. The order of the members matters: several initialisers use earlier
// members, and the environment comes last so that it is destroyed before what it was given.
class AppEnvironmentTest : public ::testing::Test {
 protected:
  void TearDown() override {
    // The environment goes first, and only then is its leftover work run. That work must cope with
    // the environment being gone, and nothing stays in the queue.
    environment_.reset();
    main_.runPending();
  }

  // With no arguments the registry is empty, which suits tests of what the environment does by
  // itself. The list is wrapped in a registry here so that the other overload can keep "none" for
  // the program's own executors.
  void start(std::vector<std::shared_ptr<const ActionExecutor>> executors = {},
             std::shared_ptr<OperationProgressReporting> progress = nullptr) {
    start(ExecutorRegistry(executors), std::move(progress));
  }
  // `executors` none: the program's own.
  void start(std::optional<ExecutorRegistry> executors,
             std::shared_ptr<OperationProgressReporting> progress = nullptr) {
    // The options are filled in anew at each start, so a tool manager or a patience that a test
    // changes counts from its next start on.
    AppEnvironment::Options options = testing::quietEnvironmentOptions(scheduler_);
    options.toolManager = toolManager_;
    options.toolLookupPatience = toolLookupPatience_;
    options.postToMain = main_.poster();
    options.pasteboard = pasteboard_;
    // Results are not revealed, so no file manager window opens during the tests.
    options.revealResults = [](const std::vector<FileURL>&) {};
    // The new environment is built before the assignment destroys the one held until then. Tests
    // that start more than once reset environment_ first, or two environments would share the
    // container for a moment.
    environment_ = std::make_unique<AppEnvironment>(
        container_, std::make_shared<InMemoryLoginItem>(), std::move(executors), panels_, conflicts_,
        std::make_shared<InMemoryCredentialStore>(), std::move(progress),
        testing::emptyOpenAppStore(container_, scheduler_), std::make_shared<testing::NoCompanions>(),
        [this](const ActionFeedback& notice) { notices_.push_back(notice); }, std::move(options));
  }

  // Runs the request to its end, playing the main thread meanwhile, and then
  // runs what its end posted.
  ActionResult run(const ActionRequest& request) {
    // The future is polled while the main queue runs. Calling get() straight away could block for
    // good, because a request may itself be waiting for something that only the main thread does.
    auto result = environment_->execute(request);
    EXPECT_TRUE(main_.runUntil([&] { return result.wait_for(0s) == std::future_status::ready; }));
    main_.runPending();
    return result.get();
  }

  // Tools are looked for only in a folder of the test's (and its tools root).
  std::shared_ptr<const ExternalToolManager> makeToolManager(std::vector<ExternalToolDescriptor> catalog) const {
    // Called from a member initialiser, so it may use only members declared before toolManager_;
    // scratch_ is one of them.
    ExternalToolManager::Options tools;
    tools.toolsRoot = FileURL::path((scratch_.path() / "Tools").string(), true);
    tools.searchDirectories = {FileURL::path(toolFolder().string(), true)};
    tools.catalog = std::move(catalog);
    return std::make_shared<const ExternalToolManager>(tools);
  }
  fs::path toolFolder() const { return scratch_.path() / "bin"; }
  // A fake tool in that folder that prints a version.
  fs::path addTool(ExternalToolID tool) const {
    const auto path = toolFolder() / executableName(tool);
    fs::create_directories(toolFolder());
    // The version printed here is what the tool look-up test expects to read back as "2.0". The
    // file also needs its execute permission, set below, before it can be run as a tool.
    testing::writeFile(path, "#!/bin/sh\necho 'version 2.0'\n");
    fs::permissions(path, fs::perms::owner_all);
    return path;
  }
  // An ffmpeg in that folder whose version probe says it has begun (the file
  // `probing`) and answers only once the test makes the file `answer`; any
  // other run is Debian's ffmpeg.
  struct SlowFFmpeg {
    fs::path probing;
    fs::path answer;
  };
  SlowFFmpeg addSlowFFmpeg() const {
    const SlowFFmpeg slow{scratch_.path() / "probing", scratch_.path() / "answer"};
    const auto path = toolFolder() / executableName(ExternalToolID::ffmpeg);
    fs::create_directories(toolFolder());
    // The colon with a redirection creates the empty `probing` file, and the loop then checks for
    // `answer` every 0.02 seconds. Any run whose first argument is not -version skips the block
    // and is replaced by the real ffmpeg through exec. The paths stand in single quotes, so a
    // scratch path may hold spaces but no single quote.
    testing::writeFile(path, "#!/bin/sh\nif [ \"$1\" = -version ]; then\n  : > '" + slow.probing.string() +
                                 "'\n  while [ ! -e '" + slow.answer.string() +
                                 "' ]; do sleep 0.02; done\n  echo 'ffmpeg version 5.1'\n  exit 0\nfi\n"
                                 "exec /usr/bin/ffmpeg \"$@\"\n");
    fs::permissions(path, fs::perms::owner_all);
    return slow;
  }
  // A short tone to convert, made by Debian's ffmpeg.
  fs::path writeTone() const {
    const auto path = scratch_.path() / "tone.wav";
    // Makes 0.2 seconds of a sine tone, which is enough for a real conversion and quick to encode.
    // It needs ffmpeg at this path; without it the check below records a failure and the test goes
    // on without an input file.
    const std::string command = "/usr/bin/ffmpeg -loglevel error -f lavfi -i sine=duration=0.2 '" + path.string() + "'";
    EXPECT_EQ(std::system(command.c_str()), 0);
    return path;
  }
  static ActionRequest convertToMP3(const fs::path& input) {
    auto request = makeRequest("audio.convert");
    request.context = PalvexContext::files({FileURL::path(input.string())}, FileKind::audio, SelectionMode::single);
    request.parameter = InvocationParameter::option("mp3");
    return request;
  }

  // Runs the main thread until the tool store's start-up refresh has ended.
  void awaitToolRefresh() {
    // The file is awaited first because isRefreshing() alone could not tell a refresh that has
    // ended from one that has not begun. A failed ASSERT leaves only this helper, so the calling
    // test would still go on after it.
    ASSERT_TRUE(main_.runUntil([&] { return fs::exists(configFile("tools.json")); }));
    ASSERT_TRUE(main_.runUntil([&] { return !environment_->tools().isRefreshing(); }));
  }

  fs::path containerPath() const { return container_.path(); }
  fs::path configFile(std::string_view name) const { return containerPath() / "config" / name; }
  // The tests take this file as the sign that a request has ended: it appears for a finished or
  // cancelled one and is missing for one that a quit cut short.
  fs::path resultFile(const UUID& id) const { return containerPath() / "results" / (id.string() + ".json"); }

  testing::ScopedHome home_;
  testing::TempDir scratch_;
  // Lies inside the scratch folder but is not created, so the first start has to make it. The
  // space in the name also puts such paths to the test.
  FileURL container_ = FileURL::path((scratch_.path() / "Group Container").string(), true);
  // Declared before the environment, so that it also catches what is logged during construction.
  LogCapture logs_;
  MainQueue main_;
  std::shared_ptr<ManualScheduler> scheduler_ = std::make_shared<ManualScheduler>();
  std::shared_ptr<TestPanels> panels_ = std::make_shared<TestPanels>();
  std::shared_ptr<TestConflicts> conflicts_ = std::make_shared<TestConflicts>();
  std::shared_ptr<TestPasteboard> pasteboard_ = std::make_shared<TestPasteboard>();
  std::vector<ActionFeedback> notices_;  // the test thread's, as the main thread's
  // Built from scratch_, which therefore has to be declared above. Tests that need another
  // catalogue replace it before they call start().
  std::shared_ptr<const ExternalToolManager> toolManager_ = makeToolManager(ExternalToolCatalog::all());
  // The environment's own default, unless a test sets another value before start().
  std::chrono::milliseconds toolLookupPatience_ = AppEnvironmentOptions{}.toolLookupPatience;
  std::unique_ptr<AppEnvironment> environment_;
};

TEST_F(AppEnvironmentTest, FirstConstructionPreparesTheContainerWritesTheMenusAndSaysItIsReady) {
  // Makes sure that what is found below was created by this start and was not there before.
  ASSERT_FALSE(fs::exists(containerPath()));
  start();

  for (const auto directory : AppGroup::allDirectories()) {
    EXPECT_TRUE(fs::is_directory(containerPath() / AppGroup::rawValue(directory))) << AppGroup::rawValue(directory);
  }
  EXPECT_TRUE(fs::is_regular_file(configFile("menu-configuration.json")));
  EXPECT_FALSE(fs::exists(configFile("settings.json")));  // the defaults are not written
  EXPECT_EQ(environment_->requestInbox()->queue().requestsDirectory().path(), (containerPath() / "requests").string());

  const auto records = logs_.records();
  // The message names the container by its last path component only, so the test can expect fixed
  // text although the scratch folder differs from run to run.
  const LogRecord ready{LogCategory::app, journalPriority(LogLevel::info),
                        "Environment ready (container: Group Container)"};
  EXPECT_NE(std::find(records.begin(), records.end(), ready), records.end());
}

// A request the last run claimed and never finished is reported with a
// notice naming its action, before the inbox runs what waits; it never runs.
TEST_F(AppEnvironmentTest, ARequestTheLastRunLeftUnfinishedIsReportedOnceAndNotRun) {
  // In this mode texts come out as their keys with the arguments behind them, so the expectations
  // do not depend on a language or on the wording of a translation.
  L10n::ScopedTestMode keys;
  std::atomic<int> runs{0};
  const auto counting = [&](const ActionRequest& request, const ExecutionContext&, std::stop_token) {
    ++runs;
    return succeed(request);
  };
  const RequestQueue queue(container_);
  const auto cut = makeRequest("archive.extractHere");
  const auto waiting = makeRequest("test.known");
  queue.enqueue(cut);
  // Claiming without running stands for a run that was killed in the middle of its work. The other
  // request is only put in the queue, so it is still waiting when the environment starts.
  ASSERT_TRUE(queue.claim(cut));
  queue.enqueue(waiting);
  start({std::make_shared<TestExecutor>("archive.extractHere", counting),
         std::make_shared<TestExecutor>("test.known", counting)});

  // Two notices are due: one for the interrupted request and one for the waiting request that then
  // runs. That the interruption is the first of them shows that the clean-up came before the
  // inbox.
  ASSERT_TRUE(main_.runUntil([&] { return fs::exists(resultFile(waiting.id)) && notices_.size() == 2; }));
  const std::string name = L10n::string(ActionRegistry::builtIn().find(cut.actionID)->nameKey);
  EXPECT_EQ(notices_.front().mainLine(), L10n::format("feedback.interrupted %@", name));
  EXPECT_TRUE(notices_.front().isError());
  EXPECT_EQ(runs.load(), 1);  // the waiting request only
  ActionResult stored;
  // The interrupted request gets a result file too, with a single failure, although its executor
  // was not called in this run.
  from_json(Json::parse(testing::readFile(resultFile(cut.id))), stored);
  ASSERT_EQ(stored.failures.size(), 1u);
  EXPECT_EQ(stored.failures[0].reason, "error.interrupted");
}

// A Move To cut short may have moved part of the selection: the notice then
// says where some items may already be. A folder the user chose in a dialog
// is not in the request, so nothing can be said of it.
TEST_F(AppEnvironmentTest, AnInterruptedTransferSaysWhenSomeItemsMayAlreadyBeInItsDestination) {
  L10n::ScopedTestMode keys;
  const fs::path source = scratch_.path() / "Source";
  const fs::path destination = scratch_.path() / "Backup";
  fs::create_directories(source / "Album");
  fs::create_directories(destination);
  UUID favorite;
  {
    // The favourite is there before the start that reports the request.
    FavoriteLocationsStore store(container_, std::make_shared<ConfigurationPublisher>());
    // The store lives only in this block, so it is gone before an environment opens the same
    // container. The new favourite is added at the end of the list, which is why back() gives its
    // id.
    ASSERT_TRUE(store.add(FileURL::path(destination.string(), true)));
    favorite = store.locations().back().id;
  }
  const RequestQueue queue(container_);

  // What lies in the destination when the next run starts.
  enum class There { nothing, folderPlaced, usersOwnFolder, fileRenamedIn };
  // `there` says how the destination is arranged before the start, and `saysPartly` whether the
  // notice must name that folder.
  struct Case {
    const char* name;
    const char* action;
    std::optional<InvocationParameter> parameter;
    There there;
    bool saysPartly;
  };
  const auto backup = InvocationParameter::location(favorite);
  // The first six cases differ in how anyItemPlaced decides. A placed folder counts through its
  // birth time, and a renamed file because its source is gone. The user's own folder fails both
  // tests: it is older than the request, and a copy does not look at the source. The last case
  // carries an option instead of a location, so transferDestination finds no folder and the
  // general notice is used although an item was placed.
  const Case cases[] = {
      {"a move that placed a folder", "file.moveTo", backup, There::folderPlaced, true},
      {"a move that placed nothing", "file.moveTo", backup, There::nothing, false},
      {"a move that renamed a file in", "file.moveTo", backup, There::fileRenamedIn, true},
      {"a copy that placed a folder", "file.copyTo", backup, There::folderPlaced, true},
      {"a copy beside the user's own folder of that name", "file.copyTo", backup, There::usersOwnFolder, false},
      {"a move to a chosen folder", "file.moveTo", InvocationParameter::option("other"), There::folderPlaced, false},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    // Clears what the round before left in the destination. The source file is written again
    // because the rename case moves it away.
    fs::remove_all(destination / "Album");
    fs::remove(destination / "notes.txt");
    testing::writeFile(source / "notes.txt", "notes");
    auto cut = makeRequest(test.action);
    // Requests carry their time to the second. What the request placed came
    // seconds after it was made; the user's own folder, and the file that a
    // rename moved in, were there seconds before (only how the file got
    // there can tell).
    cut.createdAt = std::chrono::system_clock::now() - 2s;
    // At the default two seconds back, an item born now, at T, is held against T - 2 s plus one
    // second, so T - 1 s, and counts as placed by the request.
    if (test.there == There::usersOwnFolder || test.there == There::fileRenamedIn) {
      // This case needs a file system that keeps birth times: without one, anyItemPlaced takes any
      // item of that name as placed.
      if (test.there == There::usersOwnFolder) fs::create_directories(destination / "Album");
      // Born at T, the item is held against T + 2 s plus one second, which it does not reach even
      // when the request's time is cut to the whole second. Only the missing source can then show
      // that the request put it there.
      cut.createdAt = std::chrono::system_clock::now() + 2s;
    }
    // The source folder stays where it is, so in the move cases too it is the birth time that
    // decides, not a missing source.
    if (test.there == There::folderPlaced) fs::create_directories(destination / "Album" / "inner");
    if (test.there == There::fileRenamedIn) fs::rename(source / "notes.txt", destination / "notes.txt");
    cut.context = PalvexContext::files({FileURL::path((source / "Album").string(), true),
                                        FileURL::path((source / "notes.txt").string())},
                                       FileKind::generic, SelectionMode::multiple);
    cut.parameter = test.parameter;
    queue.enqueue(cut);
    ASSERT_TRUE(queue.claim(cut));

    notices_.clear();
    // Starts without executors: the claimed request is only to be reported, so nothing has to be
    // able to run it.
    start();
    ASSERT_TRUE(main_.runUntil([&] { return fs::exists(resultFile(cut.id)) && !notices_.empty(); }));
    const std::string name = L10n::string(ActionRegistry::builtIn().find(cut.actionID)->nameKey);
    const std::string expected = test.saysPartly
                                     ? L10n::format("feedback.interruptedPartly %@ %@", name, "Backup")
                                     : L10n::format("feedback.interrupted %@", name);
    ASSERT_EQ(notices_.size(), 1u);
    EXPECT_EQ(notices_.front().mainLine(), expected);
    EXPECT_TRUE(notices_.front().isError());
    // Each round needs a start of its own, since the report on unfinished requests is made when an
    // environment starts.
    environment_.reset();
    main_.runPending();
  }
}

// A quit stops what runs; the next start reports it as it does a request of
// a killed run. One the user cancelled before the quit has its result, and is
// not reported again.
TEST_F(AppEnvironmentTest, AnActionAQuitStoppedIsReportedAsInterruptedAtTheNextStart) {
  L10n::ScopedTestMode keys;
  Shared<int> held;
  const auto holding = [&](const ActionRequest&, const ExecutionContext&, std::stop_token stop) -> ActionOutcome {
    // Tells the test that the executor has begun. A stop that arrives before the wait below is not
    // lost, because the wait looks at the token first and ends at once. The exception then reports
    // the work as cancelled and not as done.
    held.set(held.get() + 1);
    std::mutex mutex;
    std::condition_variable_any never;
    std::unique_lock lock(mutex);
    never.wait(lock, stop, [] { return false; });
    throw CancellationError();
  };
  const auto counting = [](const ActionRequest& request, const ExecutionContext&, std::stop_token) {
    return succeed(request);
  };
  // Makes a new list for each start, as every round starts two environments: the one that is quit
  // and the one that reports.
  const auto executors = [&] {
    return std::vector<std::shared_ptr<const ActionExecutor>>{
        std::make_shared<TestExecutor>("archive.extractHere", holding),
        std::make_shared<TestExecutor>("test.known", counting)};
  };
  const std::string name = L10n::string(ActionRegistry::builtIn().find(ActionID("archive.extractHere"))->nameKey);
  const std::string interrupted = L10n::format("feedback.interrupted %@", name);
  const RequestQueue queue(container_);

  struct Case {
    const char* name;
    bool cancelledBeforeTheQuit;
  };
  for (const Case& c : {Case{"stopped by the quit", false}, Case{"cancelled before the quit", true}}) {
    SCOPED_TRACE(c.name);
    held.set(0);
    start(executors());
    const auto cut = makeRequest("archive.extractHere");
    queue.enqueue(cut);
    environment_->requestInbox()->handle(cut.id);
    // The quit or the cancelling must hit a request that is already running; one still waiting in
    // the queue would be a different case.
    ASSERT_TRUE(main_.runUntil([&] { return held.get() == 1; }));
    EXPECT_EQ(environment_->coordinator().inProgress(), std::vector<ActionID>{ActionID("archive.extractHere")});
    if (c.cancelledBeforeTheQuit) {
      environment_->cancelRequest(cut.id);
      // The result has to be written before the quit. If the environment went away first, this
      // round would no longer differ from the one that the quit stops.
      ASSERT_TRUE(main_.runUntil([&] { return fs::exists(resultFile(cut.id)); }));
    }
    environment_.reset();  // the quit
    main_.runPending();
    // This file is the difference between the two rounds: a request stopped by the quit has no
    // result, so the next start still has something to report.
    EXPECT_EQ(fs::exists(resultFile(cut.id)), c.cancelledBeforeTheQuit);
    notices_.clear();

    // The next start; a request after it shows that its clean-up is over.
    start(executors());
    const auto probe = makeRequest("test.known");
    queue.enqueue(probe);
    environment_->requestInbox()->handle(probe.id);
    ASSERT_TRUE(main_.runUntil([&] { return fs::exists(resultFile(probe.id)); }));
    main_.runPending();
    // Only the interruption notices are counted, because the probe leaves a notice of its own in
    // the same list.
    const auto reported = std::count_if(notices_.begin(), notices_.end(),
                                        [&](const ActionFeedback& notice) { return notice.mainLine() == interrupted; });
    EXPECT_EQ(reported, c.cancelledBeforeTheQuit ? 0 : 1);
    if (!c.cancelledBeforeTheQuit) {
      ActionResult stored;
      from_json(Json::parse(testing::readFile(resultFile(cut.id))), stored);
      ASSERT_EQ(stored.failures.size(), 1u);
      EXPECT_EQ(stored.failures[0].reason, "error.interrupted");
    }
    environment_.reset();
    main_.runPending();
    notices_.clear();
  }
}

TEST_F(AppEnvironmentTest, AnExistingMenuConfigurationIsNotRewritten) {
  start();
  environment_.reset();
  const auto file = configFile("menu-configuration.json");
  const std::string contents = testing::readFile(file);
  const auto old = fs::file_time_type::clock::now() - std::chrono::hours(24 * 400);
  // The file is dated 400 days back, so any later write would show in its time. Comparing the
  // contents alone would miss a rewrite with the same bytes.
  fs::last_write_time(file, old);

  start();
  EXPECT_EQ(fs::last_write_time(file), old);
  EXPECT_EQ(testing::readFile(file), contents);
}

TEST_F(AppEnvironmentTest, RequestsFromTheInboxRunThroughTheCoordinatorIntoResultFiles) {
  L10n::ScopedTestMode keys;
  std::atomic<int> runs{0};
  start({std::make_shared<TestExecutor>("test.known",
                                        [&](const ActionRequest& request, const ExecutionContext&, std::stop_token) {
                                          ++runs;
                                          return succeed(request);
                                        })});

  struct Case {
    std::string action;
    std::size_t failures;
    bool noticeIsError;
    int runs;
    bool useRecorded;
  };
  // The run count is a running total: the unknown action has no executor, so the 1 of the first
  // round stays. It still gets a result with one failure and an error notice, but it is not
  // recorded as used.
  const std::vector<Case> cases = {
      {"test.known", 0, false, 1, true},
      {"test.unknown", 1, true, 1, false},
  };
  const RequestQueue queue(container_);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.action);
    notices_.clear();
    const auto request = makeRequest(c.action);
    queue.enqueue(request);
    environment_->requestInbox()->handle(request.id);

    // Both signs are awaited, as the file and the notice need not come at the same moment. Waiting
    // for only one could check the other too early.
    ASSERT_TRUE(main_.runUntil([&] { return fs::exists(resultFile(request.id)) && !notices_.empty(); }));
    main_.runPending();
    ActionResult stored;
    from_json(Json::parse(testing::readFile(resultFile(request.id))), stored);
    EXPECT_EQ(stored.requestID, request.id);
    EXPECT_EQ(stored.failures.size(), c.failures);
    ASSERT_EQ(notices_.size(), 1u);
    EXPECT_EQ(notices_.front().isError(), c.noticeIsError);
    EXPECT_EQ(runs.load(), c.runs);
    EXPECT_EQ(environment_->actionPreferences().preferences().lastUsed.contains(request.actionID), c.useRecorded);
    // A request that has been dealt with must leave the requests folder, whether it succeeded or
    // failed.
    EXPECT_FALSE(fs::exists(containerPath() / "requests" / (request.id.string() + ".json")));
  }
}

TEST_F(AppEnvironmentTest, AContextCarriesTheSettingsOfItsStartAndKeepsThemWhileItRuns) {
  Shared<int> gate;  // the first request waits until this is 1
  Shared<std::vector<ExecutionContext>> seen;
  start({std::make_shared<TestExecutor>(
      "test.context", [&](const ActionRequest& request, const ExecutionContext& context, std::stop_token stop) {
        auto contexts = seen.get();
        // The first call is recognised by the empty list, so only that request waits at the gate
        // and the second runs through.
        const bool first = contexts.empty();
        contexts.push_back(context);
        seen.set(contexts);
        // The stop token is passed along so that the request also ends if the test fails before it
        // opens the gate and the environment is taken down.
        if (first) gate.waitFor([](int open) { return open == 1; }, stop);
        return succeed(request);
      })});

  environment_->settings().update([](AppSettings& settings) {
    settings.conflictPolicy = ConflictPolicy::replace;
    settings.outputPolicy = OutputPolicy::overwrite;
    settings.transcriptionModel = "large-v3";
    settings.revealsResults = false;
  });
  auto first = environment_->execute(makeRequest("test.context"));
  // Once the executor has recorded its context, the request has surely started with the first
  // settings. Only then may they change, or the test could mix up the two sets.
  ASSERT_TRUE(seen.waitFor([](const auto& contexts) { return contexts.size() == 1; }, kPatience));

  environment_->settings().update([](AppSettings& settings) {
    settings.conflictPolicy = ConflictPolicy::keepBoth;
    settings.outputPolicy = OutputPolicy::keepBoth;
    settings.transcriptionModel = "base";
    settings.revealsResults = true;
  });
  // The first request is let go only after the change, so it is still running while the settings
  // are already new.
  gate.set(1);
  ASSERT_TRUE(main_.runUntil([&] { return first.wait_for(0s) == std::future_status::ready; }));
  run(makeRequest("test.context"));

  const auto contexts = seen.get();
  ASSERT_EQ(contexts.size(), 2u);
  struct Expected {
    ConflictPolicy conflictPolicy;
    OutputPolicy outputPolicy;
    std::string transcriptionModel;
    bool revealsResults;
  };
  // The first row holds the settings before the change and the second those after it, in the order
  // in which the requests ran.
  const Expected expected[] = {{ConflictPolicy::replace, OutputPolicy::overwrite, "large-v3", false},
                               {ConflictPolicy::keepBoth, OutputPolicy::keepBoth, "base", true}};
  for (std::size_t i = 0; i < contexts.size(); ++i) {
    SCOPED_TRACE(i);
    const auto& context = contexts[i];
    EXPECT_EQ(context.conflictPolicy, expected[i].conflictPolicy);
    EXPECT_EQ(context.outputPolicy, expected[i].outputPolicy);
    EXPECT_EQ(context.transcriptionModel, expected[i].transcriptionModel);
    // The request's own workspace over the settings' one.
    const auto selection = std::dynamic_pointer_cast<SelectionWorkspace>(context.workspace);
    ASSERT_TRUE(selection);
    // The settings' own workspace lies beneath the one for the request, so the reveal setting has
    // to be read one layer down.
    const auto workspace = std::dynamic_pointer_cast<SystemWorkspace>(selection->base());
    ASSERT_TRUE(workspace);
    EXPECT_EQ(workspace->revealsResults(), expected[i].revealsResults);
    EXPECT_EQ(context.panels, panels_);
    EXPECT_EQ(context.conflicts, conflicts_);
    EXPECT_EQ(context.pasteboard, pasteboard_);
    EXPECT_EQ(context.memory, environment_->parameterMemory());
    // No fake tool was put into the test's folder, so the list stays empty whatever is installed
    // on the computer.
    EXPECT_TRUE(context.tools.installed().empty());
  }
}

TEST_F(AppEnvironmentTest, RememberingTheOutputModeWritesTheSettingsOnlyWhenThePolicyChanges) {
  struct Case {
    const char* name;
    OutputPolicy current;
    OutputMode chosen;
    std::optional<std::string> written;  // the stored policy; none: no settings file
  };
  // A choice that matches the present policy must not write anything. Choosing keep both while the
  // policy is "ask" does change it, so that case writes the file.
  const Case cases[] = {
      {"already overwrite", OutputPolicy::overwrite, OutputMode::overwrite, std::nullopt},
      {"already keep both", OutputPolicy::keepBoth, OutputMode::keepBoth, std::nullopt},
      {"ask becomes keep both", OutputPolicy::ask, OutputMode::keepBoth, "keepBoth"},
      {"keep both becomes overwrite", OutputPolicy::keepBoth, OutputMode::overwrite, "overwrite"},
  };
  start();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Removed in each round, so that a settings file found later can only come from the call under
    // test.
    fs::remove(configFile("settings.json"));
    AppSettings settings = environment_->settings().settings();
    settings.outputPolicy = c.current;
    environment_->settings().setSettings(settings);  // in memory only

    environment_->makeContext().rememberOutputMode(c.chosen);
    // The file is looked at only after the posted work has run, since the change reaches the
    // settings through the main thread.
    main_.runPending();

    if (!c.written) {
      EXPECT_FALSE(fs::exists(configFile("settings.json")));
    } else {
      ASSERT_TRUE(fs::exists(configFile("settings.json")));
      EXPECT_EQ(Json::parse(testing::readFile(configFile("settings.json")))["outputPolicy"], *c.written);
    }
  }
}

TEST_F(AppEnvironmentTest, TheFavoriteHookSaysWhetherTheListGrew) {
  start();
  const fs::path folder = scratch_.path() / "Projects 2";
  fs::create_directories(folder);
  const auto url = FileURL::path(folder.string(), true);
  const auto addFavorite = environment_->executorHooks().addFavorite;

  // Asked from a request thread, answered by the main thread.
  auto addFromRequestThread = [&](std::stop_token stop) {
    // The hook blocks until the main thread has answered. Called directly from the test thread,
    // which plays the main thread, it would wait for itself, so it runs on a thread of its own
    // while runUntil works through the queue.
    auto answer = std::async(std::launch::async, [&] { return addFavorite(url, stop); });
    EXPECT_TRUE(main_.runUntil([&] { return answer.wait_for(0s) == std::future_status::ready; }));
    return answer.get();
  };

  const auto before = environment_->favoriteLocations().locations().size();
  EXPECT_TRUE(addFromRequestThread({}));
  EXPECT_EQ(environment_->favoriteLocations().locations().size(), before + 1);
  // The same folder again is refused with false, and the count below shows that no second entry
  // was made.
  EXPECT_FALSE(addFromRequestThread({}));
  EXPECT_EQ(environment_->favoriteLocations().locations().size(), before + 1);

  // A request stopped before the main thread took the call up adds nothing,
  // not even later.
  const fs::path other = scratch_.path() / "Other";
  fs::create_directories(other);
  std::stop_source stopped;
  // The stop comes before the call, so the hook may be called on the test thread here: it has to
  // return without waiting for the main thread. Running the queue afterwards shows that the
  // withdrawn call does not add the folder late.
  stopped.request_stop();
  EXPECT_FALSE(addFavorite(FileURL::path(other.string(), true), stopped.get_token()));
  main_.runPending();
  EXPECT_EQ(environment_->favoriteLocations().locations().size(), before + 1);
}

TEST_F(AppEnvironmentTest, ContextsFindFavoritesFromAnyThread) {
  start();
  const fs::path folder = scratch_.path() / "Shared";
  fs::create_directories(folder);
  ASSERT_TRUE(environment_->favoriteLocations().add(FileURL::path(folder.string(), true)));
  const UUID id = environment_->favoriteLocations().locations().back().id;
  const auto context = environment_->makeContext();

  // The get() blocks the test thread and nothing runs the main queue meanwhile. The look-up can
  // therefore end only if it does not need the main thread.
  auto found = std::async(std::launch::async, [&] { return context.resolveLocation(id); }).get();
  ASSERT_TRUE(found);
  EXPECT_EQ(found->path(), folder.string());
  EXPECT_EQ(std::async(std::launch::async, [&] { return context.resolveLocation(UUID::random()); }).get(),
            std::nullopt);

  // Renamed: found under its new name at once; the store records the name
  // when the main thread gets to it.
  const fs::path renamed = scratch_.path() / "Shared Renamed";
  fs::rename(folder, renamed);
  found = std::async(std::launch::async, [&] { return context.resolveLocation(id); }).get();
  ASSERT_TRUE(found);
  EXPECT_EQ(found->path(), renamed.string());
  // The look-up has already answered with the new path, but the stored one is still the old. It
  // changes only when the main thread runs the posted work.
  EXPECT_EQ(environment_->favoriteLocations().locations().back().fallbackPath, folder.string());
  main_.runPending();
  EXPECT_EQ(environment_->favoriteLocations().locations().back().fallbackPath, renamed.string());
}

TEST_F(AppEnvironmentTest, ComposeOptionsFollowTheSettingsAndHideWhatCannotRun) {
  start();
  environment_->settings().update([](AppSettings& settings) {
    settings.showMenuIcons = false;
    settings.collapseRarelyUsed = true;
  });
  const auto options = environment_->composeOptions();
  EXPECT_FALSE(options.showIcons);
  EXPECT_TRUE(options.collapseRarelyUsed);
  EXPECT_EQ(options.locations, environment_->favoriteLocations().choices());
  // Hidden by the build, and for lack of its tool (no tool is installed yet).
  for (const char* action : {"rename.smart", "rename.smartBatch", "image.upscale"}) {
    SCOPED_TRACE(action);
    EXPECT_TRUE(options.hiddenActions.contains(ActionID(action)));
  }
  EXPECT_TRUE(environment_->unavailableActions().contains(ActionID("image.upscale")));
  EXPECT_FALSE(options.hiddenActions.contains(ActionID("file.copyPath")));

  const auto menu = environment_->composeMenu(
      PalvexContext::files({FileURL::path("/tmp/a.txt")}, FileKind::generic, SelectionMode::single));
  bool offersCopyPath = false;
  for (const auto& item : menu.flatItems()) {
    // Entries without an invocation are passed over, as the action can be read only where there is
    // one.
    if (item.invocation && item.invocation->actionID == ActionID("file.copyPath")) offersCopyPath = true;
  }
  EXPECT_TRUE(offersCopyPath);
}

TEST_F(AppEnvironmentTest, AtLaunchTheToolStoreLooksOnceAndContextsAndMenusUseWhatItFound) {
  Shared<std::vector<InstalledTools>> seen;
  // Put in place before the start, because the look-up under test is the one made at launch.
  const auto pandoc = addTool(ExternalToolID::pandoc);
  start({std::make_shared<TestExecutor>(
      "test.tools", [&](const ActionRequest& request, const ExecutionContext& context, std::stop_token) {
        auto tools = seen.get();
        tools.push_back(context.tools);
        seen.set(tools);
        return succeed(request);
      })});
  // The main queue has not been run since the start, so the store holds no tools yet and the
  // action that needs pandoc counts as unavailable.
  EXPECT_TRUE(environment_->unavailableActions().contains(ActionID("document.convert"))) << "nothing looked yet";

  awaitToolRefresh();
  InstalledTools written;
  from_json(Json::parse(testing::readFile(configFile("tools.json"))), written);
  ASSERT_EQ(written.tools.size(), 1u);
  // The version is the "2.0" that the fake tool prints. A tool from a search folder is recorded
  // here with the source named homebrew.
  const InstalledTool expected{pandoc.string(), "2.0", ExternalToolSource::homebrew, {}};
  EXPECT_EQ(written.tools.at(ExternalToolID::pandoc), expected);
  EXPECT_EQ(written, environment_->tools().installed());

  run(makeRequest("test.tools"));
  ASSERT_EQ(seen.get().size(), 1u);
  EXPECT_EQ(seen.get().front(), written);
  // The menus and the availability of actions must follow the same list that was written to the
  // file and handed to the context.
  EXPECT_EQ(environment_->composeOptions().installedTools, std::set{ExternalToolID::pandoc});
  EXPECT_FALSE(environment_->unavailableActions().contains(ActionID("document.convert")));
}

// The first start of the program: Files starts it and hands it the request
// at once, before it has looked for its tools.
TEST_F(AppEnvironmentTest, AToolRequestHandedOverAtTheStartWaitsForTheFirstLookUpOfTools) {
  const auto slow = addSlowFFmpeg();
  const auto input = writeTone();
  // Takes the program's own executors, as a real conversion has to run at the end.
  start(std::nullopt);
  auto result = environment_->execute(convertToMP3(input));
  // From here on the look-up is surely under way, and it cannot end before the test writes the
  // answer file. The missing tools.json confirms that nothing has been found yet.
  ASSERT_TRUE(main_.runUntil([&] { return fs::exists(slow.probing); }));
  EXPECT_FALSE(fs::exists(configFile("tools.json")));

  testing::writeFile(slow.answer, "");
  ASSERT_TRUE(main_.runUntil([&] { return result.wait_for(0s) == std::future_status::ready; }));
  main_.runPending();
  const ActionResult done = result.get();
  // The message reads the first failure only when there is one, because front() on an empty list
  // is undefined.
  EXPECT_TRUE(done.failures.empty()) << (done.failures.empty() ? "" : done.failures.front().reason);
  ASSERT_EQ(done.succeeded.size(), 1u);
  ASSERT_EQ(done.outputURLs.size(), 1u);
  EXPECT_EQ(done.outputURLs.front().pathExtension(), "mp3");
  EXPECT_GT(fs::file_size(done.outputURLs.front().path()), 0u);
}

TEST_F(AppEnvironmentTest, AToolRequestWaitingForTheLookUpEndsWhenCancelledOrAfterTheEnvironmentsPatience) {
  L10n::ScopedTestMode keys;
  const auto slow = addSlowFFmpeg();
  const auto input = writeTone();
  struct Case {
    const char* name;
    std::chrono::milliseconds patience;
    bool cancels;
    std::string notice;
  };
  // One hour of patience leaves cancelling as the only end within the time of the test. In the
  // second case nobody answers the probe, so the 100 ms must run out; the notice then holds a
  // nested text, with its own argument in the inner brackets.
  const Case cases[] = {
      {"cancelled", std::chrono::hours(1), true, "feedback.cancelled"},
      // Runs with what is known then: nothing, here.
      {"out of patience", 100ms, false, "error.media %@ %@(tone.wav, media.needsFFmpeg %@(MP3))"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    notices_.clear();
    // Without this the second round would find the file of the first and go on before its own
    // probe has begun.
    fs::remove(slow.probing);
    toolLookupPatience_ = test.patience;
    start(std::nullopt);
    const auto request = convertToMP3(input);
    auto result = environment_->execute(request);
    ASSERT_TRUE(main_.runUntil([&] { return fs::exists(slow.probing); }));
    if (test.cancels) environment_->cancelRequest(request.id);
    ASSERT_TRUE(main_.runUntil([&] { return result.wait_for(0s) == std::future_status::ready; }));
    main_.runPending();
    EXPECT_TRUE(result.get().succeeded.empty());
    ASSERT_FALSE(notices_.empty());
    // Gives null for a notice that is not an error, so it is checked before its message is read.
    const auto* error = notices_.back().asError();
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->message, test.notice);
    // The probe has still not been answered here, so taking the environment down must not wait for
    // it to finish by itself.
    environment_.reset();
    main_.runPending();
  }
}

TEST_F(AppEnvironmentTest, AScriptActionSeesThePathOfEachToolFound) {
  const auto qpdf = addTool(ExternalToolID::qpdf);
  start(std::nullopt);
  // The look-up must have ended before the request is made, so that the path of the tool is known
  // when the script starts.
  awaitToolRefresh();

  const auto input = scratch_.path() / "input.pdf";
  const auto seen = scratch_.path() / "seen.txt";
  testing::writeFile(input, "%PDF-1.4");
  CustomAction action;
  action.id = UUID::random();
  action.name = "Tool path";
  // printf writes the path without a line break, so the file can be compared with the tool's path
  // exactly.
  action.script = "#!/bin/sh\nprintf '%s' \"$PALVEX_TOOL_QPDF\" > '" + seen.string() + "'\n";
  environment_->customActions().add(action);

  // The request uses the id that the new action gives itself, so it finds the script through the
  // hook and not through an executor the test supplied.
  auto request = makeRequest(action.actionID().rawValue());
  request.context = PalvexContext::files({FileURL::path(input.string())}, FileKind::generic, SelectionMode::single);
  const auto result = run(request);
  EXPECT_TRUE(result.failures.empty()) << ::testing::PrintToString(result.failures.size());
  ASSERT_TRUE(fs::exists(seen));
  EXPECT_EQ(testing::readFile(seen), qpdf.string());
}

TEST_F(AppEnvironmentTest, TheSevenZipInstallIsOfferedOnlyWithADownloadForThisComputer) {
  start();
  EXPECT_FALSE(environment_->installSevenZip()) << "the built-in catalogue has no 7-Zip download";
  environment_.reset();
  main_.runPending();

  auto catalog = ExternalToolCatalog::all();
  for (auto& entry : catalog) {
    if (entry.id != ExternalToolID::sevenZip) continue;
    ToolDownload download;
    download.architecture = ToolArchitecture::universal;
    download.version = "24.09";
    download.url = "http://127.0.0.1:1/7z.tar.xz";  // nothing listens there
    // Only a filler of the right length: the connection fails first, so no file arrives whose
    // checksum could be compared.
    download.sha256 = std::string(64, 'a');
    download.kind = ToolArchiveKind::tarXz;
    download.executablePath = "7zz";
    entry.downloads = {download};
  }
  // Replaced before the start, because the environment takes its tool manager from the options
  // when it is built.
  toolManager_ = makeToolManager(catalog);
  start();
  ASSERT_TRUE(environment_->installSevenZip());
  std::vector<std::optional<FileURL>> answers;
  environment_->installSevenZip()([&](std::optional<FileURL> executable) { answers.push_back(executable); });
  // The installation counts as running as soon as the call returns, before the main queue has been
  // run. The failed download then answers with no file, exactly once, and stays visible as a
  // failed activity.
  EXPECT_TRUE(environment_->tools().isInstalling(ExternalToolID::sevenZip));
  ASSERT_TRUE(main_.runUntil([&] { return !answers.empty(); }));
  EXPECT_EQ(answers, std::vector<std::optional<FileURL>>{std::nullopt});
  EXPECT_EQ(environment_->tools().activity(ExternalToolID::sevenZip).kind(), ExternalToolStore::Activity::Kind::failed);
}

TEST_F(AppEnvironmentTest, TheGateRefusesSmartRenameAndCanOpenTheAISettings) {
  L10n::ScopedTestMode keys;
  std::atomic<int> runs{0};
  auto count = [&](const ActionRequest& request, const ExecutionContext&, std::stop_token) {
    ++runs;
    return succeed(request);
  };
  // The executors for the refused actions exist and count their runs. A count of 0 thus shows that
  // the gate stopped the requests, not that nothing could have run them.
  start({std::make_shared<TestExecutor>("rename.smart", count),
         std::make_shared<TestExecutor>("rename.smartBatch", count),
         std::make_shared<TestExecutor>("rename.batch", count)});
  int shown = 0;
  environment_->setShowMainWindow([&] { ++shown; });

  struct Case {
    std::string action;
    bool confirms;
  };
  // The confirming case has to come last. Nothing resets the pending AI settings, the pending page
  // or the count of shown windows between rounds, so a declining case after it would find them
  // already set.
  const Case cases[] = {{"rename.smart", false}, {"rename.smartBatch", false}, {"rename.smart", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.action + (c.confirms ? " confirmed" : " declined"));
    panels_->answer = c.confirms;
    panels_->titles.set({});
    notices_.clear();

    const auto result = run(makeRequest(c.action));
    EXPECT_EQ(panels_->titles.get(), std::vector<std::string>{"ai.notConfigured.title"});
    ASSERT_EQ(result.failures.size(), 1u);
    EXPECT_EQ(result.failures.front().reason, ExecutionError::aiNotConfigured().errorDescription());
    EXPECT_EQ(runs.load(), 0);
    EXPECT_TRUE(notices_.empty());  // the prompt has said it
    EXPECT_EQ(environment_->pendingAISettings(), c.confirms);
    EXPECT_EQ(environment_->pendingNavigation(),
              c.confirms ? std::optional(NavigationItem::preferences) : std::nullopt);
    EXPECT_EQ(shown, c.confirms ? 1 : 0);
  }

  panels_->titles.set({});
  // The plain batch rename is not gated: it runs without a prompt, and its run is the first to be
  // counted.
  const auto result = run(makeRequest("rename.batch"));
  EXPECT_TRUE(result.failures.empty());
  EXPECT_EQ(runs.load(), 1);
  EXPECT_TRUE(panels_->titles.get().empty());
}

TEST_F(AppEnvironmentTest, SmartRenameHookLivesAsLongAsTheEnvironment) {
  // The hook is global to the process. Clearing it first makes sure that the function found below
  // was set by this start.
  SmartRenameHook::set({});
  start();
  ASSERT_TRUE(environment_->smartRename());
  const SmartRenameFunction hook = SmartRenameHook::current();
  ASSERT_TRUE(hook);
  // The copied function outlives the environment it came from. It must then refuse with an error
  // and not reach into an object that is gone.
  environment_.reset();
  // The inner catch checks which error it is and throws it again, because EXPECT_THROW can check
  // only the type.
  EXPECT_THROW(
      try { hook({}, "", {}); } catch (const SmartRenameError& error) {
        EXPECT_EQ(error, SmartRenameError::notConfigured());
        throw;
      },
      SmartRenameError);
  // Leaves the global hook empty for the tests that run after this one in the same process.
  SmartRenameHook::set({});
}

TEST_F(AppEnvironmentTest, HooksSeeScriptActionsAndTemplatesChangedAfterStart) {
  start();
  const auto& hooks = environment_->executorHooks();
  CustomAction action;
  action.id = UUID::random();
  action.name = "Later";
  // The hook must find a disabled action as well: it only looks the action up and does not judge
  // whether it may run.
  action.isEnabled = false;
  EXPECT_EQ(hooks.customAction(action.id), std::nullopt);

  environment_->customActions().add(action);
  // Asked from another thread, as request threads do it, while nothing runs the main queue.
  const auto found = std::async(std::launch::async, [&] { return hooks.customAction(action.id); }).get();
  ASSERT_TRUE(found);
  EXPECT_EQ(found->name, "Later");
  EXPECT_EQ(hooks.customAction(UUID::random()), std::nullopt);

  const auto added = environment_->newFileTemplates().addUserTemplate("Notes", "md", "# ");
  const auto templates = std::async(std::launch::async, [&] { return hooks.templates(); }).get();
  EXPECT_EQ(templates, environment_->newFileTemplates().templates());
  EXPECT_NE(std::find(templates.begin(), templates.end(), added), templates.end());
}

TEST_F(AppEnvironmentTest, NavigationStateNotifiesOncePerChange) {
  start();
  std::vector<std::optional<NavigationItem>> pages;
  std::vector<bool> aiSettings;
  int windowFunctions = 0;
  auto a = environment_->observePendingNavigation([&](const auto& item) { pages.push_back(item); });
  auto b = environment_->observePendingAISettings([&](bool pending) { aiSettings.push_back(pending); });
  auto c = environment_->observeShowMainWindow([&](const auto&) { ++windowFunctions; });

  environment_->setPendingNavigation(NavigationItem::tools);
  environment_->setPendingNavigation(NavigationItem::tools);
  // Sets the AI flag and also moves the pending page to preferences, so one call notifies two of
  // the observers. The repeated call changes neither and stays silent.
  environment_->openAISettings();
  environment_->openAISettings();
  environment_->setPendingNavigation(std::nullopt);
  environment_->setPendingNavigation(std::nullopt);
  environment_->setPendingAISettings(false);
  environment_->setShowMainWindow([] {});
  environment_->setShowMainWindow([] {});

  // Six steps touch the page and three change it: tools, then preferences through the AI settings,
  // then none. The repeats in between leave no trace.
  EXPECT_EQ(pages, (std::vector<std::optional<NavigationItem>>{NavigationItem::tools, NavigationItem::preferences,
                                                               std::nullopt}));
  EXPECT_EQ(aiSettings, (std::vector<bool>{true, false}));
  // Functions cannot be compared with each other, so setting one counts as a change each time,
  // even when both do the same.
  EXPECT_EQ(windowFunctions, 2);
}

TEST_F(AppEnvironmentTest, CancellingStopsOnlyARunningRequest) {
  L10n::ScopedTestMode keys;
  Shared<bool> entered;
  start({std::make_shared<TestExecutor>(
      "test.wait", [&](const ActionRequest&, const ExecutionContext&, std::stop_token stop) -> ActionOutcome {
        entered.set(true);
        std::mutex mutex;
        std::condition_variable_any never;
        std::unique_lock lock(mutex);
        never.wait(lock, stop, [] { return false; });
        // Reached only after a stop, since the predicate above never holds. It makes the request
        // end as cancelled instead of as a success.
        throw CancellationError();
      })});

  environment_->cancelRequest(UUID::random());  // unknown: nothing happens

  const auto request = makeRequest("test.wait");
  auto result = environment_->execute(request);
  // Cancelling must meet a request that is inside its executor, so the test waits for the
  // executor's own sign.
  ASSERT_TRUE(entered.waitFor([](bool value) { return value; }, kPatience));
  environment_->cancelRequest(request.id);
  ASSERT_TRUE(main_.runUntil([&] { return result.wait_for(0s) == std::future_status::ready; }));
  main_.runPending();
  ASSERT_EQ(notices_.size(), 1u);
  EXPECT_EQ(notices_.front(), ActionFeedback::error("feedback.cancelled"));

  // Once it has ended, cancelling it again changes nothing.
  const auto file = resultFile(request.id);
  // Read before the second cancelling, so the comparison below shows that a finished result is not
  // written again.
  const std::string stored = testing::readFile(file);
  environment_->cancelRequest(request.id);
  main_.runPending();
  EXPECT_EQ(notices_.size(), 1u);
  EXPECT_EQ(testing::readFile(file), stored);
}

TEST_F(AppEnvironmentTest, TakingTheEnvironmentDownEndsRequestsWaitingForTheUserOrTheMainThread) {
  // One request waits in a prompt, the other for the main thread to add a
  // favourite; the test does not play the main thread once they run.
  Shared<int> waiting;
  const fs::path folder = scratch_.path() / "Late";
  fs::create_directories(folder);
  // Starts as true, so that the false expected at the end must have come from the hook's answer.
  std::atomic<bool> added{true};
  // Declared ahead of the start because the executor captures it by reference. It can be filled in
  // only afterwards, when the environment has its hooks, and must be set before the request runs.
  std::function<bool(const FileURL&, std::stop_token)> addFavorite;
  panels_->blocks = true;
  start({std::make_shared<TestExecutor>(
             "test.prompt",
             [&](const ActionRequest& request, const ExecutionContext& context, std::stop_token stop) {
               waiting.set(waiting.get() + 1);
               context.panels->confirm("title", "message", "ok", false, stop);
               return succeed(request);
             }),
         std::make_shared<TestExecutor>("test.favorite",
                                        [&](const ActionRequest& request, const ExecutionContext&, std::stop_token) {
                                          waiting.set(waiting.get() + 1);
                                          // Given no stop token: only the environment going away releases
                                          // it.
                                          added = addFavorite(FileURL::path(folder.string(), true), {});
                                          return succeed(request);
                                        })});
  addFavorite = environment_->executorHooks().addFavorite;
  // Empties the queue, so that the one entry awaited below is the favourite and not something left
  // from the start.
  main_.runPending();  // the start-up work

  auto prompt = environment_->execute(makeRequest("test.prompt"));
  auto favorite = environment_->execute(makeRequest("test.favorite"));
  ASSERT_TRUE(waiting.waitFor([](int count) { return count == 2; }, kPatience));
  // The count above is raised just before confirm() is called; the recorded title shows that the
  // prompt itself has been reached.
  ASSERT_TRUE(panels_->titles.waitFor([](const auto& titles) { return titles.size() == 1; }, kPatience));
  ASSERT_TRUE(main_.awaitQueued(1));  // the favourite, which nobody takes up

  // A watchdog instead of a hang: the destructor must return.
  std::promise<void> destroyed;
  // A destructor that hangs cannot be interrupted from the test, so the thread ends the whole
  // process after the time limit. _Exit is used because it runs no destructors or exit handlers,
  // which could hang as well.
  std::thread watchdog([done = destroyed.get_future()] {
    if (done.wait_for(kPatience) != std::future_status::ready) {
      std::fprintf(stderr, "Taking the environment down did not end\n");
      std::_Exit(1);
    }
  });
  environment_.reset();
  // Releases the watchdog, which must be joined before the thread object is destroyed, or the
  // program would be terminated.
  destroyed.set_value();
  watchdog.join();

  // Waiting for 0 seconds asks only whether the result is there already. The destructor must have
  // brought both requests to their end before it returned, not left them running.
  EXPECT_EQ(prompt.wait_for(0s), std::future_status::ready);
  EXPECT_EQ(favorite.wait_for(0s), std::future_status::ready);
  EXPECT_FALSE(added.load());
  main_.runPending();  // what the ending requests posted finds nothing to do
  EXPECT_TRUE(notices_.empty());
}

}  // namespace
}  // namespace palvex
