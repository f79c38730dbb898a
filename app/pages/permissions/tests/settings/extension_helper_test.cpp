// palvex-extctl itself, over a temporary extension folder, with stand-ins
// for a running Files (the built "nautilus" program, which maps the files it
// is given) and for the restart ("nautilus" on PATH recording "-q").
//
// The helper lists every Files of this user; what it says of a Files that
// this test did not start (a real one, another test's stand-in) is left out
// of the listings the test reads, so that they hold only what it made.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <set>
#include <sstream>
#include <vector>

#include "palvex/pages/permissions/FilesExtensionStatus.hpp"
#include "palvex/pages/permissions/FilesProcesses.hpp"
#include "palvex/pages/permissions/PermissionCenter.hpp"
#include "palvex/pages/permissions/PermissionCommands.hpp"
#include "palvex/testing/ChildProcess.hpp"
#include "palvex/testing/TestEnvironment.hpp"

namespace palvex {
namespace {

namespace fs = std::filesystem;
using Kind = ExtensionRegistration::Kind;

class ExtensionHelperTest : public ::testing::Test {
 protected:
  testing::TempDir dir;
  fs::path folder = dir / "ext";
  fs::path module = folder / std::string(FilesExtensionStatus::moduleFileName);
  // The stand-ins this test started; listed copies of other processes are dropped.
  std::set<pid_t> started;
  std::unique_ptr<testing::ScopedEnv> override_;

  void SetUp() override {
    fs::create_directories(folder);
    override_ = std::make_unique<testing::ScopedEnv>("PALVEX_NAUTILUS_EXTDIR", folder.string());
  }
  ProcessRunner::Output helper(const std::vector<std::string>& arguments) {
    auto output = FilesExtensionStatus::runHelperAt(PALVEX_EXTCTL, arguments, {});
    EXPECT_TRUE(output.has_value());
    return output.value_or(ProcessRunner::Output{});
  }
  // The helper's answer to `arguments`; a listing without the lines of
  // Files processes this test did not start.
  std::optional<ProcessRunner::Output> ownOnly(const std::vector<std::string>& arguments, std::stop_token stop) {
    auto output = FilesExtensionStatus::runHelperAt(PALVEX_EXTCTL, arguments, std::move(stop));
    if (!output || arguments.empty() || arguments.front() != "-m") return output;
    std::istringstream lines(output->standardOutput);
    std::string kept, line;
    while (std::getline(lines, line)) {
      // "<mark>    <id>(<version>)\t<pid or ->\t-\t<path>"
      const auto first = line.find('\t');
      const auto second = first == std::string::npos ? first : line.find('\t', first + 1);
      const std::string pid = second == std::string::npos ? "" : line.substr(first + 1, second - first - 1);
      if (pid == "-" || (!pid.empty() && started.contains(static_cast<pid_t>(std::stol(pid))))) kept += line + '\n';
    }
    output->standardOutput = kept;
    return output;
  }
  std::vector<ExtensionRegistration> listing() {
    const auto output = ownOnly({"-m", "-v", "-i", std::string(FilesExtensionStatus::extensionID)}, {});
    EXPECT_TRUE(output.has_value());
    EXPECT_EQ(output ? output->exitCode : -1, 0);
    return PermissionCommands::parseRegistrations(output ? output->standardOutput : "");
  }
  // The copies the stand-in with this pid shows.
  static std::vector<std::string> pathsOf(const std::vector<ExtensionRegistration>& registrations, Kind kind) {
    std::vector<std::string> paths;
    for (const auto& registration : registrations) {
      if (registration.state.kind == kind) paths.push_back(registration.path);
    }
    return paths;
  }
  void moduleFolderWithATabIsListedWhole();
  void liveRepairEndsWithTheRestartOfFiles();
  std::unique_ptr<testing::ChildProcess> runningFiles(const std::vector<std::string>& mapped, const std::string& name,
                                                      const std::map<std::string, std::string>& environment = {}) {
    auto files = std::make_unique<testing::ChildProcess>(PALVEX_FAKE_NAUTILUS, mapped, environment, dir / name);
    EXPECT_TRUE(files->waitForOutput("mapped"));
    started.insert(files->pid());
    return files;
  }
};

// The program's own reading of the three states, from the module file and
// the maps of the running Files of this session (stand-ins here): a Files of
// another session (another bus) is not this session's business.
TEST_F(ExtensionHelperTest, TheStateComesFromTheModuleAndTheRunningFilesOfThisSession) {
  const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  ASSERT_TRUE(bus != nullptr && *bus != '\0') << "run inside a session";
  // A session of this test's own: the Files of other tests running beside it
  // (stand-ins, a real one) share the suite's bus and would count otherwise.
  const testing::ScopedEnv ownSession("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (dir / "bus").string());
  // The program's reading of the running Files, less the processes this test
  // did not start: a Files of this user outside any session (no bus in its
  // environment) counts as this session's, and would count here too.
  const auto startedFilesMaps = [&] {
    std::vector<std::string> maps;
    for (auto& files : FilesProcesses::runningFiles()) {
      if (started.contains(static_cast<pid_t>(std::stol(files.pid)))) maps.push_back(std::move(files.maps));
    }
    return maps;
  };
  const auto state = [&] { return FilesExtensionStatus::stateOf(module, startedFilesMaps); };
  using enum FilesExtensionState;
  testing::writeFile(dir / "other.so", std::string(4096, 'o'));
  EXPECT_EQ(state(), notInstalled);

  testing::writeFile(module, std::string(4096, 'm'));
  {
    // A Files of another login, which has not loaded the module: not ours.
    auto elsewhere = runningFiles({(dir / "other.so").string()}, "elsewhere.txt",
                                  {{"DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/other-session"}});
    EXPECT_EQ(state(), on);
    // This session's Files, started before the install.
    auto before = runningFiles({(dir / "other.so").string()}, "before.txt");
    EXPECT_EQ(state(), installedNotLoaded);
  }
  auto files = runningFiles({module.string()}, "files.txt");
  EXPECT_EQ(state(), on);
  // The module replaced (an update): Files still runs the old one.
  testing::writeFile(folder / "new.so", std::string(4096, 'n'));
  fs::rename(folder / "new.so", module);
  EXPECT_EQ(state(), installedNotLoaded);
  fs::remove(module);
  EXPECT_EQ(state(), notInstalled);
}

TEST(FilesSessionTest, AProcessBelongsToTheSessionOfItsBus) {
  using std::string_literals::operator""s;
  const std::string ours = "HOME=/h\0DBUS_SESSION_BUS_ADDRESS=unix:path=/run/user/1/bus\0LANG=C\0"s;
  const std::string other = "DBUS_SESSION_BUS_ADDRESS=unix:path=/tmp/private\0"s;
  const std::string none = "HOME=/h\0PATH=/usr/bin\0"s;
  const std::string prefixed = "XDBUS_SESSION_BUS_ADDRESS=unix:path=/run/user/1/bus\0"s;
  const char* bus = "unix:path=/run/user/1/bus";
  EXPECT_TRUE(FilesProcesses::inSession(ours, bus));
  EXPECT_FALSE(FilesProcesses::inSession(other, bus));
  EXPECT_TRUE(FilesProcesses::inSession(none, bus));
  EXPECT_TRUE(FilesProcesses::inSession(prefixed, bus));
  EXPECT_TRUE(FilesProcesses::inSession("", bus));
  EXPECT_TRUE(FilesProcesses::inSession(other, nullptr));
  EXPECT_TRUE(FilesProcesses::inSession(other, ""));
}

TEST_F(ExtensionHelperTest, AnswersWhetherTheModuleIsInstalled) {
  const std::string id(FilesExtensionStatus::extensionID);
  struct Case {
    std::vector<std::string> arguments;
    int whenMissing;
    int whenInstalled;
  };
  const std::vector<Case> cases = {
      {{"-e", "use", "-i", id}, 1, 0},
      {{"-e", "ignore", "-i", id}, 1, 1},
      {{"-e", "use", "-i", "someone.else"}, 1, 1},
      {{"-a", module.string()}, 1, 0},
      {{"-a", (folder / "." / module.filename()).string()}, 1, 0},
      {{"-a", (dir / "elsewhere.so").string()}, 1, 1},
      {{"-r", "/anything (deleted)"}, 0, 0},
      {{"-x"}, 2, 2},
      {{"-r"}, 2, 2},
      {{"-m", "-r", "/x"}, 2, 2},
  };
  testing::writeFile(dir / "elsewhere.so", "copy");
  for (const bool installed : {false, true}) {
    if (installed) testing::writeFile(module, "module");
    for (const auto& c : cases) {
      SCOPED_TRACE(c.arguments.front() + " " + (c.arguments.size() > 1 ? c.arguments[1] : "") +
                   (installed ? " installed" : " missing"));
      EXPECT_EQ(helper(c.arguments).exitCode, installed ? c.whenInstalled : c.whenMissing);
    }
  }
  EXPECT_TRUE(fs::exists(module));  // removing needs root: never done
}

// The module the build makes, put in the folder under the name the build
// gives it (the name the install keeps), is the installed module.
TEST_F(ExtensionHelperTest, TheBuiltModuleUnderItsOwnNameIsTheInstalledOne) {
  const fs::path built = PALVEX_BUILT_MODULE_PATH;
  EXPECT_EQ(built.filename(), module.filename());
  fs::copy_file(built, folder / built.filename());
  EXPECT_EQ(helper({"-e", "use", "-i", std::string(FilesExtensionStatus::extensionID)}).exitCode, 0);
  EXPECT_EQ(helper({"-a", (folder / built.filename()).string()}).exitCode, 0);
  const auto registrations = listing();
  ASSERT_EQ(registrations.size(), 1u);
  EXPECT_EQ(registrations[0].state.kind, Kind::enabled);
  EXPECT_EQ(registrations[0].path, (folder / built.filename()).string());
}

// Everything that starts stand-ins and lists, in one test.
TEST_F(ExtensionHelperTest, ListsCopiesOfRunningFilesAndRepairs) {
  EXPECT_TRUE(listing().empty());

  // The module, installed.
  testing::writeFile(module, std::string(4096, 'm'));
  auto registrations = listing();
  ASSERT_EQ(registrations.size(), 1u);
  EXPECT_EQ(registrations[0].state.kind, Kind::enabled);
  EXPECT_EQ(registrations[0].path, module.string());
  EXPECT_FALSE(registrations[0].version.empty());

  // A Files with the current module loaded is not stale; one with another
  // copy is (also one under the name earlier versions had the user install
  // a copy as), and one with none loaded shows as its /proc entry.
  fs::create_directories(dir / "old");
  const fs::path oldCopy = dir / "old" / module.filename();
  const fs::path formerName = dir / "old" / "palvex-nautilus.so";
  testing::writeFile(oldCopy, std::string(4096, 'o'));
  testing::writeFile(formerName, std::string(4096, 'f'));
  auto current = runningFiles({module.string()}, "current.log");
  auto other = runningFiles({oldCopy.string(), formerName.string()}, "other.log");
  testing::writeFile(dir / "unrelated.so", std::string(4096, 'u'));
  auto none = runningFiles({(dir / "unrelated.so").string()}, "none.log");
  // Another user's Files is none of ours. (The tests run as root, which can
  // start one.)
  ASSERT_EQ(::geteuid(), 0u) << "the stand-in for another user's Files needs root";
  auto foreign = runningFiles({"--user=65534", oldCopy.string()}, "foreign.log");
  registrations = listing();
  EXPECT_EQ(pathsOf(registrations, Kind::enabled), std::vector<std::string>{module.string()});
  auto stale = pathsOf(registrations, Kind::disabled);
  std::sort(stale.begin(), stale.end());
  std::vector<std::string> expected = {oldCopy.string(), formerName.string(), "/proc/" + std::to_string(none->pid())};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(stale, expected);
  EXPECT_EQ(PermissionCommands::staleRegistrations(registrations, module.string()).size(), 3u);

  // An update replaces the module: the running copy is now the deleted one.
  other.reset();
  none.reset();
  foreign.reset();
  testing::writeFile(folder / "next.so", std::string(4096, 'n'));
  fs::rename(folder / "next.so", module);
  registrations = listing();
  EXPECT_EQ(pathsOf(registrations, Kind::disabled), std::vector<std::string>{module.string() + " (deleted)"});
  const auto plan = PermissionCommands::repairPlan(registrations, std::string(FilesExtensionStatus::extensionID),
                                                   module.string());
  ASSERT_EQ(plan.size(), 3u);
  EXPECT_EQ(plan[0], (PermissionCommands::Arguments{"-r", module.string() + " (deleted)"}));
  for (const auto& step : plan) {
    SCOPED_TRACE(step.front());
    EXPECT_EQ(helper(step).exitCode, 0);
  }
  current.reset();
  moduleFolderWithATabIsListedWhole();
  liveRepairEndsWithTheRestartOfFiles();
}

void ExtensionHelperTest::moduleFolderWithATabIsListedWhole() {
  const fs::path tabbed = dir / "with\ttab";
  fs::create_directories(tabbed);
  testing::ScopedEnv tabbedFolder("PALVEX_NAUTILUS_EXTDIR", tabbed.string());
  const fs::path tabbedModule = tabbed / module.filename();
  testing::writeFile(tabbedModule, "module");
  const auto registrations = listing();
  ASSERT_EQ(registrations.size(), 1u);
  EXPECT_EQ(registrations[0].path, tabbedModule.string());
  EXPECT_TRUE(PermissionCommands::staleRegistrations(registrations, tabbedModule.string()).empty());
}

void ExtensionHelperTest::liveRepairEndsWithTheRestartOfFiles() {
  fs::create_directories(dir / "bin");
  testing::writeFile(dir / "bin" / "nautilus", "#!/bin/sh\necho \"$@\" >> \"" + (dir / "restarts").string() + "\"\n");
  fs::permissions(dir / "bin" / "nautilus", fs::perms::owner_all);
  testing::ScopedEnv path("PATH", (dir / "bin").string() + ":/usr/bin:/bin");

  PermissionCenter::Dependencies dependencies;
  std::vector<std::function<void()>> posted;
  dependencies.postToMain = [&](std::function<void()> work) { posted.push_back(std::move(work)); };
  dependencies.startWork = [](BackgroundTasks::Work work) { work({}); };
  dependencies.notificationSettings = [] { return NotificationAuthorization::denied; };
  dependencies.run = [this](const std::vector<std::string>& arguments, std::stop_token stop) {
    return ownOnly(arguments, std::move(stop));
  };
  PermissionCenter center(std::move(dependencies));
  EXPECT_EQ(center.ownExtensionPath(), module.string());
  center.repairExtension();
  for (auto& work : posted) work();
  EXPECT_EQ(center.repairOutcome(), PermissionCenter::Outcome::succeeded);
  EXPECT_EQ(testing::readFile(dir / "restarts"), "-q\n");
  EXPECT_FALSE(center.needsExtensionRepair());
}

}  // namespace
}  // namespace palvex
