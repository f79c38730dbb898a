// The extension's enabled state: refreshes, the toggle and its fall-back to
// the dialog, and polling on a hand-driven clock.

#include <gtest/gtest.h>

#include "palvex/pages/permissions/FilesExtensionStatus.hpp"
#include "palvex/support/Log.hpp"
#include "palvex/testing/TestEnvironment.hpp"

namespace palvex {
namespace {

using namespace std::chrono_literals;

class FilesExtensionStatusTest : public ::testing::Test {
 protected:
  std::shared_ptr<ManualScheduler> scheduler = std::make_shared<ManualScheduler>();
  bool installed = false;
  std::vector<std::vector<std::string>> helperRuns;
  std::optional<ProcessRunner::Output> helperAnswer = ProcessRunner::Output{};
  std::vector<std::function<void()>> posted;
  int dialogsOpened = 0;

  std::unique_ptr<FilesExtensionStatus> make() {
    FilesExtensionStatus::Dependencies dependencies;
    dependencies.scheduler = scheduler;
    dependencies.readEnabled = [this] { return installed; };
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
  void runPosted() {
    auto work = std::move(posted);
    posted.clear();
    for (auto& item : work) item();
  }
};

TEST_F(FilesExtensionStatusTest, RefreshNotifiesAndLogsOnlyChanges) {
  LogCapture log;
  auto status = make();
  EXPECT_FALSE(status->isEnabled());
  std::vector<bool> seen;
  auto observation = status->observe([&](const bool& value) { seen.push_back(value); });
  status->refresh();
  installed = true;
  status->refresh();
  status->refresh();
  EXPECT_TRUE(status->isEnabled());
  EXPECT_EQ(seen, std::vector<bool>{true});
  EXPECT_EQ(log.messages(), std::vector<std::string>{"Files extension enabled: true"});
}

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
    installed = c.installedBefore;
    helperAnswer = c.answer;
    helperRuns.clear();
    dialogsOpened = 0;
    auto status = make();
    status->toggle();
    EXPECT_EQ(helperRuns, std::vector<std::vector<std::string>>{c.arguments});
    installed = c.installedAfter;
    runPosted();
    scheduler->advance(399ms);
    EXPECT_EQ(dialogsOpened, 0);
    EXPECT_EQ(status->isEnabled(), c.installedBefore);
    scheduler->advance(1ms);
    EXPECT_EQ(status->isEnabled(), c.installedAfter);
    EXPECT_EQ(dialogsOpened, c.dialogs);
  }
}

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
  auto observation = status->observe([&](const bool&) { ++changes; });
  status->startPolling(2s);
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
  scheduler->advance(10s);
  EXPECT_FALSE(status->isEnabled());
  EXPECT_EQ(changes, 2);
  status->startPolling(2s);
  scheduler->advance(2s);
  EXPECT_TRUE(status->isEnabled());
}

TEST(FilesExtensionPathsTest, FolderVariableOverridesTheBuiltInFolder) {
  testing::TempDir dir;
  testing::ScopedEnv folder("PALVEX_NAUTILUS_EXTDIR", dir.path().string());
  EXPECT_EQ(FilesExtensionStatus::ownModulePath(), dir / "libpalvex-nautilus.so");
  EXPECT_FALSE(FilesExtensionStatus::moduleInstalled(FilesExtensionStatus::ownModulePath()));
  std::filesystem::create_directory(dir / "libpalvex-nautilus.so");  // a folder is not the module
  EXPECT_FALSE(FilesExtensionStatus::moduleInstalled(FilesExtensionStatus::ownModulePath()));
  std::filesystem::remove(dir / "libpalvex-nautilus.so");
  testing::writeFile(dir / "libpalvex-nautilus.so", "module");
  EXPECT_TRUE(FilesExtensionStatus::moduleInstalled(FilesExtensionStatus::ownModulePath()));
  testing::ScopedEnv empty("PALVEX_NAUTILUS_EXTDIR", "");
  EXPECT_NE(FilesExtensionStatus::extensionFolder(), dir.path());
}

}  // namespace
}  // namespace palvex
