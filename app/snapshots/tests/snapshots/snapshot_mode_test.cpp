// The program in snapshot mode, end to end: a private home, $TMPDIR and
// output folder for each run, and a live container with a document in it
// that the run must leave as it was.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <set>

#include "palvex/support/AppGroup.hpp"
#include "palvex/testing/ChildProcess.hpp"
#include "palvex/testing/TestEnvironment.hpp"

namespace palvex {
namespace {

namespace fs = std::filesystem;

// Each test gets its own root folder, and the program is started as a child process whose home,
// runtime and temporary folders all lie inside it. run() has to come before lastLine() or any look
// at the output, since it creates process_.
class SnapshotModeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* folder : {"home/.local/share", "home/.config", "home/.cache", "tmp", "run"}) {
      fs::create_directories(root_ / folder);
    }
    // A runtime directory is expected to be accessible to its owner alone; create_directories
    // leaves wider permissions.
    fs::permissions(root_ / "run", fs::perms::owner_all, fs::perm_options::replace);
    container_ = root_ / "home/.local/share" / std::string(AppGroup::identifier);
    fs::create_directories(container_ / "config");
    // These settings stand for the user's own data; expectUserFilesUntouched() compares them byte
    // for byte after the run.
    testing::writeFile(container_ / "config/settings.json", kUserSettings);
  }

  // Runs the program; its exit status.
  std::optional<int> run(const std::string& folder, const std::string& windows) {
    // The folder and windows values are passed on as given, so a test can try texts other than
    // "1".
    std::map<std::string, std::string> environment = {
        {"HOME", (root_ / "home").string()},
        {"XDG_DATA_HOME", (root_ / "home/.local/share").string()},
        {"XDG_CONFIG_HOME", (root_ / "home/.config").string()},
        {"XDG_CACHE_HOME", (root_ / "home/.cache").string()},
        {"XDG_RUNTIME_DIR", (root_ / "run").string()},
        {"TMPDIR", (root_ / "tmp").string()},
        {"PALVEX_SNAPSHOT_DIR", folder},
        {"PALVEX_SNAPSHOT_WINDOWS", windows},
        {"PALVEX_SNAPSHOT_EDITOR", ""},
    };
    process_.emplace(PALVEX_PROGRAM, std::vector<std::string>{}, environment, root_ / "output.txt");
    // The limit keeps a hanging program from blocking the suite; the optional lets the callers'
    // comparison with 0 fail when there is no exit status.
    return process_->waitForExit(std::chrono::minutes(3));
  }

  // The last line with its newline, or the whole output when it does not end in one.
  std::string lastLine() const {
    const std::string output = process_->output();
    if (output.empty() || output.back() != '\n') return output;
    // The search starts before the final newline: in "a\nb\n" it begins at index 2, finds the
    // newline at 1 and yields "b\n".
    const auto start = output.rfind('\n', output.size() - 2);
    return output.substr(start == std::string::npos ? 0 : start + 1);
  }

  // Names only, without descending into subfolders; a set makes the comparison independent of the
  // directory's order.
  std::set<std::string> files(const fs::path& folder) const {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
    return names;
  }

  // Exact listings also catch files the run might have added, such as a log or lock beside the
  // settings.
  void expectUserFilesUntouched() {
    EXPECT_EQ(files(container_), std::set<std::string>{"config"});
    EXPECT_EQ(files(container_ / "config"), std::set<std::string>{"settings.json"});
    EXPECT_EQ(testing::readFile(container_ / "config/settings.json"), kUserSettings);
    EXPECT_FALSE(fs::exists(root_ / "home/.config/palvex/windows.conf"));
    // Scratch container and sample files are gone.
    EXPECT_TRUE(files(root_ / "tmp").empty());
  }

  static constexpr const char* kUserSettings = "{\"appearance\": \"dark\", \"schemaVersion\": 1}\n";
  testing::TempDir root_;
  fs::path container_;
  std::optional<testing::ChildProcess> process_;
};

TEST_F(SnapshotModeTest, RendersPagesAndWindowsAndCountsTheFilesWritten) {
  // None of these nested folders exists beforehand, so the run has to create the whole chain.
  const fs::path folder = root_ / "shots/deep/er";
  ASSERT_EQ(run(folder.string(), "1"), 0) << process_->output();
  const auto written = files(folder);
  // Twenty page images (ten pages in two appearances) plus the fourteen windows listed below.
  EXPECT_EQ(written.size(), 34u);
  EXPECT_EQ(lastLine(), "SNAPSHOTS: " + std::to_string(written.size()) + " files in " + folder.string() + "\n");
  for (const char* name : {"preferences-light.png", "preferences-dark.png", "products-light.png", "products-dark.png",
                           "contextMenu-light.png", "window-progress.png", "window-toast.png"}) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(written.contains(name));
    // The first eight bytes are the PNG signature, which shows that the content and not just the
    // name is PNG.
    EXPECT_EQ(testing::readFile(folder / name).substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
  }
  // A temporary file left behind by the atomic write would show up here under another ending.
  for (const auto& name : written) EXPECT_TRUE(name.ends_with(".png")) << name;
  std::set<std::string> windowFiles;
  for (const auto& name : written) {
    if (name.starts_with("window-")) windowFiles.insert(name);
  }
  // The full set is compared, so adding or renaming a window job means changing this list and the
  // total of 34.
  EXPECT_EQ(windowFiles,
            (std::set<std::string>{"window-archive-encrypted.png", "window-archive-volumes.png", "window-frames.png",
                                   "window-merge-order.png", "window-crop.png", "window-template-picker.png",
                                   "window-name-prompt.png", "window-upscale.png", "window-custom-parameters.png",
                                   "window-output-mode.png", "window-file-info.png", "window-batch-rename.png",
                                   "window-progress.png", "window-toast.png"}));
  EXPECT_EQ(process_->output().find("no window for"), std::string::npos);
  expectUserFilesUntouched();
}

TEST_F(SnapshotModeTest, PagesOnlyUnlessWindowsIsExactlyOne) {
  const fs::path folder = root_ / "pages";
  // "true" is set but is not "1", so the run must treat it as pages only.
  ASSERT_EQ(run(folder.string(), "true"), 0) << process_->output();
  const auto written = files(folder);
  EXPECT_FALSE(written.empty());
  for (const auto& name : written) EXPECT_FALSE(name.starts_with("window-")) << name;
  // Ten pages (the sidebar's nine and the onboarding page), light and dark.
  EXPECT_EQ(written.size(), 20u);
  EXPECT_TRUE(written.contains("onboarding-dark.png"));
  EXPECT_EQ(lastLine(), "SNAPSHOTS: " + std::to_string(written.size()) + " files in " + folder.string() + "\n");
  expectUserFilesUntouched();
}

TEST_F(SnapshotModeTest, AnUnusableFolderWritesNothingSaysWhyAndStillEndsWell) {
  // A plain file in the place of a parent folder makes creating "plain/shots" fail whatever
  // permissions the test runs with.
  testing::writeFile(root_ / "plain", "a file, not a folder");
  const fs::path folder = root_ / "plain/shots";
  ASSERT_EQ(run(folder.string(), "1"), 0) << process_->output();
  // The summary comes last even on failure, so a caller reading only the final line still learns
  // the count.
  EXPECT_EQ(lastLine(), "SNAPSHOTS: 0 files in " + folder.string() + "\n");
  EXPECT_NE(process_->output().find("SNAPSHOTS: cannot use " + folder.string() + ": "), std::string::npos);
  expectUserFilesUntouched();
}

}  // namespace
}  // namespace palvex
