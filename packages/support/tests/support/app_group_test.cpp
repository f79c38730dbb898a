/*
 * Checks where the application's shared container lies and how its folders are made. The path
 * tests steer the lookup through environment variables set for one scope, and the creation tests
 * work in temporary folders. Whole folder listings and exact modes are compared, so an extra entry
 * or a looser permission fails a test.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <set>

#include "palvex/support/AppGroup.hpp"
#include "palvex/support/Log.hpp"
#include "palvex/testing/TestEnvironment.hpp"

using namespace palvex;
using palvex::testing::ScopedEnv;
using palvex::testing::ScopedHome;
using palvex::testing::TempDir;
namespace fs = std::filesystem;

namespace {

std::set<std::string> entries(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
  return names;
}

// Uses lstat(), so a symbolic link reports itself and not its target. The mask keeps the setuid,
// setgid and sticky bits too, so a comparison with 0700 also fails when one of those is set.
mode_t modeOf(const fs::path& path) {
  struct stat info {};
  EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

FileURL folderURL(const fs::path& path) { return FileURL::path(path.string(), true); }

// A set for comparing with entries(), which has no order; the order of the folders is checked
// separately in the first test.
const std::set<std::string> kSixFolders = {"config", "requests", "processed", "results", "templates", "logs"};

}  // namespace

TEST(AppGroupTest, DirectoriesHaveExactNamesInOrder) {
  const std::vector<std::string> names = {"config", "requests", "processed", "results", "templates", "logs"};
  ASSERT_EQ(AppGroup::allDirectories().size(), names.size());
  for (size_t i = 0; i < names.size(); ++i) {
    EXPECT_EQ(AppGroup::rawValue(AppGroup::allDirectories()[i]), names[i]);
    EXPECT_EQ(AppGroup::directoryFromRaw(names[i]), AppGroup::allDirectories()[i]);
  }
  // Near misses in case, a trailing slash, the empty string and a shortened name: the lookup takes
  // exact names and does not tidy its input.
  for (const char* raw : {"Config", "config/", "TEMPLATES", "", "log"}) EXPECT_FALSE(AppGroup::directoryFromRaw(raw));
  EXPECT_EQ(AppGroup::identifier, "K3TQ7ZP2WM.com.tomsel.palvex");
}

TEST(AppGroupTest, URLOfAGivenContainerTouchesNothing) {
  TempDir dir;
  const FileURL container = folderURL(dir / "not-yet");
  EXPECT_EQ(AppGroup::url(AppGroup::Directory::config, container).path(), (dir / "not-yet/config").string());
  EXPECT_TRUE(AppGroup::url(AppGroup::Directory::logs, container).isDirectory());
  // Asking for a path must not create the container; that is left to prepareDirectories().
  EXPECT_FALSE(fs::exists(dir / "not-yet"));
}

TEST(AppGroupTest, ContainerLivesInTheDataHome) {
  ScopedHome home;
  const std::string id(AppGroup::identifier);
  EXPECT_EQ(AppGroup::containerURL(), folderURL(home.dataHome() / id));
  EXPECT_EQ(AppGroup::fallbackContainerURL(), folderURL(home.dataHome() / "Palvex"));
  EXPECT_EQ(AppGroup::url(AppGroup::Directory::requests), folderURL(home.dataHome() / id / "requests"));

  // An unset XDG_DATA_HOME and a relative one both lead to .local/share in the home folder, as the
  // XDG rules ask for relative paths to be ignored.
  for (std::optional<std::string> setting : {std::optional<std::string>(), std::optional<std::string>("relative/x")}) {
    ScopedEnv data("XDG_DATA_HOME", setting);
    EXPECT_EQ(AppGroup::containerURL(), folderURL(home.home() / ".local/share" / id));
  }
  EXPECT_FALSE(fs::exists(home.dataHome() / id));
}

TEST(AppGroupTest, TemporaryContainerIsPrivateToTheUser) {
  ScopedHome home;
  EXPECT_EQ(AppGroup::temporaryContainerURL(), folderURL(home.runtimeDir() / "palvex"));

  // Without a runtime folder the container moves to TMPDIR, under a name that carries the
  // effective user id: for user 1000 it is palvex-1000. Unlike the other path lookups tested here,
  // this one creates the folder, with mode 0700.
  ScopedEnv noRuntime("XDG_RUNTIME_DIR", std::nullopt);
  TempDir tmp;
  ScopedEnv tmpdir("TMPDIR", tmp.path().string());
  const fs::path own = tmp / ("palvex-" + std::to_string(::geteuid()));
  EXPECT_EQ(AppGroup::temporaryContainerURL(), folderURL(own));
  EXPECT_EQ(modeOf(own), 0700u);
  EXPECT_EQ(AppGroup::temporaryContainerURL(), folderURL(own));  // found again, still ours
}

// Each case puts something unsuitable at the name the lookup is about to use. The lookup must
// neither adopt it nor repair it, but return a path that cannot be used.
TEST(AppGroupTest, TemporaryContainerRefusesWhatSomeoneElsePutThere) {
  ScopedEnv noRuntime("XDG_RUNTIME_DIR", std::nullopt);
  struct Case {
    std::string label;
    std::function<void(const fs::path& at, const fs::path& scratch)> squat;
  };
  const Case cases[] = {
      {"open folder",
       [](const fs::path& at, const fs::path&) {
         // The mode is set by chmod() afterwards because the umask would narrow the one given at
         // creation.
         fs::create_directory(at);
         ::chmod(at.c_str(), 0777);
       }},
      {"link to a private folder",
       [](const fs::path& at, const fs::path& scratch) {
         fs::create_directory(scratch / "elsewhere");
         ::chmod((scratch / "elsewhere").c_str(), 0700);
         // The target is private and belongs to us, so the refusal has to come from looking at the
         // link itself; following it would find nothing wrong.
         fs::create_directory_symlink(scratch / "elsewhere", at);
       }},
      {"regular file", [](const fs::path& at, const fs::path&) { palvex::testing::writeFile(at, ""); }},
      {"folder of another user",
       [](const fs::path& at, const fs::path&) {
         fs::create_directory(at);
         ::chmod(at.c_str(), 0700);
         // The mode is already 0700, so the owner is the one thing wrong here. A failed ASSERT in
         // this lambda leaves the lambda, not the test.
         ASSERT_EQ(::chown(at.c_str(), 65534, 65534), 0);
       }},
  };
  for (const auto& c : cases) {
    if (c.label == "folder of another user" && ::geteuid() != 0) continue;  // needs chown
    TempDir tmp;
    ScopedEnv tmpdir("TMPDIR", tmp.path().string());
    const fs::path squatted = tmp / ("palvex-" + std::to_string(::geteuid()));
    c.squat(squatted, tmp.path());
    LogCapture capture;
    const FileURL container = AppGroup::temporaryContainerURL();
    // /dev/null is not a folder, so nothing can ever be created below this path. A caller that
    // goes on with it gets the exception checked below instead of writing into the other folder.
    EXPECT_EQ(container.path(), "/dev/null/palvex-unavailable") << c.label;
    EXPECT_EQ(capture.records().size(), 1u) << c.label;
    EXPECT_THROW(AppGroup::prepareDirectories(container), std::filesystem::filesystem_error) << c.label;
  }
}

TEST(AppGroupTest, PrepareCreatesExactlySixPrivateFolders) {
  TempDir dir;
  const fs::path container = dir / "deep/container";
  AppGroup::prepareDirectories(folderURL(container));
  EXPECT_EQ(entries(container), kSixFolders);
  EXPECT_EQ(modeOf(container), 0700u);
  // The missing parent folder is made private as well, not just the container.
  EXPECT_EQ(modeOf(dir / "deep"), 0700u);
  for (const auto& name : kSixFolders) {
    EXPECT_TRUE(fs::is_directory(container / name)) << name;
    EXPECT_EQ(modeOf(container / name), 0700u) << name;
    EXPECT_TRUE(fs::is_empty(container / name)) << name;
  }

  // Again over the existing tree: succeeds and changes nothing.
  palvex::testing::writeFile(container / "config/keep.json", "{}");
  AppGroup::prepareDirectories(folderURL(container));
  EXPECT_EQ(entries(container), kSixFolders);
  EXPECT_EQ(palvex::testing::readFile(container / "config/keep.json"), "{}");
}

TEST(AppGroupTest, PrepareWithoutAContainerUsesTheDataHome) {
  ScopedHome home;
  AppGroup::prepareDirectories();
  EXPECT_EQ(entries(home.dataHome() / std::string(AppGroup::identifier)), kSixFolders);
}

TEST(AppGroupTest, PrepareFailsOnAFileInTheWayAndCreatesNothingAfterIt) {
  TempDir dir;
  palvex::testing::writeFile(dir / "container", "not a folder");
  // The obstacle here is the container path itself, so none of the six folders can be made and the
  // file keeps its content.
  EXPECT_THROW(AppGroup::prepareDirectories(folderURL(dir / "container")), std::filesystem::filesystem_error);
  EXPECT_EQ(entries(dir.path()), std::set<std::string>{"container"});
  EXPECT_EQ(palvex::testing::readFile(dir / "container"), "not a folder");

  // A file standing at the third folder: the first two exist, nothing after it.
  fs::create_directory(dir / "c2");
  // The folders are made in the order of allDirectories(), so config and requests come before the
  // failure, while results, templates and logs are never reached.
  palvex::testing::writeFile(dir / "c2/processed", "");
  try {
    AppGroup::prepareDirectories(folderURL(dir / "c2"));
    ADD_FAILURE() << "expected a failure";
  } catch (const std::filesystem::filesystem_error& error) {
    EXPECT_EQ(error.code(), std::errc::not_a_directory);
    // The error names the entry in the way, not the container.
    EXPECT_EQ(error.path1(), dir / "c2/processed");
  }
  // The name processed is listed because the file still stands there.
  EXPECT_EQ(entries(dir / "c2"), (std::set<std::string>{"config", "requests", "processed"}));
}
