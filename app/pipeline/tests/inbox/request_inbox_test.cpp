// The request inbox over a real queue in a temporary container: a URL's
// request first and then the rest, requests missing or expired, the 600 s
// expiry and the day-old purge on an injected clock, requests run under their
// file's identifier, exactly-once runs under many wake-ups from many threads,
// the request-posted notification, and the whole way through the coordinator
// into a result file.

#include <fcntl.h>
#include <glib.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <barrier>
#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "palvex/core/channel/RequestQueue.hpp"
#include "palvex/core/l10n/L10n.hpp"
#include "palvex/pipeline/ExecutorRegistry.hpp"
#include "palvex/pipeline/OperationCoordinator.hpp"
#include "palvex/pipeline/QueueResultStore.hpp"
#include "palvex/pipeline/RequestInbox.hpp"
#include "palvex/platform/DistributedNotifications.hpp"
#include "palvex/support/Log.hpp"
#include "palvex/testing/TestEnvironment.hpp"

namespace palvex {
namespace {

using palvex::testing::namesIn;

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using palvex::testing::readFile;
using palvex::testing::TempDir;
using palvex::testing::writeFile;

const Date kNow = *parseISO8601("2026-03-01T12:00:00Z");

// A guard against hanging, not a timing: waits that should end at once fail
// the test when they take this long.
constexpr auto kPatience = 10s;

// The request for one input file; its label is the file's name.
ActionRequest makeRequest(const std::string& label, Date createdAt, std::string action = "test.inbox") {
  ActionRequest request;
  request.id = UUID::random();
  request.actionID = ActionID(std::move(action));
  request.context =
      PalvexContext::files({FileURL::path("/home/u/" + label)}, FileKind::generic, SelectionMode::single);
  request.createdAt = createdAt;
  request.sourceVersion = "1.0";
  return request;
}

std::string labelOf(const ActionRequest& request) { return request.inputURLs().front().lastPathComponent(); }

void setModificationTime(const fs::path& path, Date time) {
  const auto since = time.time_since_epoch();
  const auto seconds = std::chrono::floor<std::chrono::seconds>(since);
  const timespec stamp{seconds.count(), std::chrono::duration_cast<std::chrono::nanoseconds>(since - seconds).count()};
  const timespec times[2] = {stamp, stamp};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

std::string fileName(const UUID& id) { return id.string() + ".json"; }

// Every request the handler received, in order; safe from any thread.
class Received {
 public:
  void add(const ActionRequest& request) {
    std::lock_guard lock(mutex_);
    requests_.push_back(request);
  }
  std::vector<ActionRequest> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }
  std::vector<std::string> labels() const {
    std::vector<std::string> labels;
    for (const auto& request : requests()) labels.push_back(labelOf(request));
    return labels;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<ActionRequest> requests_;
};

struct InboxTest : ::testing::Test {
  TempDir dir;
  FileURL container = FileURL::path(dir.path().string(), true);
  RequestQueue queue{container};
  Date now = kNow;
  Received received;

  RequestInbox makeInbox() {
    return RequestInbox(container, [this](const ActionRequest& request) { received.add(request); },
                        RequestInbox::Options{[this] { return now; }, {}});
  }
  fs::path requests() const { return queue.requestsDirectory().path(); }
  fs::path processed() const { return queue.processedDirectory().path(); }
  fs::path results() const { return queue.resultsDirectory().path(); }

  // Warnings of the ipc category that a capture holds.
  static std::vector<std::string> ipcLines(const LogCapture& capture, LogLevel level) {
    std::vector<std::string> found;
    for (const auto& record : capture.records())
      if (record.category == LogCategory::ipc && record.priority == journalPriority(level))
        found.push_back(record.message);
    return found;
  }
  static std::vector<std::string> ipcWarnings(const LogCapture& capture) {
    return ipcLines(capture, LogLevel::warning);
  }
};


TEST_F(InboxTest, ARequestTooLargeToReadIsReportedOnceAndNeverRuns) {
  // Whitespace after the JSON pads a valid request past the cap.
  std::vector<UUID> reported;
  RequestInbox::Options options{[this] { return now; }, {}};
  options.oversized = [&](const UUID& id) { reported.push_back(id); };
  RequestInbox inbox(container, [this](const ActionRequest& request) { received.add(request); }, std::move(options));
  fs::create_directories(queue.requestsDirectory().path());
  const auto padded = [](const ActionRequest& request) {
    std::string bytes = encodeRequest(request);
    bytes.resize(RequestQueue::maxRequestSize + 1, ' ');
    return bytes;
  };
  // Named by a request URL, and found by a drain.
  const ActionRequest named = makeRequest("named", now);
  const ActionRequest listed = makeRequest("listed", now);
  const ActionRequest small = makeRequest("small", now);
  writeFile(fs::path(queue.url(named.id).path()), padded(named));
  inbox.handle(named.id);
  writeFile(fs::path(queue.url(listed.id).path()), padded(listed));
  queue.enqueue(small);
  inbox.drain();
  inbox.drain();
  EXPECT_EQ(reported, (std::vector<UUID>{named.id, listed.id}));
  EXPECT_EQ(received.labels(), std::vector<std::string>{"small"});
  EXPECT_FALSE(fs::exists(queue.url(named.id).path()));
  EXPECT_FALSE(fs::exists(queue.url(listed.id).path()));
}

TEST_F(InboxTest, AURLsRequestStartsFirstAndTheDrainTakesTheOthersOldestFirst) {
  const auto oldest = makeRequest("oldest", kNow - 300s);
  const auto middle = makeRequest("middle", kNow - 200s);
  const auto named = makeRequest("named", kNow - 100s);
  for (const auto& request : {named, oldest, middle}) queue.enqueue(request);
  auto inbox = makeInbox();
  LogCapture capture;

  EXPECT_TRUE(inbox.handle(IPCContracts::requestURL(named.id)));

  EXPECT_EQ(received.labels(), (std::vector<std::string>{"named", "oldest", "middle"}));
  EXPECT_EQ(received.requests(), (std::vector<ActionRequest>{named, oldest, middle}));
  EXPECT_EQ(namesIn(requests()), std::set<std::string>{});
  std::set<std::string> claimed{fileName(named.id), fileName(oldest.id), fileName(middle.id)};
  EXPECT_EQ(namesIn(processed()), claimed);
  EXPECT_EQ(inbox.lastRequestID(), middle.id);
  const auto messages = capture.messages();
  EXPECT_EQ(std::count(messages.begin(), messages.end(), "Executing test.inbox (1 items)"), 3);
  EXPECT_TRUE(ipcWarnings(capture).empty());

  // Another wake-up for the same request finds it gone and starts nothing;
  // this inbox claimed it, so that is no news worth a warning.
  const testing::ScopedEnv level("PALVEX_LOG_LEVEL", "debug");
  inbox.handle(named.id);
  EXPECT_EQ(received.requests().size(), 3u);
  EXPECT_TRUE(ipcWarnings(capture).empty());
  EXPECT_EQ(ipcLines(capture, LogLevel::debug), std::vector<std::string>{"Request " + named.id.string() + " already claimed"});
}

TEST_F(InboxTest, URLsOfABurstThatADrainClaimedFirstWarnOfNothing) {
  // The module writes each request and then opens its URL; an activation's
  // drain can take the whole burst before the first URL arrives.
  constexpr int burst = 200;
  std::vector<UUID> ids;
  for (int i = 0; i < burst; ++i) {
    const auto request = makeRequest("r" + std::to_string(i), kNow - 100s + std::chrono::seconds(i % 50));
    queue.enqueue(request);
    ids.push_back(request.id);
  }
  auto inbox = makeInbox();
  const testing::ScopedEnv level("PALVEX_LOG_LEVEL", "debug");
  LogCapture capture;
  inbox.drain();
  for (const UUID& id : ids) inbox.handle(id);
  // A URL whose request this run never saw is still worth a warning.
  const UUID missing = UUID::random();
  inbox.handle(missing);

  EXPECT_EQ(received.requests().size(), static_cast<std::size_t>(burst));
  EXPECT_EQ(ipcWarnings(capture), std::vector<std::string>{"Request " + missing.string() + " missing or expired"});
  EXPECT_EQ(ipcLines(capture, LogLevel::debug).size(), static_cast<std::size_t>(burst));
  // Warnings go to the journal at its error priority: that one is the only
  // record there.
  const auto records = capture.records();
  EXPECT_EQ(std::count_if(records.begin(), records.end(),
                          [](const LogRecord& record) { return record.priority <= journalPriority(LogLevel::error); }),
            1);
}

TEST_F(InboxTest, OnItsOwnThreadAWakeUpReturnsAtOnceAndThePassRunsThere) {
  const auto first = makeRequest("first", kNow - 20s);
  const auto second = makeRequest("second", kNow - 10s);
  queue.enqueue(first);
  std::promise<void> release;
  const std::shared_future<void> released = release.get_future().share();
  std::atomic<bool> onCaller = false;
  const auto caller = std::this_thread::get_id();
  RequestInbox inbox(
      container,
      [&](const ActionRequest& request) {
        onCaller = onCaller || std::this_thread::get_id() == caller;
        // Held until the wake-ups below have returned: run on the caller's
        // thread, this would never end.
        released.wait();
        received.add(request);
      },
      RequestInbox::Options{[this] { return now; }, {}, false, RequestInbox::Passes::onOwnThread});

  inbox.handle(first.id);
  queue.enqueue(second);
  inbox.drain();
  release.set_value();
  inbox.waitForPasses();
  EXPECT_FALSE(onCaller);
  EXPECT_EQ(received.labels(), (std::vector<std::string>{"first", "second"}));
  EXPECT_TRUE(namesIn(requests()).empty());
}

TEST_F(InboxTest, TextThatIsNotARequestURLDoesNothing) {
  queue.enqueue(makeRequest("waiting", kNow));
  auto inbox = makeInbox();
  for (const char* url : {"palvex://open?id=0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0", "palvex://request?id=nope", ""}) {
    SCOPED_TRACE(url);
    EXPECT_FALSE(inbox.handle(std::string_view(url)));
  }
  EXPECT_TRUE(received.requests().empty());
  EXPECT_EQ(inbox.lastRequestID(), std::nullopt);
}

TEST_F(InboxTest, ARequestMissingOrExpiredIsOnlyLogged) {
  const auto expired = makeRequest("expired", kNow - 601s);
  const auto waiting = makeRequest("waiting", kNow - 10s);
  queue.enqueue(expired);
  queue.enqueue(waiting);
  const UUID missing = UUID::random();
  auto inbox = makeInbox();

  struct Case {
    std::string name;
    UUID id;
  };
  for (const auto& [name, id] : {Case{"missing", missing}, Case{"expired", expired.id}}) {
    SCOPED_TRACE(name);
    LogCapture capture;
    inbox.handle(id);
    EXPECT_EQ(ipcWarnings(capture), std::vector<std::string>{"Request " + id.string() + " missing or expired"});
    for (const auto& record : capture.records()) EXPECT_NE(record.priority, journalPriority(LogLevel::fault));
  }

  // Neither ran; the drain that followed still started the waiting request.
  EXPECT_EQ(received.labels(), std::vector<std::string>{"waiting"});
  EXPECT_FALSE(fs::exists(requests() / fileName(expired.id)));
  EXPECT_EQ(namesIn(processed()), std::set<std::string>{fileName(waiting.id)});
  EXPECT_FALSE(fs::exists(results()));
}

TEST_F(InboxTest, RequestsMoreThan600SecondsOldAreDroppedUnrun) {
  const auto edge = makeRequest("edge", kNow - 600s);
  const auto stale = makeRequest("stale", kNow - 601s);
  const auto future = makeRequest("future", kNow + 3600s);
  for (const auto& request : {edge, stale, future}) queue.enqueue(request);
  auto inbox = makeInbox();

  inbox.drain();

  EXPECT_EQ(received.labels(), (std::vector<std::string>{"edge", "future"}));
  EXPECT_EQ(namesIn(requests()), std::set<std::string>{});

  // The clock moves on: a request that was fresh when written expires unrun.
  const auto late = makeRequest("late", kNow);
  queue.enqueue(late);
  now = kNow + 601s;
  inbox.handle(late.id);
  inbox.drain();
  EXPECT_EQ(received.labels(), (std::vector<std::string>{"edge", "future"}));
  EXPECT_FALSE(fs::exists(requests() / fileName(late.id)));
}

// The purge lists and examines every kept request and result, which a busy
// day holds by the thousand: a pass purges only when the last purge is a
// minute old, never on every wake-up.
TEST_F(InboxTest, PassesPurgeProcessedAndResultsOlderThanADayAtMostOnceAMinute) {
  fs::create_directories(processed());
  fs::create_directories(results());
  const auto makeOld = [&](const std::string& prefix) {
    const std::map<std::string, std::chrono::seconds> ages{{"a-day-and-a-second", 86401s}, {"a-day", 86400s},
                                                           {"an-hour", 3600s}};
    for (const auto& folder : {processed(), results()})
      for (const auto& [name, age] : ages) {
        writeFile(folder / (prefix + name), "{}");
        setModificationTime(folder / (prefix + name), kNow - age);
      }
  };
  makeOld("1-");
  auto inbox = makeInbox();

  inbox.drain();  // an activation with an empty queue: the first pass purges

  EXPECT_TRUE(received.requests().empty());
  EXPECT_EQ(inbox.lastRequestID(), std::nullopt);
  for (const auto& folder : {processed(), results()}) {
    SCOPED_TRACE(folder.string());
    EXPECT_EQ(namesIn(folder), (std::set<std::string>{"1-a-day", "1-an-hour"}));
  }

  makeOld("2-");
  const auto request = makeRequest("within the minute", kNow);
  queue.enqueue(request);
  now = kNow + 59s;
  inbox.handle(request.id);
  inbox.drain();
  EXPECT_EQ(received.labels(), (std::vector<std::string>{"within the minute"}));
  EXPECT_TRUE(fs::exists(processed() / "2-a-day-and-a-second"));
  EXPECT_TRUE(fs::exists(results() / "2-a-day-and-a-second"));

  now = kNow + 60s;
  inbox.drain();
  for (const auto& folder : {processed(), results()}) {
    SCOPED_TRACE(folder.string());
    EXPECT_FALSE(fs::exists(folder / "2-a-day-and-a-second"));
    EXPECT_TRUE(fs::exists(folder / "1-an-hour"));
  }
}

// A due purge examines a day's worth of files; the click whose wake-up it
// follows does not wait for it: its request has been handed on first.
TEST_F(InboxTest, ADuePurgeRunsAfterThePassHasStartedItsRequests) {
  fs::create_directories(results());
  const fs::path old = results() / (UUID::random().string() + ".json");
  writeFile(old, "{}");
  setModificationTime(old, kNow - 86401s);
  std::vector<bool> oldResultThereWhenStarted;
  RequestInbox inbox(
      container, [&](const ActionRequest&) { oldResultThereWhenStarted.push_back(fs::exists(old)); },
      RequestInbox::Options{[this] { return now; }, {}});
  const auto request = makeRequest("clicked", kNow);
  queue.enqueue(request);

  inbox.handle(request.id);

  EXPECT_EQ(oldResultThereWhenStarted, std::vector<bool>{true});
  EXPECT_FALSE(fs::exists(old));
}

// While the program cleans up after a killed run, its inbox is held: wake-ups
// claim nothing. The release runs the requests named by URLs first, then the
// rest, oldest first.
TEST_F(InboxTest, AHeldInboxClaimsNothingUntilItIsReleased) {
  RequestInbox::Options options{[this] { return now; }, {}};
  options.startsHeld = true;
  RequestInbox inbox(container, [this](const ActionRequest& request) { received.add(request); }, options);
  const auto older = makeRequest("older", kNow - 5s);
  const auto named = makeRequest("named", kNow - 1s);
  queue.enqueue(older);
  queue.enqueue(named);

  inbox.handle(named.id);
  inbox.drain();
  EXPECT_TRUE(received.requests().empty());
  EXPECT_EQ(namesIn(requests()), (std::set<std::string>{fileName(older.id), fileName(named.id)}));

  inbox.release();
  EXPECT_EQ(received.labels(), (std::vector<std::string>{"named", "older"}));
  inbox.release();  // no longer held: only a drain
  EXPECT_EQ(received.requests().size(), 2u);
}

// A request a killed run had claimed but never stored a result for is
// reported once as interrupted, with a stored result saying so, and never run
// again; a claimed request with a result is finished business.
TEST_F(InboxTest, ClaimedRequestsWithoutAResultAreSettledOnceAsInterrupted) {
  const auto cut = makeRequest("cut short", kNow - 20s, "archive.extractHere");
  const auto earlier = makeRequest("earlier", kNow - 30s);
  const auto finished = makeRequest("finished", kNow - 10s);
  for (const auto& request : {cut, earlier, finished}) {
    queue.enqueue(request);
    ASSERT_TRUE(queue.claim(request));
  }
  ActionResult done;
  done.requestID = finished.id;
  queue.store(done);
  writeFile(processed() / "not-a-request.json", "{}");
  RequestInbox::Options options{[this] { return now; }, {}};
  options.startsHeld = true;
  RequestInbox inbox(container, [this](const ActionRequest& request) { received.add(request); }, options);

  const auto interrupted = inbox.settleInterrupted();
  std::vector<std::string> labels;
  for (const auto& request : interrupted) labels.push_back(labelOf(request));
  EXPECT_EQ(labels, (std::vector<std::string>{"earlier", "cut short"}));
  ASSERT_EQ(interrupted.size(), 2u);
  EXPECT_EQ(interrupted[1].id, cut.id);
  EXPECT_EQ(interrupted[1].actionID, ActionID("archive.extractHere"));
  const ActionResult stored = decodeResult(readFile(results() / fileName(cut.id)));
  EXPECT_EQ(stored.requestID, cut.id);
  ASSERT_EQ(stored.failures.size(), 1u);
  EXPECT_EQ(stored.failures[0].url, std::nullopt);
  EXPECT_EQ(stored.failures[0].reason, L10n::string("error.interrupted"));

  EXPECT_TRUE(inbox.settleInterrupted().empty());  // reported once
  inbox.release();
  EXPECT_TRUE(received.requests().empty());  // and never run again
}

// A request is known by its file's name: the name is what the extension
// announced in the URL and what the claim moves. A file that says otherwise
// inside runs under its name, and the other request it names is untouched.
TEST_F(InboxTest, ARequestRunsUnderItsFilesIdentifier) {
  auto honest = makeRequest("honest", kNow - 20s);
  auto impostor = makeRequest("impostor", kNow - 30s);
  const UUID impostorFile = impostor.id;
  impostor.id = honest.id;  // its inner id names the other request
  fs::create_directories(requests());
  writeFile(requests() / fileName(impostorFile), encodeRequest(impostor));
  queue.enqueue(honest);
  auto inbox = makeInbox();
  LogCapture capture;

  inbox.drain();

  ASSERT_EQ(received.labels(), (std::vector<std::string>{"impostor", "honest"}));
  EXPECT_EQ(received.requests()[0].id, impostorFile);
  EXPECT_EQ(received.requests()[1].id, honest.id);
  std::set<std::string> claimed{fileName(impostorFile), fileName(honest.id)};
  EXPECT_EQ(namesIn(processed()), claimed);
  EXPECT_EQ(inbox.lastRequestID(), honest.id);
  EXPECT_EQ(ipcWarnings(capture), std::vector<std::string>{"Request file " + impostorFile.string() + " holds the id " +
                                                           honest.id.string() + "; it runs as " +
                                                           impostorFile.string()});

  // Named by a URL, the same holds.
  auto stray = makeRequest("stray", kNow);
  const UUID strayFile = UUID::random();
  writeFile(requests() / fileName(strayFile), encodeRequest(stray));
  inbox.handle(strayFile);
  ASSERT_EQ(received.requests().size(), 3u);
  EXPECT_EQ(received.requests()[2].id, strayFile);
  EXPECT_EQ(labelOf(received.requests()[2]), "stray");
}

// Wake-ups arrive as URLs, notifications and activations, and the claim by
// move decides: several threads of one inbox and a second inbox over the same
// container (another process, say) wake at once, over and over, and every
// request still starts exactly once.
TEST_F(InboxTest, EveryRequestStartsExactlyOnceUnderWakeUpsFromManyThreads) {
  constexpr int kRequests = 200;
  constexpr int kThreads = 8;
  constexpr int kRounds = 20;
  std::vector<ActionRequest> queued;
  for (int i = 0; i < kRequests; ++i) {
    queued.push_back(makeRequest("r" + std::to_string(i), kNow - std::chrono::seconds(i % 50)));
    queue.enqueue(queued.back());
  }
  auto inbox = makeInbox();
  RequestInbox other(container, [this](const ActionRequest& request) { received.add(request); },
                     RequestInbox::Options{[this] { return now; }, {}});

  std::barrier start(kThreads);
  std::vector<std::jthread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      RequestInbox& mine = t % 2 == 0 ? inbox : other;
      start.arrive_and_wait();
      for (int round = 0; round < kRounds; ++round) {
        const auto& named = queued[static_cast<std::size_t>((t * kRounds + round) % kRequests)];
        if (round % 2 == 0)
          mine.handle(named.id);
        else
          mine.drain();
      }
    });
  }
  threads.clear();

  std::map<UUID, int> runs;
  for (const auto& request : received.requests()) ++runs[request.id];
  EXPECT_EQ(runs.size(), static_cast<std::size_t>(kRequests));
  for (const auto& request : queued) EXPECT_EQ(runs[request.id], 1) << labelOf(request);
  EXPECT_EQ(namesIn(requests()), std::set<std::string>{});
  EXPECT_EQ(namesIn(processed()).size(), static_cast<std::size_t>(kRequests));
}

TEST_F(InboxTest, AHandlerThatThrowsStopsNothing) {
  queue.enqueue(makeRequest("first", kNow - 2s));
  queue.enqueue(makeRequest("second", kNow - 1s));
  std::vector<std::string> seen;
  RequestInbox inbox(container,
                     [&](const ActionRequest& request) {
                       seen.push_back(labelOf(request));
                       throw std::runtime_error("no");
                     },
                     RequestInbox::Options{[this] { return now; }, {}});
  inbox.drain();
  EXPECT_EQ(seen, (std::vector<std::string>{"first", "second"}));
}

// Runs the default main context until `done` holds; false when kPatience
// passed first (a timer source wakes the loop then).
bool pumpUntil(const std::function<bool()>& done) {
  bool expired = false;
  const guint timer = g_timeout_add_seconds(
      static_cast<guint>(kPatience.count()),
      [](gpointer flag) {
        *static_cast<bool*>(flag) = true;
        return G_SOURCE_REMOVE;
      },
      &expired);
  while (!done() && !expired) g_main_context_iteration(nullptr, TRUE);
  if (!expired) g_source_remove(timer);
  return done();
}

TEST_F(InboxTest, TheRequestPostedNotificationDrainsOnALaterTurn) {
  for (int i = 0; i < 3; ++i) queue.enqueue(makeRequest("n" + std::to_string(i), kNow - std::chrono::seconds(3 - i)));
  std::vector<std::function<void()>> posted;
  RequestInbox inbox(container, [this](const ActionRequest& request) { received.add(request); },
                     RequestInbox::Options{[this] { return now; },
                                           [&](std::function<void()> work) { posted.push_back(std::move(work)); }});
  inbox.observeRequestPosted();

  postDistributedNotification(IPCContracts::requestPostedNotification);
  ASSERT_TRUE(pumpUntil([&] { return !posted.empty(); }));
  EXPECT_TRUE(received.requests().empty());  // nothing runs inside the bus callback

  for (auto& work : posted) work();
  EXPECT_EQ(received.labels(), (std::vector<std::string>{"n0", "n1", "n2"}));
}

// The application's wiring: the inbox hands each request to the coordinator,
// which stores its result in the queue's "results" under the file's name.
TEST_F(InboxTest, ResultsReachTheQueueUnderTheFilesIdentifier) {
  class Succeeding final : public ActionExecutor {
   public:
    ActionID actionID() const override { return ActionID("test.inbox"); }
    ActionOutcome execute(const ActionRequest& request, const ExecutionContext&, std::stop_token) const override {
      ActionOutcome outcome;
      outcome.result.requestID = request.id;
      outcome.result.succeeded = request.inputURLs();
      return outcome;
    }
  };
  ExecutorRegistry registry({std::make_shared<Succeeding>()});
  OperationCoordinator::Options options;
  options.results = std::make_shared<QueueResultStore>(queue);
  options.postToMain = [](std::function<void()> work) { work(); };
  OperationCoordinator coordinator(registry, [] { return ExecutionContext(); }, [](const ActionFeedback&) {},
                                   std::move(options));

  auto plain = makeRequest("plain", kNow - 2s);
  auto impostor = makeRequest("impostor", kNow - 1s);
  const UUID impostorFile = impostor.id;
  impostor.id = UUID::random();  // names no file at all
  queue.enqueue(plain);
  writeFile(requests() / fileName(impostorFile), encodeRequest(impostor));
  // The coordinator stores a result before its future holds it.
  std::vector<std::shared_future<ActionResult>> running;
  RequestInbox inbox(
      container, [&](const ActionRequest& request) { running.push_back(coordinator.submit(request)); },
      RequestInbox::Options{[this] { return now; }, {}});

  inbox.drain();

  ASSERT_EQ(running.size(), 2u);
  for (const auto& future : running) ASSERT_EQ(future.wait_for(kPatience), std::future_status::ready);
  std::set<std::string> expected{fileName(plain.id), fileName(impostorFile)};
  EXPECT_EQ(namesIn(results()), expected);
  for (const auto& [id, label] : {std::pair{plain.id, "plain"}, std::pair{impostorFile, "impostor"}}) {
    SCOPED_TRACE(label);
    const ActionResult result = decodeResult(readFile(results() / fileName(id)));
    EXPECT_EQ(result.requestID, id);
    EXPECT_EQ(result.succeeded, std::vector<FileURL>{FileURL::path(std::string("/home/u/") + label)});
  }
}

}  // namespace
}  // namespace palvex
