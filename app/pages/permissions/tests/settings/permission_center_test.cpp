// The permission center over scripted helper answers: listings, repairs,
// the restart of Files and the notification status.

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <map>

#include "palvex/pages/permissions/PermissionCenter.hpp"
#include "palvex/support/Log.hpp"
#include "palvex/testing/TestEnvironment.hpp"

namespace palvex {
namespace {

// The id stands in the listing lines, the enable command and the terminate event alike, so the
// scripted answers and the expectations share this one value.
const std::string kID = "com.tomsel.palvex.finder";
const std::string kOwn = "/ext/palvex-nautilus.so";

ProcessRunner::Output output(int exitCode, std::string out = {}) {
  ProcessRunner::Output result;
  result.exitCode = exitCode;
  result.standardOutput = std::move(out);
  return result;
}

// Builds one listing line with the path as its last tab-separated field. line('+', kOwn) gives the
// mark, four spaces, the id with version 1 in parentheses, two "-" fields and then
// /ext/palvex-nautilus.so. The closing newline lets several results be joined into one listing.
std::string line(char mark, const std::string& path) {
  return std::string(1, mark) + "    " + kID + "(1)\t-\t-\t" + path + "\n";
}

// Background work runs inline, while whatever it posts to the main thread waits in posted until
// runPosted(). That gap lets a test look at the state between starting an action and its
// completion. The lambdas capture the fixture, so answers can still be changed after make(), and a
// center must not outlive the fixture.
class PermissionCenterTest : public ::testing::Test {
 protected:
  // Answers by the command's first argument; listings are taken in turn.
  std::deque<std::optional<ProcessRunner::Output>> listings;
  // A command without an entry succeeds with exit code 0 and no output; an entry holding nullopt
  // stands for a command that could not be run.
  std::map<std::string, std::optional<ProcessRunner::Output>> answers;
  std::vector<std::vector<std::string>> runs;
  // Runs and terminations go into one list, because runs alone could not show where the restart
  // falls between the commands.
  std::vector<std::string> events;
  NotificationAuthorization notifications = NotificationAuthorization::authorized;
  std::vector<std::function<void()>> posted;
  std::optional<std::vector<std::string>> settingsCommand;
  std::vector<std::vector<std::string>> launched;

  std::unique_ptr<PermissionCenter> make() {
    PermissionCenter::Dependencies dependencies;
    dependencies.ownExtensionPath = kOwn;
    dependencies.run = [this](const std::vector<std::string>& arguments, std::stop_token) {
      runs.push_back(arguments);
      events.push_back("run " + arguments.front());
      if (arguments.front() == "-m") {
        // Once the scripted listings are used up, a further listing succeeds with no output, which
        // reads as nothing listed and not as a missing helper.
        if (listings.empty()) return std::optional<ProcessRunner::Output>(output(0));
        auto next = listings.front();
        listings.pop_front();
        return next;
      }
      const auto found = answers.find(arguments.front());
      return found == answers.end() ? std::optional<ProcessRunner::Output>(output(0)) : found->second;
    };
    dependencies.notificationSettings = [this] { return notifications; };
    dependencies.terminateApplications = [this](const std::string& id, std::stop_token) {
      events.push_back("terminate " + id);
    };
    dependencies.notificationSettingsCommand = [this] { return settingsCommand; };
    dependencies.launch = [this](const std::vector<std::string>& command) { launched.push_back(command); };
    dependencies.postToMain = [this](std::function<void()> work) { posted.push_back(std::move(work)); };
    // Runs the work before startWork returns, so no test needs a thread or a wait.
    dependencies.startWork = [](BackgroundTasks::Work work) { work({}); };
    return std::make_unique<PermissionCenter>(std::move(dependencies));
  }
  void runPosted() {
    // The queue is taken out before its items run. Work posted by an item therefore waits for the
    // next runPosted() and cannot grow the vector being walked.
    auto work = std::move(posted);
    posted.clear();
    for (auto& item : work) item();
  }
};

TEST_F(PermissionCenterTest, RefreshReadsTheListingAndTheNotificationStatus) {
  // Repair is needed when the own copy is not listed or when a copy at another path is. Own plus
  // stale gives a count of 2 and true; own alone gives 1 and false. A helper missing on the very
  // first listing gives an empty list, not an unset one.
  struct Case {
    const char* name;
    std::optional<ProcessRunner::Output> listing;
    std::optional<std::size_t> count;
    bool needsRepair;
  };
  // A nonzero exit code and the timeout flag together must still not discard the line that was
  // printed.
  ProcessRunner::Output timedOut = output(143, line('+', kOwn));
  timedOut.timedOut = true;
  const std::vector<Case> cases = {
      {"only the own copy", output(0, line('+', kOwn)), 1, false},
      {"own copy and a stale one", output(0, line('+', kOwn) + line('-', "/old/palvex-nautilus.so")), 2, true},
      {"nothing listed", output(0), 0, true},
      {"helper failed: its output still counts", output(1, line('+', kOwn)), 1, false},
      {"helper timed out: what it printed counts", timedOut, 1, false},
      {"helper missing on the first listing", std::nullopt, 0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto center = make();
    // Before the first listing the registrations are unknown, and unknown does not count as
    // needing repair.
    EXPECT_FALSE(center->needsExtensionRepair());
    listings = {c.listing};
    center->refresh();
    EXPECT_FALSE(center->registrations().has_value());  // nothing before the main thread's turn
    runPosted();
    ASSERT_TRUE(center->registrations().has_value());
    EXPECT_EQ(center->registrations()->size(), c.count);
    EXPECT_EQ(center->needsExtensionRepair(), c.needsRepair);
    EXPECT_EQ(center->notificationStatus(), NotificationAuthorization::authorized);
  }
}

TEST_F(PermissionCenterTest, AMissingHelperKeepsTheLastListing) {
  auto center = make();
  // The first refresh takes the own copy and the second finds no helper. The size stays 1, where a
  // missing helper on a first listing would give 0.
  listings = {output(0, line('+', kOwn)), std::nullopt};
  center->refresh();
  runPosted();
  int changes = 0;
  // Observing starts after the first refresh, so the counter can only pick up changes from the
  // second.
  auto observation = center->observe([&] { ++changes; });
  center->refresh();
  runPosted();
  EXPECT_EQ(center->registrations()->size(), 1u);
  EXPECT_EQ(changes, 0);  // nothing changed, nobody told
}

TEST_F(PermissionCenterTest, RepairRunsThePlanRestartsFilesOnlyWithTheModuleInPlaceAndListsAgain) {
  struct Case {
    const char* name;
    std::string before;
    std::map<std::string, std::optional<ProcessRunner::Output>> answers;
    std::string after;
    PermissionCenter::Outcome outcome;
    // The log line judges the commands alone, while the outcome also needs a good listing
    // afterwards. In the last case every command succeeds, so "ok" is logged, yet the stale copy
    // is still listed and the outcome is failed.
    std::string logged;
    bool restarts = true;  // Files is restarted only once the module is in place
  };
  const std::string stale = "/old/palvex-nautilus.so";
  const std::vector<Case> cases = {
      {"stale copy removed", line('+', kOwn) + line('-', stale), {}, line('+', kOwn),
       PermissionCenter::Outcome::succeeded, "ok"},
      {"a failed removal is ignored", line('-', stale), {{"-r", output(1)}}, line('+', kOwn),
       PermissionCenter::Outcome::succeeded, "ok"},
      {"module not installed: add fails", "", {{"-a", output(1)}}, "", PermissionCenter::Outcome::failed, "failed",
       false},
      {"enable could not run", "", {{"-e", std::nullopt}}, line('+', kOwn), PermissionCenter::Outcome::failed,
       "failed", false},
      {"commands fine, copy still stale", line('-', stale), {}, line('-', stale), PermissionCenter::Outcome::failed,
       "ok"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LogCapture log;
    auto center = make();
    // refresh() takes the first listing, from which the plan is made; the second answers the
    // listing that closes the repair.
    listings = {output(0, c.before), output(0, c.after)};
    answers = c.answers;
    center->refresh();
    runPosted();
    // Clearing here leaves only the repair's own commands, which the index checks below rely on.
    runs.clear();
    events.clear();
    center->repairExtension();
    EXPECT_TRUE(center->isRepairing());
    EXPECT_FALSE(center->repairOutcome().has_value());
    center->repairExtension();  // ignored while one runs
    runPosted();
    EXPECT_FALSE(center->isRepairing());
    EXPECT_EQ(center->repairOutcome(), c.outcome);
    // The plan once, then the restart (when the module is in place), then one listing.
    ASSERT_GE(events.size(), c.restarts ? 4u : 3u);
    // A count of one also shows that the second repairExtension() call did not start another
    // restart.
    EXPECT_EQ(std::count(events.begin(), events.end(), "terminate " + kID), c.restarts ? 1 : 0);
    // The restart comes directly before the last listing, so that listing describes Files after it
    // was ended.
    if (c.restarts) EXPECT_EQ(events[events.size() - 2], "terminate " + kID);
    EXPECT_EQ(events.back(), "run -m");
    // Terminations are not in runs, so its last three entries are add, enable and list, however
    // many removals precede them. Enable is expected even where add failed.
    EXPECT_EQ(std::vector<std::string>(runs[runs.size() - 3]), (std::vector<std::string>{"-a", kOwn}));
    EXPECT_EQ(std::vector<std::string>(runs[runs.size() - 2]), (std::vector<std::string>{"-e", "use", "-i", kID}));
    EXPECT_EQ(log.messages().back(), "Files extension registration repair: " + c.logged);
  }
}

TEST_F(PermissionCenterTest, RestartAndNotificationSettings) {
  auto center = make();
  center->restartFiles();
  EXPECT_TRUE(center->isRestarting());
  center->restartFiles();  // ignored while one runs
  runPosted();
  EXPECT_FALSE(center->isRestarting());
  // Comparing the whole list shows that a plain restart runs no repair command and no listing.
  EXPECT_EQ(events, std::vector<std::string>{"terminate " + kID});

  EXPECT_FALSE(center->canOpenNotificationSettings());
  center->openNotificationSettings();
  EXPECT_TRUE(launched.empty());
  // The command is set after the center was made, and the center must pick it up because it asks
  // again on each call.
  settingsCommand = std::vector<std::string>{"/usr/bin/gnome-control-center", "notifications"};
  EXPECT_TRUE(center->canOpenNotificationSettings());
  center->openNotificationSettings();
  EXPECT_EQ(launched, std::vector<std::vector<std::string>>{*settingsCommand});

  notifications = NotificationAuthorization::denied;
  center->refresh();
  runPosted();
  EXPECT_EQ(center->notificationStatus(), NotificationAuthorization::denied);
}

// PATH starts with a relative entry that the lookup has to get past. "plain" is in the right
// folder but lacks the execute permission. "../bin/tool" would lead back to the real tool, so its
// refusal shows that a name with a path in it is not looked up.
TEST(SearchPathTest, FindsExecutablesOnlyInAbsoluteFolders) {
  testing::TempDir dir;
  std::filesystem::create_directories(dir / "bin");
  testing::writeFile(dir / "bin" / "plain", "not executable");
  testing::writeFile(dir / "bin" / "tool", "#!/bin/sh\n");
  std::filesystem::permissions(dir / "bin" / "tool", std::filesystem::perms::owner_all);
  testing::ScopedEnv path("PATH", "relative:" + (dir / "bin").string());
  EXPECT_EQ(findOnSearchPath("tool"), dir / "bin" / "tool");
  EXPECT_EQ(findOnSearchPath("plain"), std::nullopt);
  EXPECT_EQ(findOnSearchPath("../bin/tool"), std::nullopt);
}

}  // namespace
}  // namespace palvex
