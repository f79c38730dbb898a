// The helpers kept running between read-only PDF calls: that a batch starts
// one, that its answers are those of a run per call, and that a helper which
// hangs, dies, fails a document or is stopped costs only that call.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <random>
#include <stop_token>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "PDFFixtures.hpp"
#include "PDFHelperPool.hpp"
#include "palvex/core/l10n/L10n.hpp"
#include "palvex/media/PDFService.hpp"
#include "palvex/support/Cancellation.hpp"
#include "palvex/testing/ChildProcess.hpp"
#include "palvex/testing/OrphanReaper.hpp"
#include "palvex/testing/TestEnvironment.hpp"

namespace palvex {
namespace {

namespace fs = std::filesystem;
using testing::readFile;
using json = nlohmann::json;

FileURL url(const fs::path& path) { return FileURL::path(path.string()); }

// Whether `pid` is no longer an unreaped child of this process.
bool isReaped(pid_t pid) { return ::waitpid(pid, nullptr, WNOHANG) < 0 && errno == ECHILD; }

// Whether some child of this process has ended and is still waiting to be reaped.
bool hasZombieChild() {
  siginfo_t info{};
  if (::waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT) != 0) return false;  // no children at all
  return info.si_pid != 0;
}

// Opens the FIFO `path` for writing, which returns only once a reader has
// opened it: the helper has taken the request and waits for the document.
int openWhenRead(const fs::path& path) { return ::open(path.c_str(), O_WRONLY | O_CLOEXEC); }

// ---------------------------------------------------------------- the pool's rules, with fake helpers

class PDFHelperPoolTest : public ::testing::Test {
 protected:
  // A fake serving helper at dir/bin/<name> running `body`.
  fs::path fake(const std::string& name, const std::string& body) {
    fs::create_directories(dir_ / "bin");
    testing::writeScript(dir_ / "bin" / name, body);
    return dir_ / "bin" / name;
  }

  std::optional<json> ask(PDFHelperPool& pool, const fs::path& executable, std::size_t lineLimit = 1024) {
    return pool.call(executable, kLimit, {"info", "doc.pdf"}, 600, lineLimit, {});
  }

  static constexpr std::uint64_t kLimit = std::uint64_t{1} << 30;
  testing::TempDir dir_;
};

TEST_F(PDFHelperPoolTest, aHelperIsStartedToServeAndAnswersOneRequestPerLine) {
  const fs::path helper = fake("serving", R"(printf '%s\n' "$@" > "$0.arguments"
while read -r line; do printf '%s\n' "$line" >> "$0.requests"; echo '{"ok":true}'; done)");
  pid_t pid = -1;
  {
    PDFHelperPool pool;
    for (int call = 0; call < 3; ++call) EXPECT_EQ(ask(pool, helper), (json{{"ok", true}}));
    // Operands travel as JSON strings, whatever they hold.
    EXPECT_EQ(pool.call(helper, kLimit, {"text", "a \"b\"\n.pdf", "-1"}, 600, 1024, {}), (json{{"ok", true}}));
    EXPECT_EQ(pool.startedCount(), 1u);
    ASSERT_EQ(pool.idleProcesses().size(), 1u);
    pid = pool.idleProcesses().front();
  }
  EXPECT_EQ(readFile(dir_ / "bin" / "serving.arguments"), std::to_string(kLimit) + "\nserve\n");
  EXPECT_EQ(readFile(dir_ / "bin" / "serving.requests"), R"(["info","doc.pdf"]
["info","doc.pdf"]
["info","doc.pdf"]
["text","a \"b\"\n.pdf","-1"]
)");
  // The pool's end killed and reaped its idle helper.
  EXPECT_TRUE(isReaped(pid));
  EXPECT_FALSE(hasZombieChild());
}

TEST_F(PDFHelperPoolTest, aHelperThatFailsIsRetiredAndOneThatHadServedGetsTheRequestAgain) {
  const std::optional<json> ok(std::in_place, json{{"ok", true}});
  const std::optional<json> failed(std::in_place, json{{"error", "unreadable"}});
  struct Case {
    const char* name;
    std::string body;
    std::vector<std::optional<json>> answers;  // of consecutive calls
    std::size_t started;
    std::size_t idle;
  };
  const Case cases[] = {
      // Output ends without an answer: a helper that had answered before
      // (here: exited after one request) is replaced and asked again.
      {"exits after one answer", "read -r line; echo '{\"ok\":true}'; read -r line; exit 0", {ok, ok}, 2, 1},
      {"never answers", "read -r line; exit 0", {std::nullopt, std::nullopt}, 2, 0},
      {"crashes", "read -r line; kill -SEGV $$", {std::nullopt}, 1, 0},
      // An error answer retires the helper; from a helper that had served, the
      // verdict of a fresh one stands.
      {"always fails", "while read -r line; do echo '{\"error\":\"unreadable\"}'; done", {failed, failed}, 2, 0},
      {"fails after one answer",
       "read -r line; echo '{\"ok\":true}'; while read -r line; do echo '{\"error\":\"unreadable\"}'; done",
       {ok, ok},
       2,
       1},
      // Not an answer at all: the helper is killed, nothing retried.
      {"answers nonsense", "while read -r line; do echo garbage; done", {std::nullopt, std::nullopt}, 2, 0},
      {"answers past the cap",
       "while read -r line; do printf '{\"text\":\"%02000d\"}\\n' 0; done",
       {std::nullopt},
       1,
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path helper = fake("helper", c.body);
    PDFHelperPool pool;
    for (const std::optional<json>& expected : c.answers) EXPECT_EQ(ask(pool, helper), expected);
    EXPECT_EQ(pool.startedCount(), c.started);
    EXPECT_EQ(pool.idleProcesses().size(), c.idle);
    EXPECT_FALSE(hasZombieChild());
  }
}

// Progress lines may come before the answer; they are handed over, those of
// a helper that never answered included, and a retry is announced first.
TEST_F(PDFHelperPoolTest, progressLinesComeBeforeTheAnswerAndARetryIsAnnounced) {
  const json first{{"source", 0}};
  const json second{{"source", 1}};
  struct Case {
    const char* name;
    std::string body;
    std::vector<std::optional<json>> answers;  // of consecutive calls
    std::vector<json> progress;                // of the last call
    int retries;                               // announced over all calls
  };
  const Case cases[] = {
      {"progress, then the answer",
       R"(while read -r line; do echo '{"source":0}'; echo '{"source":1}'; echo '{"ok":true}'; done)",
       {json{{"ok", true}}, json{{"ok", true}}},
       {first, second},
       0},
      {"progress in one write with the answer",
       R"(while read -r line; do printf '{"source":0}\n{"written":1}\n{"ok":true}\n'; done)",
       {json{{"ok", true}}},
       {first, json{{"written", 1}}},
       0},
      {"progress, then an end without an answer",
       R"(read -r line; echo '{"source":0}'; exit 0)",
       {std::nullopt},
       {first},
       0},
      {"an answer with a line after it",
       R"(read -r line; printf '{"ok":true}\n{"source":0}\n'; sleep 5)",
       {std::nullopt},
       {},
       0},
      // The helper that had answered ends without an answer: the request
      // goes to a fresh one, after the caller has cleared what it left.
      {"exits after one answer",
       R"(read -r line; echo '{"ok":true}'; read -r line; echo '{"source":1}'; exit 0)",
       {json{{"ok", true}}, json{{"ok", true}}},
       {},
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path helper = fake("helper", c.body);
    PDFHelperPool pool;
    int retries = 0;
    std::vector<json> progress{json{{"stale", true}}};
    for (const std::optional<json>& expected : c.answers) {
      EXPECT_EQ(pool.call(helper, kLimit, {"merge", "out.pdf", "a.pdf"}, 600, 1024, {}, &progress, [&] { ++retries; }),
                expected);
    }
    EXPECT_EQ(progress, c.progress);
    EXPECT_EQ(retries, c.retries);
    EXPECT_FALSE(hasZombieChild());
  }
}

TEST_F(PDFHelperPoolTest, aHelperIdleTooLongIsNeverHandedARequest) {
  std::atomic<PDFHelperPool::Clock::time_point> now{PDFHelperPool::Clock::time_point{}};
  PDFHelperPool pool([&] { return now.load(); });
  const fs::path helper = fake("helper", "while read -r line; do echo '{\"ok\":true}'; done");
  ASSERT_TRUE(ask(pool, helper));
  const pid_t first = pool.idleProcesses().front();
  now = now.load() + PDFHelperPool::idleAge - std::chrono::seconds(1);
  ASSERT_TRUE(ask(pool, helper));
  EXPECT_EQ(pool.startedCount(), 1u);
  now = now.load() + PDFHelperPool::idleAge;
  ASSERT_TRUE(ask(pool, helper));
  EXPECT_EQ(pool.startedCount(), 2u);
  EXPECT_TRUE(isReaped(first));
  EXPECT_EQ(pool.idleProcesses().size(), 1u);
}

// Requests run on threads of their own that end with them: a helper started
// for one serves the next, but it never outlives its program, however that
// program ends.
TEST_F(PDFHelperPoolTest, aHelperOutlivesTheThreadThatStartedItButNotItsProgram) {
  const fs::path helper = fake("lasting", "while read -r line; do echo '{\"ok\":true}'; done");
  {
    PDFHelperPool pool;
    std::optional<json> answer;
    std::thread([&] { answer = ask(pool, helper); }).join();
    ASSERT_EQ(answer, (json{{"ok", true}}));
    // Killed with the thread, it would have ended by now.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(hasZombieChild()) << "the helper ended with the thread that started it";
    std::thread([&] { answer = ask(pool, helper); }).join();
    EXPECT_EQ(answer, (json{{"ok", true}}));
    EXPECT_EQ(pool.startedCount(), 1u);
  }

  // Killed outright while its helper works on a request.
  const fs::path busy = fake("busy", R"(read -r line
echo $$ > "$0.part" && mv "$0.part" "$0.pid"
exec sleep 30)");
  const fs::path busyPidFile = dir_ / "bin" / "busy.pid";
  testing::OrphanReaper reaper;
  const pid_t program = reaper.start([&] {
    PDFHelperPool pool;
    std::jthread worker([&] { pool.call(busy, kLimit, {"info", "doc.pdf"}, 600, 1024, {}); });
    for (;;) ::pause();
    return 0;
  });
  ASSERT_TRUE(testing::waitUntil([&] { return fs::exists(busyPidFile); }, std::chrono::seconds(20)));
  const pid_t pid = std::stoi(readFile(busyPidFile));
  // The helper's guard, whose child it is, comes back to this reaper when
  // the program goes; the guard reaps the helper.
  std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
  std::istringstream fields(stat.substr(stat.rfind(')') + 2));
  char state = 0;
  pid_t guard = 0;
  fields >> state >> guard;
  ASSERT_GT(guard, 1) << stat;
  const auto killed = std::chrono::steady_clock::now();
  reaper.kill(program);
  const std::optional<int> status = reaper.waitForEnd(guard, std::chrono::seconds(2));
  ASSERT_TRUE(status.has_value()) << "the helper's guard outlived its program";
  EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGKILL) << *status;
  EXPECT_TRUE(testing::waitUntil([&] { return ::kill(pid, 0) != 0; }, std::chrono::seconds(1)))
      << "the helper outlived its program";
  EXPECT_LT(std::chrono::steady_clock::now() - killed, std::chrono::seconds(1));
}

// ---------------------------------------------------------------- the real helper behind the PDF service

class PDFServedTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::makeTextPDF(dir_ / "report.pdf", {"first page", "second page", "third page"}, 612, 792, "Report");
    testing::makeTextPDF(dir_ / "blank.pdf", {""}, 300, 200);
    // Calls with this ceiling meet only helpers this test started.
    served_.memoryLimit = (std::uint64_t{3} << 30) + ++serial_ * 4096;
    oneShot_ = served_;
    oneShot_.executable = PDFService::defaultHelperExecutable();
  }

  std::size_t started() const { return PDFHelperPool::shared().startedCount(); }

  // The one idle helper this test's calls left.
  pid_t idleHelper() const {
    const std::vector<pid_t> idle = PDFHelperPool::shared().idleProcesses();
    return idle.empty() ? -1 : idle.back();
  }

  void expectSameSample(const fs::path& file, std::int64_t maxPages, int maxPixels) {
    SCOPED_TRACE(file.filename().string());
    const PDFService::Sample served = PDFService::sample(url(file), maxPages, maxPixels, {}, served_);
    const PDFService::Sample once = PDFService::sample(url(file), maxPages, maxPixels, {}, oneShot_);
    EXPECT_EQ(served.pageCount, once.pageCount);
    EXPECT_EQ(served.title, once.title);
    EXPECT_EQ(served.text, once.text);
    ASSERT_EQ(served.firstPage.has_value(), once.firstPage.has_value());
    if (served.firstPage) {
      EXPECT_EQ(served.firstPage->width, once.firstPage->width);
      EXPECT_EQ(served.firstPage->pixels, once.firstPage->pixels);
    }
  }

  // The PDFServiceError `call` throws with `helper`.
  static std::optional<PDFServiceError> errorOf(const std::function<void(const PDFService::Helper&)>& call,
                                                const PDFService::Helper& helper) {
    try {
      call(helper);
    } catch (const PDFServiceError& error) {
      return error;
    }
    return std::nullopt;
  }

  inline static std::uint64_t serial_ = 0;
  L10n::ScopedTestMode keys_;
  testing::TempDir dir_;
  PDFService::Helper served_;
  PDFService::Helper oneShot_;
};

TEST_F(PDFServedTest, aBatchOfReadOnlyCallsRunsOnOneHelperWithTheAnswersOfARunPerCall) {
  const std::size_t before = started();
  expectSameSample(dir_ / "report.pdf", 2, 1024);
  expectSameSample(dir_ / "blank.pdf", 3, 100);
  expectSameSample(dir_ / "report.pdf", 0, 64);
  EXPECT_EQ(PDFService::extractText(url(dir_ / "report.pdf"), std::nullopt, {}, served_),
            PDFService::extractText(url(dir_ / "report.pdf"), std::nullopt, {}, oneShot_));
  EXPECT_EQ(PDFService::info(url(dir_ / "report.pdf"), {}, served_), (PDFInfo{3, false, "Report"}));
  EXPECT_EQ(PDFService::render(1, url(dir_ / "blank.pdf"), 0.5, {}, served_).pixels,
            PDFService::render(1, url(dir_ / "blank.pdf"), 0.5, {}, oneShot_).pixels);
  EXPECT_EQ(started(), before + 1);

  // A name a request line cannot carry runs once, with the same answer.
  const fs::path latin1 = dir_ / "caf\xe9.pdf";
  fs::copy_file(dir_ / "report.pdf", latin1);
  EXPECT_EQ(PDFService::extractText(url(latin1), 1, {}, served_), "first page");
  EXPECT_EQ(started(), before + 1);
}

// One merge after another pays for one helper's start, and writes what a run
// per merge writes; a source that cannot be read is named as a run names it.
TEST_F(PDFServedTest, mergesRunOnOneHelperWithTheResultOfARunPerMerge) {
  const std::vector<FileURL> sources{url(dir_ / "report.pdf"), url(dir_ / "blank.pdf"), url(dir_ / "report.pdf")};
  const std::size_t before = started();
  for (int merge = 0; merge < 3; ++merge) {
    PDFService::merge(sources, url(dir_ / ("served" + std::to_string(merge) + ".pdf")), {}, served_);
  }
  EXPECT_EQ(started(), before + 1);
  PDFService::merge(sources, url(dir_ / "once.pdf"), {}, oneShot_);
  const std::string once = PDFService::extractText(url(dir_ / "once.pdf"), std::nullopt, {}, oneShot_);
  EXPECT_EQ(PDFService::info(url(dir_ / "once.pdf"), {}, oneShot_).pageCount, 7);
  for (int merge = 0; merge < 3; ++merge) {
    const FileURL merged = url(dir_ / ("served" + std::to_string(merge) + ".pdf"));
    EXPECT_EQ(PDFService::info(merged, {}, oneShot_).pageCount, 7);
    EXPECT_EQ(PDFService::extractText(merged, std::nullopt, {}, oneShot_), once);
  }

  std::mt19937 random(11);
  std::string noise(4096, '\0');
  for (char& byte : noise) byte = static_cast<char>(random());
  testing::writeFile(dir_ / "broken.pdf", noise);
  const std::vector<FileURL> withBroken{url(dir_ / "report.pdf"), url(dir_ / "broken.pdf")};
  const auto mergeBroken = [&](const PDFService::Helper& with) {
    PDFService::merge(withBroken, url(dir_ / "never.pdf"), {}, with);
  };
  const std::optional<PDFServiceError> served = errorOf(mergeBroken, served_);
  ASSERT_TRUE(served);
  EXPECT_EQ(served, errorOf(mergeBroken, oneShot_));
  EXPECT_EQ(served->file(), url(dir_ / "broken.pdf"));
  EXPECT_FALSE(fs::exists(dir_ / "never.pdf"));
  for (const auto& entry : fs::directory_iterator(dir_.path())) {
    EXPECT_FALSE(entry.path().filename().string().starts_with(".palvex-tmp-")) << entry.path();
  }
  EXPECT_FALSE(hasZombieChild());
}

TEST_F(PDFServedTest, aDocumentThatFailsGivesTheErrorOfARunPerCallAndTheNextCallWorks) {
  std::mt19937 random(7);
  std::string noise(4096, '\0');
  for (char& byte : noise) byte = static_cast<char>(random());
  testing::writeFile(dir_ / "noise.pdf", noise);
  testing::encryptPDF(dir_ / "report.pdf", dir_ / "locked.pdf", "user-secret", "owner-secret");
  for (const char* name : {"noise.pdf", "locked.pdf", "missing.pdf"}) {
    SCOPED_TRACE(name);
    const FileURL file = url(dir_ / name);
    ASSERT_EQ(PDFService::extractText(url(dir_ / "report.pdf"), 1, {}, served_), "first page");
    const pid_t helper = idleHelper();
    const std::size_t before = started();
    const auto sample = [&](const PDFService::Helper& with) { PDFService::sample(file, 3, 100, {}, with); };
    const std::optional<PDFServiceError> served = errorOf(sample, served_);
    ASSERT_TRUE(served);
    EXPECT_EQ(served, errorOf(sample, oneShot_));
    // The helper that failed is gone; the verdict came from a fresh one, which is gone too.
    EXPECT_TRUE(isReaped(helper));
    EXPECT_EQ(started(), before + 1);
    EXPECT_FALSE(hasZombieChild());
  }
  EXPECT_EQ(PDFService::info(url(dir_ / "report.pdf"), {}, served_).pageCount, 3);
}

TEST_F(PDFServedTest, aHelperThatHangsIsKilledAtTheTimeLimitAndTheNextCallWorks) {
  const fs::path fifo = dir_ / "never.pdf";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  ASSERT_EQ(PDFService::info(url(dir_ / "report.pdf"), {}, served_).pageCount, 3);
  const pid_t helper = idleHelper();
  const std::size_t before = started();

  // Nobody ever writes the FIFO: the helper waits on it until it is killed.
  PDFService::Helper hurried = served_;
  hurried.timeout = 0.3;
  const auto text = [&](const PDFService::Helper& with) { PDFService::extractText(url(fifo), 1, {}, with); };
  EXPECT_EQ(errorOf(text, hurried), PDFServiceError::unreadable(url(fifo)));
  EXPECT_TRUE(isReaped(helper));
  EXPECT_FALSE(hasZombieChild());
  EXPECT_EQ(started(), before);

  EXPECT_EQ(PDFService::extractText(url(dir_ / "report.pdf"), 1, {}, served_), "first page");
  EXPECT_EQ(started(), before + 1);
}

TEST_F(PDFServedTest, anIdleHelperKilledFromOutsideIsReplacedWithinTheCall) {
  ASSERT_EQ(PDFService::info(url(dir_ / "report.pdf"), {}, served_).pageCount, 3);
  const pid_t helper = idleHelper();
  // A signal to -1 would reach every process this one may signal.
  ASSERT_GT(helper, 0);
  const std::size_t before = started();
  ASSERT_EQ(::kill(helper, SIGKILL), 0);
  EXPECT_EQ(PDFService::extractText(url(dir_ / "report.pdf"), 2, {}, served_), "first page\n\nsecond page");
  EXPECT_EQ(started(), before + 1);
  EXPECT_TRUE(isReaped(helper));
  EXPECT_FALSE(hasZombieChild());
}

TEST_F(PDFServedTest, aStopWhileTheHelperWorksKillsAndReapsIt) {
  const fs::path fifo = dir_ / "slow.pdf";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  ASSERT_EQ(PDFService::info(url(dir_ / "report.pdf"), {}, served_).pageCount, 3);
  const pid_t helper = idleHelper();
  const std::size_t before = started();

  std::stop_source stop;
  std::jthread watcher([&] {
    const int fd = openWhenRead(fifo);
    stop.request_stop();
    if (fd >= 0) ::close(fd);
  });
  EXPECT_THROW(PDFService::sample(url(fifo), 3, 100, stop.get_token(), served_), CancellationError);
  watcher.join();
  EXPECT_TRUE(isReaped(helper));
  EXPECT_FALSE(hasZombieChild());

  EXPECT_EQ(PDFService::info(url(dir_ / "report.pdf"), {}, served_).pageCount, 3);
  EXPECT_EQ(started(), before + 1);
}

// Calls at the same time each run on a helper of their own; of those, the
// pool keeps four.
TEST_F(PDFServedTest, callsAtTheSameTimeRunOnHelpersOfTheirOwn) {
  constexpr int kCalls = 5;
  const std::string document = readFile(dir_ / "report.pdf");
  PDFHelperPool pool;
  const fs::path executable = PDFService::defaultHelperExecutable();
  std::vector<std::optional<json>> answers(kCalls);
  std::vector<std::jthread> calls;
  for (int index = 0; index < kCalls; ++index) {
    const fs::path fifo = dir_ / ("doc" + std::to_string(index) + ".pdf");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    calls.emplace_back([&, index, fifo] {
      answers[index] = pool.call(executable, served_.memoryLimit, {"text", fifo.string(), "1"}, 60, 4096, {});
    });
  }
  // Every helper opens its FIFO before any gets its document.
  std::vector<int> writers;
  for (int index = 0; index < kCalls; ++index) {
    writers.push_back(openWhenRead(dir_ / ("doc" + std::to_string(index) + ".pdf")));
    ASSERT_GE(writers.back(), 0);
  }
  for (const int fd : writers) {
    EXPECT_EQ(::write(fd, document.data(), document.size()), static_cast<ssize_t>(document.size()));
    ::close(fd);
  }
  calls.clear();
  for (const std::optional<json>& answer : answers) EXPECT_EQ(answer, (json{{"text", "first page"}}));
  EXPECT_EQ(pool.startedCount(), static_cast<std::size_t>(kCalls));
  EXPECT_EQ(pool.idleProcesses().size(), PDFHelperPool::idleLimit);
  EXPECT_FALSE(hasZombieChild());
}

}  // namespace
}  // namespace palvex
