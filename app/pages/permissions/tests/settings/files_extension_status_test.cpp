// The extension's enabled state: refreshes, the toggle and its fall-back to
// the dialog, and polling on a hand-driven clock.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cstdio>

#include "palvex/pages/permissions/FilesExtensionStatus.hpp"
#include "palvex/support/Log.hpp"
#include "palvex/testing/TestEnvironment.hpp"

namespace palvex {
namespace {

using namespace std::chrono_literals;

// Builds models whose world is these fields: a test sets `installed` and `helperAnswer`, then
// reads `helperRuns` and `dialogsOpened`. Time passes only through `scheduler`, and posted results
// take effect only in runPosted(), so a test can check the state between any two steps.
class FilesExtensionStatusTest : public ::testing::Test {
 protected:
  std::shared_ptr<ManualScheduler> scheduler = std::make_shared<ManualScheduler>();
  bool installed = false;
  std::vector<std::vector<std::string>> helperRuns;
  // An empty optional plays a helper that could not be run at all; a filled one carries the exit
  // code and the timeout flag. The default is an untouched Output, which the toggle cases use as
  // the helper's yes.
  std::optional<ProcessRunner::Output> helperAnswer = ProcessRunner::Output{};
  std::vector<std::function<void()>> posted;
  int dialogsOpened = 0;

  std::unique_ptr<FilesExtensionStatus> make() {
    FilesExtensionStatus::Dependencies dependencies;
    dependencies.scheduler = scheduler;
    // Reads `installed` at each call, so a change to the field stays unseen until the model reads
    // the state again.
    dependencies.readState = [this] {
      return installed ? FilesExtensionState::on : FilesExtensionState::notInstalled;
    };
    dependencies.runHelper = [this](const std::vector<std::string>& arguments, std::stop_token) {
      helperRuns.push_back(arguments);
      return helperAnswer;
    };
    dependencies.postToMain = [this](std::function<void()> work) { posted.push_back(std::move(work)); };
    dependencies.startWork = [](BackgroundTasks::Work work) { work({}); };
    auto status = std::make_unique<FilesExtensionStatus>(std::move(dependencies));
    status->setManagementInterface([this] { ++dialogsOpened; });
    return status;
  }
  // Runs one batch only: work posted by an item stays in `posted` for the next call. The batch is
  // moved out first so that such a post cannot disturb the loop.
  void runPosted() {
    auto work = std::move(posted);
    posted.clear();
    for (auto& item : work) item();
  }
};

// Of the three refreshes the first finds the starting state, the second finds the change and the
// third finds it again, so one notification and one log line are expected. Nothing calls
// runPosted() here: refresh() must apply the state before it returns.
TEST_F(FilesExtensionStatusTest, RefreshNotifiesAndLogsOnlyChanges) {
  LogCapture log;
  auto status = make();
  EXPECT_FALSE(status->isEnabled());
  std::vector<FilesExtensionState> seen;
  auto observation = status->observe([&](const FilesExtensionState& value) { seen.push_back(value); });
  status->refresh();
  installed = true;
  status->refresh();
  status->refresh();
  EXPECT_TRUE(status->isEnabled());
  EXPECT_EQ(seen, std::vector<FilesExtensionState>{FilesExtensionState::on});
  EXPECT_EQ(log.messages(), std::vector<std::string>{"Files extension: on"});
}

// Follows a toggle through its stages: the helper is asked at once, its answer arrives through
// runPosted(), and 400 ms later the state is read again. That last reading decides about the
// dialog, which opens unless the state has become the one asked for.
TEST_F(FilesExtensionStatusTest, ToggleAsksTheHelperAndFallsBackToTheDialog) {
  struct Case {
    const char* name;
    bool installedBefore;
    std::optional<ProcessRunner::Output> answer;
    bool installedAfter;
    std::vector<std::string> arguments;
    int dialogs;
  };
  const std::string id = "com.tomsel.palvex.finder";
  ProcessRunner::Output failed;
  failed.exitCode = 1;
  ProcessRunner::Output timedOut;
  timedOut.timedOut = true;
  // The last two rows give the same helper answer and differ only in the state afterwards, which
  // shows that a yes from the helper is not enough. The dialog stays closed just in the row where
  // the state really changes.
  const std::vector<Case> cases = {
      {"disable refused (needs root)", true, failed, true, {"-e", "ignore", "-i", id}, 1},
      {"enable while not installed", false, failed, false, {"-e", "use", "-i", id}, 1},
      {"helper missing", false, std::nullopt, false, {"-e", "use", "-i", id}, 1},
      {"helper timed out", false, timedOut, false, {"-e", "use", "-i", id}, 1},
      {"helper said yes, state not the target", false, ProcessRunner::Output{}, false, {"-e", "use", "-i", id}, 1},
      {"enabled meanwhile", false, ProcessRunner::Output{}, true, {"-e", "use", "-i", id}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Set before the model is made, because the direction of the toggle follows from it: true asks
    // the helper for "ignore", false for "use".
    installed = c.installedBefore;
    helperAnswer = c.answer;
    helperRuns.clear();
    dialogsOpened = 0;
    auto status = make();
    status->toggle();
    EXPECT_EQ(helperRuns, std::vector<std::vector<std::string>>{c.arguments});
    // The outside change comes after the helper was asked and before its answer is delivered, so
    // the model can learn of it only from its own later reading.
    installed = c.installedAfter;
    runPosted();
    // Stops one millisecond short of the wait: 399 ms must leave the old state and no dialog, even
    // though `installed` may already differ. The next 1 ms completes the 400 and settles both.
    scheduler->advance(399ms);
    EXPECT_EQ(dialogsOpened, 0);
    EXPECT_EQ(status->isEnabled(), c.installedBefore);
    scheduler->advance(1ms);
    EXPECT_EQ(status->isEnabled(), c.installedAfter);
    EXPECT_EQ(dialogsOpened, c.dialogs);
  }
}

// The helper's answer is still queued when the model is destroyed, so runPosted() runs work whose
// target is gone. That work must neither touch the model nor start the wait, hence no pending
// entry on the scheduler.
TEST_F(FilesExtensionStatusTest, ToggleAfterTheModelIsGoneDoesNothing) {
  auto status = make();
  status->toggle();
  status.reset();
  runPosted();
  scheduler->advance(1s);
  EXPECT_EQ(dialogsOpened, 0);
  EXPECT_EQ(scheduler->pendingCount(), 0u);
}

TEST_F(FilesExtensionStatusTest, PollingRefreshesEveryIntervalUntilStopped) {
  auto status = make();
  int changes = 0;
  auto observation = status->observe([&](const FilesExtensionState&) { ++changes; });
  status->startPolling(2s);
  // Had this call replaced the loop or added a second one, the state would be on long before the
  // check at 1999 ms.
  status->startPolling(10ms);  // ignored: a loop runs
  installed = true;
  scheduler->advance(1999ms);
  EXPECT_FALSE(status->isEnabled());
  scheduler->advance(1ms);
  EXPECT_TRUE(status->isEnabled());
  installed = false;
  scheduler->advance(2s);
  EXPECT_FALSE(status->isEnabled());
  status->stopPolling();
  installed = true;
  // Long enough for five intervals, so a loop that survived stopPolling() would have noticed
  // `installed`.
  scheduler->advance(10s);
  EXPECT_FALSE(status->isEnabled());
  // One change at 2 s (on) and one at 4 s (not installed). Counted before polling starts again,
  // since that brings a third.
  EXPECT_EQ(changes, 2);
  status->startPolling(2s);
  scheduler->advance(2s);
  EXPECT_TRUE(status->isEnabled());
}

// A maps line of a process that has `path` (device and inode of `info`)
// mapped.
std::string mapsLine(const std::string& path, const struct stat& info) {
  char device[32];
  // Two hex numbers padded to at least two digits, as in /proc maps: major 8 and minor 1 give
  // "08:01". Even two full 32-bit values need only 17 characters and the terminator.
  std::snprintf(device, sizeof device, "%02x:%02x", major(info.st_dev), minor(info.st_dev));
  return "7f1c2a000000-7f1c2a010000 r-xp 00000000 " + std::string(device) + " " + std::to_string(info.st_ino) +
         "                   " + path + "\n";
}

// Not installed, installed but not loaded by a running Files, on: from the
// module file in the (overridden) extension folder and the maps of the
// running Files.
TEST(FilesExtensionStateTest, ComesFromTheModuleFileAndWhatTheRunningFilesMap) {
  testing::TempDir dir;
  testing::ScopedEnv folder("PALVEX_NAUTILUS_EXTDIR", dir.path().string());
  // Asked for after the override is in place, because the path is built from that variable.
  const std::filesystem::path module = FilesExtensionStatus::ownModulePath();
  const std::string system = "/usr/lib/x86_64-linux-gnu/nautilus/extensions-4/libpalvex-nautilus.so";
  testing::writeFile(dir / "old.so", "old module");
  testing::writeFile(module, "module");
  struct stat installed {};
  // Both files exist at the same time, so their inodes differ. `old` can therefore stand for a
  // removed or replaced module, whatever path its maps line shows.
  struct stat old {};
  ASSERT_EQ(::stat(module.c_str(), &installed), 0);
  ASSERT_EQ(::stat((dir / "old.so").c_str(), &old), 0);
  const std::string other = "7f00-7f10 r--p 00000000 08:01 42    /usr/lib/libglib-2.0.so.0\n";
  // The module appears twice because a process maps the segments of one library as separate lines;
  // the repeat must not change the answer.
  const std::string loaded = other + mapsLine(module.string(), installed) + mapsLine(module.string(), installed);

  struct Case {
    const char* name;
    bool moduleFile;
    std::vector<std::string> running;
    FilesExtensionState expected;
  };
  using enum FilesExtensionState;
  // The rows show that device and inode decide, not the path: the module's inode under the system
  // path counts as loaded, while the old inode under the module's own path does not. Every running
  // Files must have it, so {loaded, other} gives installedNotLoaded, and an empty list gives on.
  const std::vector<Case> cases = {
      {"no module, nothing running", false, {}, notInstalled},
      {"no module, a Files still runs a removed one", false, {mapsLine(module.string() + " (deleted)", old)}, notInstalled},
      {"installed, no Files running", true, {}, on},
      {"installed and loaded", true, {loaded}, on},
      {"loaded through another path (a bind mount)", true, {mapsLine(system, installed)}, on},
      {"Files started before the install", true, {other}, installedNotLoaded},
      {"Files runs the replaced module", true, {mapsLine(module.string() + " (deleted)", old)}, installedNotLoaded},
      {"Files runs a copy under the former name", true, {mapsLine("/opt/palvex-nautilus.so", old)}, installedNotLoaded},
      {"one Files loaded it, another not", true, {loaded, other}, installedNotLoaded},
      {"a maps text that does not parse", true, {"garbage\n\n  \n"}, installedNotLoaded},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Moved aside and back instead of deleted and rewritten: a rename keeps the inode, so the maps
    // lines built from `installed` still match in the later rows.
    if (!c.moduleFile) std::filesystem::rename(module, dir / "aside.so");
    EXPECT_EQ(FilesExtensionStatus::stateOf(module, [&] { return c.running; }), c.expected);
    if (!c.moduleFile) std::filesystem::rename(dir / "aside.so", module);
  }
  // A folder under the module's name is not the module.
  std::filesystem::remove(module);
  std::filesystem::create_directory(module);
  // The maps still name the module's old inode as loaded, yet the answer is notInstalled: without
  // a regular file at the path, what Files has mapped does not count.
  EXPECT_EQ(FilesExtensionStatus::stateOf(module, [&] { return std::vector<std::string>{loaded}; }), notInstalled);
}

// The model follows every change of the three states, and only changes.
TEST(FilesExtensionStateTest, TheModelNotifiesEachChangeOfState) {
  using enum FilesExtensionState;
  FilesExtensionState current = notInstalled;
  FilesExtensionStatus::Dependencies dependencies;
  // Only refresh() is exercised, so the helper and the posting to the main thread are left unset.
  dependencies.scheduler = std::make_shared<ManualScheduler>();
  dependencies.readState = [&] { return current; };
  dependencies.startWork = [](BackgroundTasks::Work work) { work({}); };
  FilesExtensionStatus status(std::move(dependencies));
  LogCapture log;
  std::vector<FilesExtensionState> seen;
  auto observation = status.observe([&](const FilesExtensionState& state) { seen.push_back(state); });
  // The repeated installedNotLoaded is the point of the sequence: four refreshes, three
  // notifications. It also passes through both states that are not on, for which isEnabled() must
  // be false.
  for (const auto state : {installedNotLoaded, installedNotLoaded, on, notInstalled}) {
    current = state;
    status.refresh();
    EXPECT_EQ(status.state(), state);
    EXPECT_EQ(status.isEnabled(), state == on);
  }
  EXPECT_EQ(seen, (std::vector<FilesExtensionState>{installedNotLoaded, on, notInstalled}));
  EXPECT_EQ(log.messages(), (std::vector<std::string>{"Files extension: installedNotLoaded", "Files extension: on",
                                                      "Files extension: notInstalled"}));
}

TEST(FilesExtensionPathsTest, FolderVariableOverridesTheBuiltInFolder) {
  testing::TempDir dir;
  testing::ScopedEnv folder("PALVEX_NAUTILUS_EXTDIR", dir.path().string());
  EXPECT_EQ(FilesExtensionStatus::ownModulePath(), dir / "libpalvex-nautilus.so");
  // ownModulePath() gives a path whether or not something is there; moduleInstalled() is what
  // looks at the disk, and it accepts only the regular file written further down.
  EXPECT_FALSE(FilesExtensionStatus::moduleInstalled(FilesExtensionStatus::ownModulePath()));
  std::filesystem::create_directory(dir / "libpalvex-nautilus.so");  // a folder is not the module
  EXPECT_FALSE(FilesExtensionStatus::moduleInstalled(FilesExtensionStatus::ownModulePath()));
  std::filesystem::remove(dir / "libpalvex-nautilus.so");
  testing::writeFile(dir / "libpalvex-nautilus.so", "module");
  EXPECT_TRUE(FilesExtensionStatus::moduleInstalled(FilesExtensionStatus::ownModulePath()));
  testing::ScopedEnv empty("PALVEX_NAUTILUS_EXTDIR", "");
  // The folder must follow the variable as it is at the call; an answer remembered from the first
  // override would still be `dir`.
  EXPECT_NE(FilesExtensionStatus::extensionFolder(), dir.path());
}

}  // namespace
}  // namespace palvex
