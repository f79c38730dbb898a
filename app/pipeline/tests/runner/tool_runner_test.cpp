// Tool runs into a hidden temporary, placed by one rename; what a failed run
// says; compression notes; progress lines; and the sweep after a killed run.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <set>

#include "palvex/core/l10n/L10n.hpp"
#include "palvex/pipeline/ExecutionError.hpp"
#include "palvex/pipeline/LeftoverSweep.hpp"
#include "palvex/pipeline/ToolNote.hpp"
#include "palvex/pipeline/ToolProgress.hpp"
#include "palvex/pipeline/ToolRunner.hpp"
#include "palvex/support/AppGroup.hpp"
#include "palvex/support/Cancellation.hpp"
#include "palvex/testing/TestEnvironment.hpp"

namespace fs = std::filesystem;

namespace palvex {
namespace {

using palvex::testing::namesIn;

using testing::readFile;
using testing::writeFile;

FileURL url(const fs::path& path) { return FileURL::path(path.string()); }

// Gives each test a home of its own, with scripts in one folder and destinations in another. Since
// no script is stored among the outputs, a test can compare the full list of names in the output
// folder and so notice a leftover temporary.
class ToolRunnerTest : public ::testing::Test {
 protected:
  // Has to stay the first member: the two paths below are computed from it, and members are
  // initialised in the order they are declared.
  testing::ScopedHome home;
  fs::path tools = home.home() / "tools";
  fs::path out = home.home() / "out";
  void SetUp() override {
    fs::create_directories(tools);
    fs::create_directories(out);
  }
  // A fake tool: a shell script that gets the temporary output as $1.
  InstalledTool tool(const std::string& name, const std::string& body) {
    const fs::path path = tools / name;
    writeFile(path, "#!/bin/sh\n" + body + "\n");
    // The script is started as a program, so it needs the execute permission, which a newly
    // written file does not have.
    fs::permissions(path, fs::perms::owner_all);
    return InstalledTool{path.string(), std::nullopt, ExternalToolSource::custom, {}};
  }
  // Argument builder for the tests that have no interest in the temporary itself: its path becomes
  // the script's only argument, $1.
  static std::vector<std::string> outputArgument(const FileURL& temporary) { return {temporary.path()}; }
};

TEST_F(ToolRunnerTest, ASuccessfulRunReplacesTheDestinationAndLeavesNoTemporary) {
  writeFile(out / "photo.png", "old");
  // The script writes its result to $1 and reports its working directory on standard error, from
  // where it reaches the line callback.
  const auto fake = tool("quant", "printf new > \"$1\"; echo \"cwd=$(pwd)\" >&2");
  std::vector<std::string> seen;
  const bool placed = ToolRunner::produce(
      fake, "pngquant", url(out / "photo.png"), 10, {}, [&](const std::string& line, bool) { seen.push_back(line); },
      [&](const FileURL& temporary) {
        // The temporary lies in the destination's own folder, so the final rename stays within one
        // file system. It also keeps the destination's extension, for tools that choose their
        // format by it.
        EXPECT_EQ(temporary.deletingLastPathComponent().path(), out.string());
        EXPECT_TRUE(temporary.lastPathComponent().starts_with(".palvex-tmp-"));
        EXPECT_EQ(temporary.pathExtension(), "png");
        return outputArgument(temporary);
      });
  EXPECT_TRUE(placed);
  EXPECT_EQ(readFile(out / "photo.png"), "new");
  // The tool runs in the folder it is installed in, not in the test's working directory.
  EXPECT_EQ(seen, std::vector<std::string>{"cwd=" + tools.string()});
  EXPECT_EQ(namesIn(out), std::set<std::string>{"photo.png"});

  // The output takes the destination's place in one rename: what is there is
  // never removed first, so a folder in the way stays whole and the run fails.
  fs::create_directories(out / "frames.png" / "inside");
  // A file cannot be renamed over a folder, so the tool succeeds and the run fails only at the
  // last step. The name check below shows that the temporary is removed on this path too.
  EXPECT_THROW(ToolRunner::produce(fake, "pngquant", url(out / "frames.png"), 10, {}, {}, outputArgument),
               fs::filesystem_error);
  EXPECT_TRUE(fs::exists(out / "frames.png" / "inside"));
  EXPECT_EQ(namesIn(out), (std::set<std::string>{"photo.png", "frames.png"}));
}

TEST_F(ToolRunnerTest, FailedRunsThrowToolFailedAndLeaveTheDestinationAsItWas) {
  // In this mode a localised text comes out as its key with the arguments behind it, such as
  // "customAction.error.exitCode %d(3)", so the expectations do not depend on a language.
  L10n::ScopedTestMode keys;
  struct Case {
    const char* name;
    const char* body;
    std::set<int> declined;
    double timeout;
    const char* detail;
  };
  // Exit 0 without an output file is a failure as well, told by the tool's last message or else by
  // the status. Code 3 throws because only 99 is declined in its row. The time-out row declines 15
  // and 9 and must still throw, so running out of time counts before any declined code.
  for (const Case& c : std::vector<Case>{
           {"exit 0, no output, no message", "exit 0", {}, 10, "customAction.error.exitCode %d(0)"},
           {"exit 0, no output, a message", "echo 'warning: a' >&2; echo >&2; echo '  fatal: b  ' >&2", {}, 10,
            "fatal: b"},
           {"exit 3 after writing", "printf x > \"$1\"; exit 3", {99}, 10, "customAction.error.exitCode %d(3)"},
           {"time-out with a declined code", "printf x > \"$1\"; exec sleep 30", {15, 9}, 0.2,
            "customAction.error.timeout"},
           // The hidden temporary the tool was told to write is named as the output.
           {"a message naming the output's path", "echo \"error: failed writing image to $1 (16)\" >&2; exit 15", {},
            10, "error: failed writing image to movie.mp4 (16)"},
           {"a message naming the output", "echo \"cannot write $(basename \"$1\"): full\" >&2; exit 1", {}, 10,
            "cannot write movie.mp4: full"},
       }) {
    SCOPED_TRACE(c.name);
    // Written anew for each row, so a row that damaged the file cannot affect the next one.
    writeFile(out / "movie.mp4", "old");
    const auto fake = tool("fake", c.body);
    try {
      ToolRunner::produce(fake, "FFmpeg", url(out / "movie.mp4"), c.timeout, c.declined, {}, outputArgument);
      // Reached when produce returns at all: true and false are both wrong for these rows.
      ADD_FAILURE() << "the run must fail";
    } catch (const ExecutionError& error) {
      EXPECT_EQ(error.errorCase(), ExecutionError::Case::toolFailed);
      // The payload carries the display name given to produce, "FFmpeg", and not the script's file
      // name, "fake".
      EXPECT_EQ(error.payload(), ExecutionError::Payload(std::pair<std::string, std::string>("FFmpeg", c.detail)));
    }
    EXPECT_EQ(readFile(out / "movie.mp4"), "old");
    EXPECT_EQ(namesIn(out), std::set<std::string>{"movie.mp4"});
  }
}

TEST_F(ToolRunnerTest, ADeclinedExitCodeAnswersFalseAndTouchesNothing) {
  writeFile(out / "a.png", "old");
  const auto fake = tool("quant", "printf partial > \"$1\"; exit 99");
  // Code 99 is in the declined set, so the run answers false instead of throwing. The partial
  // output the script has already written is discarded and not placed.
  EXPECT_FALSE(ToolRunner::produce(fake, "pngquant", url(out / "a.png"), 10, {98, 99}, {}, outputArgument));
  EXPECT_EQ(readFile(out / "a.png"), "old");
  EXPECT_EQ(namesIn(out), std::set<std::string>{"a.png"});
}

TEST_F(ToolRunnerTest, ProgressLinesReachTheCallbackAndAStopCancels) {
  // Four lines are written and three are progress: "done" has no percent sign, gives no fraction
  // and is skipped by the callback.
  const auto fake = tool("enc", "for p in 10% 55.5% done 100%; do echo $p >&2; done; printf gif > \"$1\"");
  std::vector<double> fractions;
  ToolRunner::produce(fake, "gifski", url(out / "a.gif"), 10, {}, [&](const std::string& line, bool isStdout) {
    EXPECT_FALSE(isStdout);
    if (auto fraction = ToolProgress::percentFraction(line)) fractions.push_back(*fraction);
  }, outputArgument);
  EXPECT_EQ(fractions, (std::vector<double>{0.1, 0.555, 1.0}));

  std::stop_source stop;
  // The stop is requested before the run begins, so the outcome does not depend on timing. Were it
  // ignored, the script would sleep past the limit of 10 seconds and end in an ExecutionError
  // instead.
  stop.request_stop();
  const auto slow = tool("slow", "printf x > \"$1\"; exec sleep 30");
  EXPECT_THROW(ToolRunner::produce(slow, "gifski", url(out / "b.gif"), 10, {}, {}, outputArgument, stop.get_token()),
               CancellationError);
  EXPECT_EQ(namesIn(out), std::set<std::string>{"a.gif"});
}

TEST_F(ToolRunnerTest, AKilledRunLeavesTheDestinationWholeAndTheNextStartSweepsTheTemporary) {
  writeFile(out / "doc.pdf", "old");
  // The tool writes half its output, then its process id (kept by exec).
  const auto fake = tool("gs", "printf half > \"$1\"; echo $$ > \"" + (home.home() / "started").string() +
                                   ".tmp\"; mv \"" + (home.home() / "started").string() + ".tmp\" \"" +
                                   (home.home() / "started").string() + "\"; exec sleep 30");
  // The run happens in a child process so that it can be killed outright, with no chance to clean
  // up after itself.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // The child must not return into the test framework, or the remaining tests would run twice.
  // Exceptions are therefore swallowed and _exit ends it without running exit handlers.
  if (child == 0) {
    try {
      ToolRunner::produce(fake, "Ghostscript", url(out / "doc.pdf"), 60, {}, {}, outputArgument);
    } catch (...) {
    }
    ::_exit(0);
  }
  // Wait (bounded) until the tool has written half its output, then kill -9.
  for (int i = 0; i < 1000 && !fs::exists(home.home() / "started"); ++i) ::usleep(10000);
  // The wait above gives up after 1000 rounds of 10 ms, about ten seconds.
  ASSERT_TRUE(fs::exists(home.home() / "started"));
  ::kill(child, SIGKILL);
  // Waiting for the child makes sure it is gone before its files are examined, and leaves no
  // zombie behind.
  int status = 0;
  ::waitpid(child, &status, 0);
  // The orphaned tool runs in a session of its own; end it too, by its id.
  const pid_t toolProcess = std::stoi(readFile(home.home() / "started"));
  // Guards the kill below: 0 and negative ids address whole groups of processes, and 1 is the init
  // process.
  ASSERT_GT(toolProcess, 1);
  ::kill(toolProcess, SIGKILL);

  EXPECT_EQ(readFile(out / "doc.pdf"), "old");
  std::vector<std::string> temporaries;
  for (const auto& name : namesIn(out)) {
    if (name.starts_with(".palvex-tmp-")) temporaries.push_back(name);
  }
  // The killed run left its temporary behind, which is the state the sweep has to deal with.
  ASSERT_EQ(temporaries.size(), 1u);

  const FileURL container = AppGroup::containerURL();
  // Taken once, so the two sweeps differ by exactly two minutes. The later time is passed in, and
  // the test does not have to wait for the temporary to age.
  const auto now = std::chrono::system_clock::now();
  EXPECT_EQ(sweepLeftovers(container, now).removedTemporaries, 0u);  // too young: may still be in use
  EXPECT_EQ(namesIn(out).size(), 2u);
  EXPECT_EQ(sweepLeftovers(container, now + std::chrono::minutes(2)).removedTemporaries, 1u);
  EXPECT_EQ(namesIn(out), std::set<std::string>{"doc.pdf"});
  // With its last entry swept, the ledger file itself is gone too.
  EXPECT_FALSE(fs::exists(ScratchLedger(container).ledgerURL().path()));
}

TEST(ToolRunnerDetailTest, LastNonBlankLineOfStandardErrorOrTheStatus) {
  L10n::ScopedTestMode keys;
  struct Case {
    ProcessRunner::Output output;
    const char* detail;
  };
  // Only standard error counts, so "out only" is passed over for the status. The rows also fix
  // what ends a line: besides \n these are \r, \v, \f, U+0085, U+2028 and U+2029. In the third row
  // the pieces after "third" are blank, so "third" is the answer. A time-out wins over any
  // message, even with status 0.
  for (const Case& c : std::vector<Case>{
           {{1, "", "warning: a\n\n  fatal: b \t", false}, "fatal: b"},
           {{1, "out only", "", false}, "customAction.error.exitCode %d(1)"},
           {{2, "", "first\r\nsecond\rthird\u2028\t\u2029", false}, "third"},
           {{2, "", "a\vb\fc\u0085 ", false}, "c"},
           {{0, "", "fatal", true}, "customAction.error.timeout"},
           {{-1, "", " \n\t\n", false}, "customAction.error.exitCode %d(-1)"},
       }) {
    SCOPED_TRACE(c.detail);
    EXPECT_EQ(ToolRunner::detail(c.output), c.detail);
  }
}

TEST(ToolProgressTest, PercentLines) {
  struct Case {
    const char* line;
    std::optional<double> fraction;
  };
  // After trimming, the line has to be a number with the percent sign directly behind it; "45 %"
  // and "frame 45%" are not progress. Values are held between 0 and 1, so 120% gives 1.0 and -3%
  // gives 0.0, and "nan%" counts as 0.0.
  for (const Case& c : std::vector<Case>{{"45%", 0.45},
                                         {"45.5%", 0.455},
                                         {"  \t100%  ", 1.0},
                                         {"120%", 1.0},
                                         {"-3%", 0.0},
                                         {"nan%", 0.0},
                                         {"45", std::nullopt},
                                         {"%", std::nullopt},
                                         {"done%", std::nullopt},
                                         {"frame 45%", std::nullopt},
                                         {"45 %", std::nullopt},
                                         {"", std::nullopt}}) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(ToolProgress::percentFraction(c.line), c.fraction);
  }
}

TEST(ToolNoteTest, CompressionDetails) {
  L10n::ScopedTestMode keys;
  const std::vector<std::optional<ExternalToolID>> quant{ExternalToolID::pngquant};
  struct Case {
    std::int64_t before, after, count;
    std::optional<std::string> detail;
  };
  // No files, no note; with a size of 0 before, there is no percentage to give and only the tool
  // is named. Halves round up: 1000 to 875 saves 12.5 %, shown as 13, and 8 to 9 grows by 12.5 %,
  // also 13. Growth of half a percent, 1000 to 1005, is still told as 0 saved. Sizes appear only
  // in the row with several files.
  for (const Case& c : std::vector<Case>{
           {1000, 700, 0, std::nullopt},
           {0, 700, 1, "pngquant"},
           {1000, 700, 1, "pngquant \u00B7 feedback.detail.saved %lld(30)"},
           {1000, 875, 1, "pngquant \u00B7 feedback.detail.saved %lld(13)"},
           {8, 9, 1, "pngquant \u00B7 feedback.detail.grew %lld(13)"},
           {1000, 1000, 1, "pngquant \u00B7 feedback.detail.saved %lld(0)"},
           {1000, 1005, 1, "pngquant \u00B7 feedback.detail.saved %lld(0)"},
           {1200000, 800000, 3,
            "pngquant \u00B7 1.2 MB \u2192 800 KB\uFF08feedback.detail.saved %lld(33)\uFF09"},
       }) {
    SCOPED_TRACE(c.after);
    EXPECT_EQ(ToolNote::compression(quant, c.before, c.after, c.count), c.detail);
  }

  // The sums are 100 + 100 + 800 = 1000 bytes before and 50 + 50 + 400 = 500 after, hence 50 %
  // saved. A tool used twice is listed once, in the order of first use, and the absent id stands
  // for the system's own encoder.
  ToolNote::Tally tally;
  tally.add(std::nullopt, 100, 50);
  tally.add(std::nullopt, 100, 50);
  tally.add(ExternalToolID::pngquant, 800, 400);
  EXPECT_EQ(tally.tools, (std::vector<std::optional<ExternalToolID>>{std::nullopt, ExternalToolID::pngquant}));
  EXPECT_EQ(tally.count, 3);
  EXPECT_EQ(tally.detail(),
            "feedback.detail.system + pngquant \u00B7 1 KB \u2192 500 bytes\uFF08feedback.detail.saved %lld(50)\uFF09");
}

TEST(ToolNoteTest, NamesAndByteCounts) {
  EXPECT_EQ(ToolNote::name(ExternalToolID::mozjpeg), "cjpeg");
  EXPECT_EQ(ToolNote::name(ExternalToolID::sevenZip), "7-Zip");
  EXPECT_EQ(ToolNote::name(std::nullopt), L10n::string("feedback.detail.system"));
  // Units step by 1000, and the rounded value picks the unit: 999499 stays 999 KB, while 999500
  // would round to 1000 KB and becomes 1 MB. KB shows no decimals, MB up to one and GB up to two.
  for (auto [bytes, text] : std::vector<std::pair<std::int64_t, const char*>>{
           {0, "0 bytes"}, {1, "1 byte"}, {999, "999 bytes"}, {1000, "1 KB"}, {12345, "12 KB"},
           {999499, "999 KB"}, {999500, "1 MB"}, {1260000, "1.3 MB"}, {3450000000, "3.45 GB"}}) {
    SCOPED_TRACE(bytes);
    EXPECT_EQ(ToolNote::formatByteCount(bytes), text);
  }
}

}  // namespace
}  // namespace palvex
