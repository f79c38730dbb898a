// palvex-extctl itself, over a temporary extension folder, with stand-ins
// for a running Files (the built "nautilus" program, which maps the files it
// is given) and for the restart ("nautilus" on PATH recording "-q").

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>

#include "palvex/pages/permissions/FilesExtensionStatus.hpp"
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
  fs::path module = folder / "palvex-nautilus.so";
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
  std::vector<ExtensionRegistration> listing() {
    const auto output = helper({"-m", "-v", "-i", std::string(FilesExtensionStatus::extensionID)});
    EXPECT_EQ(output.exitCode, 0);
    return PermissionCommands::parseRegistrations(output.standardOutput);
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
  std::unique_ptr<testing::ChildProcess> runningFiles(const std::vector<std::string>& mapped, const std::string& name) {
    auto files = std::make_unique<testing::ChildProcess>(PALVEX_FAKE_NAUTILUS, mapped,
                                                         std::map<std::string, std::string>{}, dir / name);
    EXPECT_TRUE(files->waitForOutput("mapped"));
    return files;
  }
};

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
      {{"-a", (folder / "." / "palvex-nautilus.so").string()}, 1, 0},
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

// One test for everything that lists: the stand-ins of one test would show
// in the listings of another running at the same time.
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
  // copy is, and one with none loaded shows as its /proc entry.
  fs::create_directories(dir / "old");
  testing::writeFile(dir / "old" / "palvex-nautilus.so", std::string(4096, 'o'));
  auto current = runningFiles({module.string()}, "current.log");
  auto other = runningFiles({(dir / "old" / "palvex-nautilus.so").string()}, "other.log");
  testing::writeFile(dir / "unrelated.so", std::string(4096, 'u'));
  auto none = runningFiles({(dir / "unrelated.so").string()}, "none.log");
  // Another user's Files is none of ours. (The tests run as root, which can
  // start one.)
  ASSERT_EQ(::geteuid(), 0u) << "the stand-in for another user's Files needs root";
  auto foreign = runningFiles({"--user=65534", (dir / "old" / "palvex-nautilus.so").string()}, "foreign.log");
  registrations = listing();
  EXPECT_EQ(pathsOf(registrations, Kind::enabled), std::vector<std::string>{module.string()});
  auto stale = pathsOf(registrations, Kind::disabled);
  std::sort(stale.begin(), stale.end());
  std::vector<std::string> expected = {(dir / "old" / "palvex-nautilus.so").string(),
                                       "/proc/" + std::to_string(none->pid())};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(stale, expected);
  EXPECT_EQ(PermissionCommands::staleRegistrations(registrations, module.string()).size(), 2u);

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
  testing::writeFile(tabbed / "palvex-nautilus.so", "module");
  const auto registrations = listing();
  ASSERT_EQ(registrations.size(), 1u);
  EXPECT_EQ(registrations[0].path, (tabbed / "palvex-nautilus.so").string());
  EXPECT_TRUE(PermissionCommands::staleRegistrations(registrations, (tabbed / "palvex-nautilus.so").string()).empty());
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
  dependencies.run = [](const std::vector<std::string>& arguments, std::stop_token stop) {
    return FilesExtensionStatus::runHelperAt(PALVEX_EXTCTL, arguments, stop);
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
