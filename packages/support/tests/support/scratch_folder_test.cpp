// Scratch folders in the temporary folder, and the sweep that removes those
// of runs killed outright (the program's and its tools' temporaries), and
// nothing else, whoever else uses the temporary folder at the same time.

#include "palvex/support/ScratchFolder.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utime.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <string>

#include "palvex/support/AppGroup.hpp"
#include "palvex/support/ProcessRunner.hpp"
#include "palvex/support/ScratchLedger.hpp"
#include "palvex/support/UUID.hpp"
#include "palvex/testing/ChildProcess.hpp"
#include "palvex/testing/OrphanReaper.hpp"
#include "palvex/testing/TestEnvironment.hpp"

namespace palvex {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class ScratchFolderTest : public ::testing::Test {
 protected:
  // A scratch folder with a file in it, made by a child that then waits;
  // returns the child and the folder.
  std::pair<pid_t, fs::path> madeByChild(testing::OrphanReaper& reaper, const std::string& purpose) {
    const fs::path note = home_.home() / (purpose + ".made");
    const pid_t child = reaper.start([&] {
      const ScratchFolder folder(purpose);
      testing::writeFile(folder.path() / "gs_0001", "half a page");
      testing::writeFile(note, folder.path().string());
      for (;;) ::pause();
      return 0;
    });
    EXPECT_TRUE(testing::waitUntil([&] { return fs::exists(note); }, 10s));
    return {child, testing::readFile(note)};
  }

  std::set<std::string> left() const { return testing::namesIn(temporary_.path()); }

  testing::ScopedHome home_;
  testing::TempDir temporary_;
  testing::ScopedEnv tmpdir_{"TMPDIR", temporary_.path().string()};
  ScratchLedger ledger_{ScratchLedger::current()};
};

TEST_F(ScratchFolderTest, TheSweepRemovesTheFoldersOfEndedRunsAndNothingElse) {
  testing::OrphanReaper reaper;
  const auto [killed, killedFolder] = madeByChild(reaper, "office");
  const auto [living, livingFolder] = madeByChild(reaper, "picture");
  reaper.kill(killed);
  const ScratchFolder ours("tool");

  // Look-alikes the sweep cannot prove ours, and what others keep there.
  const std::string foreignID = UUID::random().string();
  fs::create_directory(temporary_.path() / ("palvex-office-" + foreignID));
  fs::create_directory(temporary_.path() / "palvex-office-a1b2c3");
  testing::writeFile(temporary_.path() / "gs_4711", "another program's");
  const std::string stampedID = ledger_.newScratchName().substr(ScratchLedger::temporaryPrefix.size());
  testing::writeFile(temporary_.path() / ("palvex-notes-" + stampedID), "a file of that name");
  // Folders killed before they took their name: left while young.
  const auto pendingFolder = [&](const std::string& purpose) {
    const fs::path path = temporary_.path() / ("palvex-" + purpose + "-" +
                                               ledger_.newScratchName().substr(ScratchLedger::temporaryPrefix.size()) +
                                               ".new");
    fs::create_directory(path);
    return path;
  };
  const fs::path young = pendingFolder("young");
  const fs::path old = pendingFolder("old");
  const utimbuf longAgo{::time(nullptr) - 120, ::time(nullptr) - 120};
  ASSERT_EQ(::utime(old.c_str(), &longAgo), 0);

  const std::set<std::string> before = left();
  EXPECT_EQ(ScratchFolder::sweepEnded(ledger_, temporary_.path()), 2u);
  std::set<std::string> expected = before;
  expected.erase(killedFolder.filename().string());
  expected.erase(old.filename().string());
  EXPECT_EQ(left(), expected);
  EXPECT_TRUE(fs::exists(livingFolder / "gs_0001"));
  EXPECT_TRUE(fs::exists(ours.path()));

  // Another container's sweep proves nothing of ours.
  reaper.kill(living);
  testing::TempDir otherContainer;
  EXPECT_EQ(ScratchFolder::sweepEnded(ScratchLedger(FileURL::path(otherContainer.path().string(), true)),
                                      temporary_.path()),
            0u);
  EXPECT_TRUE(fs::exists(livingFolder));
}

// A tool's temporaries go to a scratch folder of its run, which goes with the
// run; the temporary folder is left as it was.
TEST_F(ScratchFolderTest, AToolsTemporariesGoWithItsRun) {
  ProcessRunner::Options options;
  options.executable = FileURL::path("/bin/sh");
  options.arguments = {"-c", "echo \"$TMPDIR\"; echo scratch > \"$TMPDIR/gs_0001\""};
  options.workingDirectory = FileURL::path(temporary_.path().string(), true);
  const ProcessRunner::Output output = ProcessRunner::run(options);
  ASSERT_TRUE(output.isSuccess()) << output.standardError;
  const fs::path used = output.standardOutput;
  EXPECT_EQ(used.parent_path(), temporary_.path());
  EXPECT_TRUE(used.filename().string().starts_with("palvex-tool-")) << used;
  EXPECT_EQ(left(), std::set<std::string>{});

  // A user's script keeps the temporary folder it has.
  options.temporaries = ProcessRunner::Options::Temporaries::inherited;
  EXPECT_EQ(ProcessRunner::run(options).standardOutput, temporary_.path().string());
  EXPECT_EQ(left(), std::set<std::string>{"gs_0001"});
}

}  // namespace
}  // namespace palvex
