#include "palvex/support/ProcessRunner.hpp"

#include "palvex/testing/ChildProcess.hpp"
#include "palvex/testing/OrphanReaper.hpp"
#include "palvex/testing/TestEnvironment.hpp"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <ostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace palvex::ProcessRunner {
void PrintTo(const Output& output, std::ostream* os) {
  *os << "{exit " << output.exitCode << ", out \"" << output.standardOutput << "\", err \""
      << output.standardError << "\"" << (output.timedOut ? ", timed out}" : "}");
}
}  // namespace palvex::ProcessRunner

namespace palvex {
namespace {

using namespace std::chrono_literals;
using ProcessRunner::Options;
using ProcessRunner::Output;
using ProcessRunner::detail::OutputCollector;

struct Line {
  std::string text;
  bool isStdout;
  bool operator==(const Line&) const = default;
};

void PrintTo(const Line& line, std::ostream* os) { *os << (line.isStdout ? "out:" : "err:") << line.text; }

std::size_t openDescriptorCount() {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++count;
  return count;
}

double secondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// True once the process is gone or only a zombie waiting for its parent.
bool processEnded(pid_t pid) {
  for (int i = 0; i < 200; ++i) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    if (!std::getline(stat, text)) return true;
    const auto close = text.rfind(')');
    if (close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'Z') return true;
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

// The parent of a running process, from /proc/<pid>/stat; 0 when it is gone.
pid_t parentOf(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  if (!std::getline(stat, text) || text.rfind(')') == std::string::npos) return 0;
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  char state = 0;
  pid_t parent = 0;
  fields >> state >> parent;
  return parent;
}

class ProcessRunnerTest : public ::testing::Test {
 protected:
  void SetUp() override { descriptorsBefore_ = openDescriptorCount(); }

  // Every run must close what it opened and reap what it started.
  void TearDown() override {
    EXPECT_EQ(openDescriptorCount(), descriptorsBefore_) << "descriptors leaked";
    errno = 0;
    EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1) << "a child was left unreaped";
    EXPECT_EQ(errno, ECHILD);
  }

  FileURL script(const std::string& body, mode_t mode = 0755) {
    const auto path = dir_ / ("script" + std::to_string(++scripts_) + ".sh");
    testing::writeFile(path, "#!/bin/sh\n" + body + "\n");
    ::chmod(path.c_str(), mode);
    return FileURL::path(path.string());
  }

  Options options(const std::string& body) {
    Options options;
    options.executable = script(body);
    options.workingDirectory = FileURL::path(dir_.path().string(), true);
    options.timeout = 20;
    return options;
  }

  // Runs with a callback that records every line.
  Output runRecording(Options options, std::stop_token stop = {}) {
    lines_.clear();
    options.onLine = [this](const std::string& line, bool isStdout) { lines_.push_back({line, isStdout}); };
    return ProcessRunner::run(options, stop);
  }

  std::vector<Line> linesOf(bool isStdout) const {
    std::vector<Line> chosen;
    for (const auto& line : lines_)
      if (line.isStdout == isStdout) chosen.push_back(line);
    return chosen;
  }

  // The pid a script wrote to "bg.pid", or 0.
  pid_t backgroundPid() const {
    std::ifstream file(dir_ / "bg.pid");
    pid_t pid = 0;
    file >> pid;
    return pid;
  }

  testing::TempDir dir_;
  int scripts_ = 0;
  std::size_t descriptorsBefore_ = 0;
  std::vector<Line> lines_;
};

TEST_F(ProcessRunnerTest, ReportsExitStatusAndTrimmedDecodedOutput) {
  // The child must start with an empty signal mask even when the caller blocks SIGTERM.
  sigset_t term, previous;
  sigemptyset(&term);
  sigaddset(&term, SIGTERM);
  ASSERT_EQ(::pthread_sigmask(SIG_BLOCK, &term, &previous), 0);

  struct Case {
    std::string body;
    Output expected;
  };
  const std::vector<Case> cases = {
      {"exit 0", {0, "", "", false}},
      {"echo '  out  '; echo ' err ' >&2; exit 3", {3, "out", "err", false}},
      {R"(printf '\n\n  a b \n\n c  \n\n')", {0, "a b \n\n c", "", false}},
      {R"(printf 'a\377b\n'; printf '\303' >&2)", {0, "a\uFFFD" "b", "\uFFFD", false}},
      {"kill -TERM $$", {15, "", "", false}},
      {"kill -KILL $$", {9, "", "", false}},
      // SIGPIPE is back to its default in the child: "yes" dies quietly.
      {"yes | head -n 1", {0, "y", "", false}},
      // The mask of the program itself: the shell blocks signals for a moment
      // around each child it starts, so its own mask is no witness.
      {"exec sed -n 's/^SigBlk:[[:space:]]*//p' /proc/self/status", {0, "0000000000000000", "", false}},
  };
  for (const auto& c : cases) {
    const Output output = ProcessRunner::run(options(c.body));
    EXPECT_EQ(output, c.expected) << c.body;
    EXPECT_EQ(output.isSuccess(), c.expected.exitCode == 0) << c.body;
  }
  ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

TEST_F(ProcessRunnerTest, PassesArgumentsUnchangedInTheWorkingDirectory) {
  Options opts = options(R"(pwd; for a in "$@"; do printf '[%s]\n' "$a"; done)");
  opts.arguments = {"a b", "$HOME", "*", "", "--x=1"};
  const Output output = ProcessRunner::run(opts);
  EXPECT_EQ(output.standardOutput, dir_.path().string() + "\n[a b]\n[$HOME]\n[*]\n[]\n[--x=1]");
  EXPECT_EQ(output.exitCode, 0);
}

TEST_F(ProcessRunnerTest, FeedsStandardInputOrTheNullDevice) {
  const std::string big(1000000, 'x');
  struct Case {
    std::optional<std::string> input;
    std::string body;
    std::string expected;
    std::string expectedErrors = "";
  };
  const std::vector<Case> cases = {
      {"hello\nworld", "cat", "hello\nworld"},
      {"", "readlink /proc/$$/fd/0 | cut -c1-5; cat; echo end", "pipe:\nend"},
      {std::nullopt, "readlink /proc/$$/fd/0; cat; echo end", "/dev/null\nend"},
      {big, "wc -c", "1000000"},
      // The program leaves without reading: our write fails and is ignored.
      {big, "exit 0", ""},
      // Writes a lot before it reads: input and output must flow at the same time.
      {big, "head -c 200000 /dev/zero | tr '\\0' y >&2; wc -c", "1000000", std::string(200000, 'y')},
  };
  for (const auto& c : cases) {
    Options opts = options(c.body);
    opts.input = c.input;
    const Output output = ProcessRunner::run(opts);
    EXPECT_EQ(output, (Output{0, c.expected, c.expectedErrors, false})) << c.body;
  }
}

TEST_F(ProcessRunnerTest, BuildsTheEnvironment) {
  const std::string prefix(ProcessRunner::searchPathPrefix);
  testing::ScopedEnv inheritedValue("PALVEX_TEST_INHERITED", "kept");
  struct Case {
    std::optional<std::string> inheritedPath;
    std::map<std::string, std::string> environment;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"/custom/bin:/bin", {}, prefix + ":/custom/bin:/bin||kept"},
      {std::nullopt, {}, prefix + ":/usr/bin:/bin:/usr/sbin:/sbin||kept"},
      {"", {}, prefix + ":/usr/bin:/bin:/usr/sbin:/sbin||kept"},
      {"/custom/bin", {{"PATH", "/only/here"}, {"PALVEX_TEST_VALUE", "a b=c"}}, "/only/here|a b=c|kept"},
      {"/custom/bin", {{"PALVEX_TEST_INHERITED", "caller"}}, prefix + ":/custom/bin||caller"},
  };
  for (const auto& c : cases) {
    testing::ScopedEnv path("PATH", c.inheritedPath);
    Options opts = options(R"(printf '%s|%s|%s' "$PATH" "$PALVEX_TEST_VALUE" "$PALVEX_TEST_INHERITED")");
    opts.environment = c.environment;
    EXPECT_EQ(ProcessRunner::run(opts).standardOutput, c.expected) << c.inheritedPath.value_or("(none)");
  }
}

TEST(OutputCollectorTest, CapturesWholeChunksWhileBelowTheLimit) {
  struct Case {
    std::size_t limit;
    std::vector<std::string> chunks;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {10, {"aaaaaaaa", "bbbbbbbb", "cccccccc"}, "aaaaaaaabbbbbbbb"},
      {10, {std::string(25, 'a'), "b"}, std::string(25, 'a')},
      {0, {"a\n", "b\n"}, ""},
  };
  for (const auto& c : cases) {
    OutputCollector collector(c.limit, false);
    for (const auto& chunk : c.chunks) {
      EXPECT_TRUE(collector.append(chunk, true).empty());  // no lines without a callback
      collector.append("e", false);                         // the other stream has its own buffer
    }
    const Output output = collector.output(0, false);
    EXPECT_EQ(output.standardOutput, c.expected);
    EXPECT_EQ(output.standardError, std::string(std::min(c.limit, c.chunks.size()), 'e'));
  }
  // Lines still arrive when nothing is captured.
  OutputCollector nothingKept(0, true);
  EXPECT_EQ(nothingKept.append("a\nb\n", true), (std::vector<std::string>{"a", "b"}));
}

TEST(OutputCollectorTest, SplitsLinesAtLineFeedsAndCarriageReturns) {
  const std::string full(4096, 'a');
  struct Case {
    std::vector<std::string> chunks;
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases = {
      {{"one\r\ntwo\r\n"}, {"one", "two"}},
      {{"a\rb\nc"}, {"a", "b"}},  // "c" never ends
      {{"par", "t", "ial\nnext"}, {"partial"}},
      {{"x\r", "\ny\n"}, {"x", "y"}},  // CR LF across chunks
      {{"  spaced  \n\n\n"}, {"  spaced  "}},
      {{"bad\xff\n"}, {"bad\uFFFD"}},
      {{full, "\n"}, {full}},                       // 4096 pending bytes are kept
      {{full + "a", "tail\n"}, {"tail"}},           // 4097 are thrown away
      {{std::string(5000, 'b') + "\n"}, {std::string(5000, 'b')}},  // a long line in one chunk
  };
  for (const auto& c : cases) {
    OutputCollector collector(ProcessRunner::defaultOutputLimit, true);
    std::vector<std::string> lines;
    for (const auto& chunk : c.chunks) {
      auto more = collector.append(chunk, true);
      lines.insert(lines.end(), more.begin(), more.end());
    }
    EXPECT_EQ(lines, c.expected) << c.chunks.front().substr(0, 20);
  }
  // Each stream keeps its own pending piece.
  OutputCollector collector(100, true);
  EXPECT_TRUE(collector.append("out", true).empty());
  EXPECT_EQ(collector.append("err\n", false), std::vector<std::string>{"err"});
  EXPECT_EQ(collector.append("put\n", true), std::vector<std::string>{"output"});
}

TEST_F(ProcessRunnerTest, HandsOutLinesOnTheCallingThread) {
  const auto caller = std::this_thread::get_id();
  std::thread::id seen;
  Options opts = options(R"(printf 'one\r\ntwo\r\nthr'; sleep 0.2; printf 'ee\rfour\n'; printf 'err line\n' >&2; printf 'tail')");
  opts.onLine = [&](const std::string& line, bool isStdout) {
    seen = std::this_thread::get_id();
    lines_.push_back({line, isStdout});
  };
  const Output output = ProcessRunner::run(opts);
  EXPECT_EQ(output.standardOutput, "one\r\ntwo\r\nthree\rfour\ntail");
  EXPECT_EQ(output.standardError, "err line");
  EXPECT_EQ(linesOf(true), (std::vector<Line>{{"one", true}, {"two", true}, {"three", true}, {"four", true}}));
  EXPECT_EQ(linesOf(false), (std::vector<Line>{{"err line", false}}));
  EXPECT_EQ(seen, caller);
}

TEST_F(ProcessRunnerTest, LimitsTheCaptureOfRealOutput) {
  const Output small = runRecording([&] {
    Options opts = options(R"(printf 'a\nb\n')");
    opts.outputLimit = 0;
    return opts;
  }());
  EXPECT_EQ(small.standardOutput, "");
  EXPECT_EQ(lines_, (std::vector<Line>{{"a", true}, {"b", true}}));

  // A megabyte without line breaks: read to its end without blocking the
  // program, captured up to the limit plus less than one read.
  for (const std::size_t limit : {std::size_t(10), ProcessRunner::defaultOutputLimit}) {
    Options opts = options("head -c 1000000 /dev/zero | tr '\\0' x; head -c 300000 /dev/zero | tr '\\0' y >&2");
    opts.outputLimit = limit;
    const Output output = runRecording(opts);
    EXPECT_EQ(output.exitCode, 0);
    EXPECT_GE(output.standardOutput.size(), limit);
    EXPECT_LT(output.standardOutput.size(), limit + 65536);
    EXPECT_GE(output.standardError.size(), limit);
    EXPECT_LT(output.standardError.size(), limit + 65536);
    EXPECT_TRUE(lines_.empty());
  }
}

TEST_F(ProcessRunnerTest, TimeOutStopsTheWholeProcessGroup) {
  struct Case {
    std::string body;
    double timeout;
    int exitCode;
    std::string standardOutput;
    double minSeconds, maxSeconds;
  };
  const std::vector<Case> cases = {
      {"echo started; sleep 30", 1, 15, "started", 0.95, 2.5},
      {"sleep 30", 0, 15, "", 0, 1.5},
      // The background sleep is in the group: it dies with the script.
      {"sleep 30 & echo $! > bg.pid; echo hi; wait", 1, 15, "hi", 0.95, 2.5},
      {"sleep 30 & echo $! > bg.pid; echo hi; sleep 30", 1, 15, "hi", 0.95, 2.5},
      // SIGTERM ignored by the whole group: SIGKILL follows 2 s later.
      {"trap '' TERM; sleep 30 & echo $! > bg.pid; echo started; sleep 30", 1, 9, "started", 2.9, 4.5},
      // The script dies of SIGTERM, but a child that ignores it still holds
      // the pipes: the group's SIGKILL 2 s later reaches it too.
      {"(trap '' TERM; sleep 30) & echo $! > bg.pid; echo hi; sleep 30", 1, 15, "hi", 2.9, 4.5},
  };
  for (const auto& c : cases) {
    std::filesystem::remove(dir_ / "bg.pid");
    Options opts = options(c.body);
    opts.timeout = c.timeout;
    const auto start = std::chrono::steady_clock::now();
    const Output output = ProcessRunner::run(opts);
    const double elapsed = secondsSince(start);
    EXPECT_EQ(output, (Output{c.exitCode, c.standardOutput, "", true})) << c.body;
    EXPECT_FALSE(output.isSuccess());
    EXPECT_GE(elapsed, c.minSeconds) << c.body;
    EXPECT_LT(elapsed, c.maxSeconds) << c.body;
    if (const pid_t pid = backgroundPid()) {
      EXPECT_TRUE(processEnded(pid)) << c.body;
    }
  }
}

TEST_F(ProcessRunnerTest, BackgroundChildHoldingThePipesDoesNotHoldTheRun) {
  const std::vector<std::string> bodies = {
      "sleep 30 & echo $! > bg.pid; echo hi",
      "sleep 30 >/dev/null & echo $! > bg.pid; echo hi",  // holds standard error only
  };
  for (const auto& body : bodies) {
    const auto start = std::chrono::steady_clock::now();
    const Output output = ProcessRunner::run(options(body));
    EXPECT_LT(secondsSince(start), 2.0) << body;
    EXPECT_EQ(output, (Output{0, "hi", "", false})) << body;
    // It ended on its own: the leftover child is not ours to stop.
    const pid_t pid = backgroundPid();
    ASSERT_GT(pid, 0);
    EXPECT_EQ(::kill(pid, SIGKILL), 0) << body;
  }
}

TEST_F(ProcessRunnerTest, StopRequestEndsTheRunWithoutError) {
  {
    std::stop_source source;
    source.request_stop();  // before the run: it starts and is stopped at once
    const auto start = std::chrono::steady_clock::now();
    const Output output = ProcessRunner::run(options("sleep 30"), source.get_token());
    EXPECT_LT(secondsSince(start), 1.5);
    EXPECT_EQ(output, (Output{15, "", "", false}));
  }
  {
    std::stop_source source;
    std::promise<void> started;
    std::jthread stopper([&, ready = started.get_future()]() mutable {
      ready.wait_for(10s);
      source.request_stop();
    });
    Options opts = options("sleep 30 & echo started; sleep 30");
    bool signalled = false;
    opts.onLine = [&](const std::string& line, bool) {
      if (line == "started" && !std::exchange(signalled, true)) started.set_value();
    };
    const auto start = std::chrono::steady_clock::now();
    const Output output = ProcessRunner::run(opts, source.get_token());
    EXPECT_LT(secondsSince(start), 2.0);
    EXPECT_EQ(output, (Output{15, "started", "", false}));
  }
}

TEST_F(ProcessRunnerTest, ThrowingCallbackStopsTheProgram) {
  Options opts = options("echo boom; sleep 30");
  opts.onLine = [](const std::string&, bool) { throw std::runtime_error("callback failed"); };
  const auto start = std::chrono::steady_clock::now();
  EXPECT_THROW(ProcessRunner::run(opts), std::runtime_error);
  EXPECT_LT(secondsSince(start), 2.0);
}

TEST_F(ProcessRunnerTest, StartsTheProgramInASessionOfItsOwn) {
  // After the command name in /proc/<pid>/stat come state, parent, process group and session.
  const Output output = ProcessRunner::run(options(R"(echo $$; sed 's/.*) //' /proc/$$/stat | cut -d' ' -f3,4)"));
  ASSERT_EQ(output.exitCode, 0) << output.standardError;
  std::istringstream fields(output.standardOutput);
  pid_t pid = 0, group = 0, session = 0;
  ASSERT_TRUE(fields >> pid >> group >> session) << output.standardOutput;
  // It runs in a new session (so it has no controlling terminal) whose one
  // group is its guard's, outside ours.
  EXPECT_EQ(group, session);
  EXPECT_NE(session, ::getsid(0));
  EXPECT_NE(group, ::getpgid(0));
}

// A tool works for the process that runs it: that process killed outright
// takes the tool with it at once. Runs of other threads that end meanwhile,
// in a process that lives on, take nothing with them.
TEST_F(ProcessRunnerTest, ToolDiesWithTheProcessThatRunsIt) {
  testing::OrphanReaper reaper;
  const Options tool = options("echo $$ > bg.part && mv bg.part bg.pid && exec sleep 30");
  const Options quick = options("exit 0");
  const pid_t program = reaper.start([&] {
    std::jthread worker([&] { ProcessRunner::run(tool); });
    while (backgroundPid() == 0) std::this_thread::sleep_for(5ms);
    for (int i = 0; i < 3; ++i) std::jthread([&] { ProcessRunner::run(quick); }).join();
    testing::writeFile(dir_ / "others.done", "");
    for (;;) ::pause();
    return 0;
  });
  ASSERT_TRUE(testing::waitUntil([&] { return std::filesystem::exists(dir_ / "others.done"); }, 20s));
  const pid_t toolPid = backgroundPid();
  ASSERT_GT(toolPid, 0);
  EXPECT_EQ(::kill(toolPid, 0), 0) << "the tool ended with another thread";
  std::ifstream stat("/proc/" + std::to_string(toolPid) + "/stat");
  std::string state;
  std::getline(stat, state);
  EXPECT_NE(state.substr(state.rfind(')') + 2, 1), "Z") << state;

  // The tool's guard, whose child it is, comes back to this reaper when the
  // program goes.
  const pid_t guard = parentOf(toolPid);
  ASSERT_GT(guard, 1);

  const auto killed = std::chrono::steady_clock::now();
  reaper.kill(program);
  const std::optional<int> status = reaper.waitForEnd(guard, 2s);
  ASSERT_TRUE(status.has_value()) << "the guard outlived the process that ran it";
  EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGKILL) << *status;
  EXPECT_TRUE(processEnded(toolPid)) << "the tool outlived the process that ran it";
  EXPECT_LT(secondsSince(killed), 1.0);
}

// Whatever a tool starts works for the program too, however far it ran from
// the tool's group: the program killed outright takes all of it along.
TEST_F(ProcessRunnerTest, EverythingAToolStartedDiesWithTheProcessThatRunsIt) {
  testing::OrphanReaper reaper;
  const std::vector<std::string> shapes = {"grouped", "session", "orphan"};
  const Options tool = options(
      "sleep 300 & echo $! > grouped.pid\n"
      "setsid sleep 300 & echo $! > session.pid\n"
      "(setsid sleep 300 & echo $! > orphan.pid)\n"
      "touch started\n"
      "exec sleep 300");
  const pid_t program = reaper.start([&] {
    std::jthread worker([&] { ProcessRunner::run(tool); });
    for (;;) ::pause();
    return 0;
  });
  ASSERT_TRUE(testing::waitUntil([&] { return std::filesystem::exists(dir_ / "started"); }, 20s));
  std::vector<pid_t> started;
  for (const std::string& shape : shapes) {
    std::ifstream file(dir_ / (shape + ".pid"));
    pid_t pid = 0;
    file >> pid;
    ASSERT_GT(pid, 1) << shape;
    ASSERT_EQ(::kill(pid, 0), 0) << shape;
    started.push_back(pid);
  }

  reaper.kill(program);
  const auto allEnded = [&] {
    return std::all_of(started.begin(), started.end(), [](pid_t pid) {
      std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
      std::string text;
      return !std::getline(stat, text) || text[text.rfind(')') + 2] == 'Z';
    });
  };
  const bool ended = testing::waitUntil(allEnded, 2s);
  for (std::size_t i = 0; i < started.size(); ++i) {
    if (!ended && ::kill(started[i], 0) == 0) {
      ADD_FAILURE() << shapes[i] << " outlived the process that ran its tool";
      ::kill(started[i], SIGKILL);
    }
  }
  // What the guard had no time to reap comes to this reaper.
  EXPECT_TRUE(testing::waitUntil(
      [] {
        errno = 0;
        while (::waitpid(-1, nullptr, WNOHANG) > 0) {
        }
        return errno == ECHILD;
      },
      5s));
}

// A run that is ended (cancel, time-out) takes along everything its tool
// started, however far it went from the tool's group, whether it heeds
// SIGTERM or not.
TEST_F(ProcessRunnerTest, CancelAndTimeOutEndEverythingTheToolStarted) {
  const std::vector<std::string> shapes = {"session", "deafSession", "group", "deafGroup"};
  // Each child notes its pid once it has left the group; the tool says
  // "started" when all have.
  const auto child = [](const std::string& name, bool deaf) {
    return "sh -c '" + std::string(deaf ? "trap \"\" TERM; " : "") + "echo $$ > " + name + ".part && mv " + name +
           ".part " + name + ".pid && exec sleep 300' &\n";
  };
  const std::string body = "setsid " + child("session", false) + "setsid " + child("deafSession", true) +
                           "perl -e 'setpgrp(0, 0); exec @ARGV' " + child("group", false) +
                           "perl -e 'setpgrp(0, 0); exec @ARGV' " + child("deafGroup", true) +
                           "while [ ! -e session.pid ] || [ ! -e deafSession.pid ] || [ ! -e group.pid ] || "
                           "[ ! -e deafGroup.pid ]; do sleep 0.01; done\n"
                           "echo started\n"
                           "exec sleep 300";
  for (const bool cancelled : {true, false}) {
    const std::string ending = cancelled ? "cancel" : "time-out";
    for (const std::string& shape : shapes) std::filesystem::remove(dir_ / (shape + ".pid"));
    Options opts = options(body);
    // Time for the tool to start its children before the time-out.
    opts.timeout = cancelled ? 60 : 3;
    std::stop_source source;
    opts.onLine = [&](const std::string& line, bool) {
      if (cancelled && line == "started") source.request_stop();
    };
    const auto start = std::chrono::steady_clock::now();
    const Output output = ProcessRunner::run(opts, source.get_token());
    EXPECT_EQ(output, (Output{15, "started", "", !cancelled})) << ending;
    // The grace after SIGTERM, for the children that ignore it, and little more.
    EXPECT_LT(secondsSince(start), opts.timeout * (cancelled ? 0 : 1) + 4.5) << ending;
    for (const std::string& shape : shapes) {
      std::ifstream file(dir_ / (shape + ".pid"));
      pid_t pid = 0;
      file >> pid;
      ASSERT_GT(pid, 1) << ending << ": " << shape << " did not start";
      if (!processEnded(pid)) {
        ADD_FAILURE() << ending << ": " << shape << " outlived its run";
        ::kill(pid, SIGKILL);
      }
    }
  }
}

TEST_F(ProcessRunnerTest, LaunchFailureThrowsTheErrno) {
  const auto folder = FileURL::path(dir_.path().string(), true);
  testing::writeFile(dir_ / "plain.txt", "not a folder");
  const auto missingProgram = FileURL::path((dir_ / "missing").string());
  const auto missingFolder = FileURL::path((dir_ / "nowhere").string(), true);
  const auto fileAsFolder = FileURL::path((dir_ / "plain.txt").string(), true);
  struct Case {
    std::string name;
    FileURL executable;
    FileURL workingDirectory;
    int error;
    std::string message;  // the error text starts with it
  };
  const std::vector<Case> cases = {
      {"missing program", missingProgram, folder, ENOENT, "cannot start " + missingProgram.path()},
      {"not executable", script("echo hi", 0644), folder, EACCES, "cannot start " + dir_.path().string()},
      {"a folder", folder, folder, EACCES, "cannot start " + folder.path()},
      // A bad working folder is named as such, not blamed on the program.
      {"missing folder", script("echo hi"), missingFolder, ENOENT,
       "the working folder " + missingFolder.path() + " does not exist"},
      {"folder is a file", script("echo hi"), fileAsFolder, ENOTDIR,
       "the working folder " + fileAsFolder.path() + " is not a folder"},
  };
  for (const auto& c : cases) {
    Options opts;
    opts.executable = c.executable;
    opts.workingDirectory = c.workingDirectory;
    opts.input = "input";
    bool called = false;
    opts.onLine = [&](const std::string&, bool) { called = true; };
    try {
      ProcessRunner::run(opts);
      ADD_FAILURE() << c.name << ": no error";
    } catch (const std::system_error& error) {
      EXPECT_EQ(error.code().value(), c.error) << c.name << ": " << error.what();
      EXPECT_EQ(std::string(error.what()).substr(0, c.message.size()), c.message) << c.name;
    }
    EXPECT_FALSE(called) << c.name;
  }
}

}  // namespace
}  // namespace palvex
