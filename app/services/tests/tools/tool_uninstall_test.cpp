// Removing our own installs, and refusing everything else.

#include <grp.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "helpers/ToolArchives.hpp"
#include "palvex/services/tools/ExternalToolManager.hpp"
#include "palvex/support/Log.hpp"
#include "palvex/testing/TestEnvironment.hpp"

namespace palvex {
namespace {

namespace fs = std::filesystem;
using T = ExternalToolID;
using palvex::testing::namesIn;
using palvex::testing::writeFile;
using palvex::testing::writeScript;

// Each test works in its own temporary folder: "Tools" is where our installs live and "bin" is the
// only folder the manager searches besides it.
class ToolUninstallTest : public ::testing::Test {
 protected:
  fs::path root() const { return dir_ / "Tools"; }
  fs::path bin() const { return dir_ / "bin"; }

  // Builds a new manager on each call, so a check made after an uninstall goes by what is on disk
  // rather than by an earlier manager's state.
  ExternalToolManager manager() const {
    ExternalToolManager::Options options;
    options.toolsRoot = FileURL::path(root().string(), true);
    options.searchDirectories = {FileURL::path(bin().string(), true)};
    return ExternalToolManager(options);
  }

  // Our own install as the installer leaves it: a version folder with the
  // program, the receipt, and a payload file.
  void ownInstall(T tool, const std::string& version) const {
    const std::string name(executableName(tool));
    writeScript(root() / rawValue(tool) / version / name, "echo 1.0");
    // The receipt's path is relative to the tool's folder: gifsicle "1.94" gives "1.94/gifsicle".
    // A second call for the same tool writes the same receipt file again, so it then names the
    // later version only.
    writeFile(root() / rawValue(tool) / "receipt.json",
              ToolReceipt{version, std::string(64, 'a'), version + "/" + name, 788000000.5}.encode());
    fs::create_directories(root() / rawValue(tool) / "payloads");
    writeFile(root() / rawValue(tool) / "payloads/ggml-base.bin", "model");
  }

  palvex::testing::TempDir dir_;
};

TEST_F(ToolUninstallTest, RemovesOurInstallWithEveryVersionAndItsPayloads) {
  ownInstall(T::whisper, "1.7.1");
  ownInstall(T::whisper, "1.7.2");
  ownInstall(T::qpdf, "11.9.1");
  LogCapture log;
  manager().uninstall(T::whisper);
  // The receipt names just 1.7.2, so an empty place here shows that the whole whisper folder went,
  // while its neighbour stayed.
  EXPECT_EQ(namesIn(root()), std::set<std::string>{"qpdf"});
  EXPECT_EQ(log.messages(), std::vector<std::string>{"Removed tool whisper"});
}

TEST_F(ToolUninstallTest, RefusesToolsWeDidNotInstall) {
  // Found in a search folder only; and one whose receipt is not one of ours.
  writeScript(bin() / "qpdf", "echo 'qpdf version 11.9.1'");
  ownInstall(T::gifsicle, "1.94");
  // Replaces the valid receipt but leaves the program in place, so the refusal can only come from
  // the receipt.
  writeFile(root() / "gifsicle/receipt.json", "{\"version\": \"1.94\"}");

  // ffmpeg has no files at all, and gets the same refusal as the other two.
  for (const T tool : {T::qpdf, T::gifsicle, T::ffmpeg}) {
    SCOPED_TRACE(rawValue(tool));
    LogCapture log;
    try {
      manager().uninstall(tool);
      ADD_FAILURE() << "removed";
    } catch (const ExternalToolFailure& failure) {
      EXPECT_EQ(failure.error(), ExternalToolError::notInstalledByPalvex(tool));
      EXPECT_EQ(failure.what(),
                std::string(rawValue(tool)) + " was not installed by Palvex, so it cannot be removed here.");
    }
    EXPECT_TRUE(log.messages().empty());
  }
  EXPECT_TRUE(fs::exists(bin() / "qpdf"));
  EXPECT_TRUE(fs::exists(root() / "gifsicle/1.94/gifsicle"));
}

// A tool folder we may read but not change. Root may change anything, so the
// removal runs in a child that gives up root first (CI runs as root).
TEST_F(ToolUninstallTest, AFolderThatCannotBeRemovedGivesTheFileSystemsError) {
  ownInstall(T::ffmpeg, "9.0");
  // The child must be able to pass through the temporary folder after it changes user. The folders
  // below get 0555, since deleting an entry needs write permission on the folder that holds it.
  fs::permissions(dir_.path(), fs::perms(0755));
  for (const fs::path& folder : {root(), root() / "ffmpeg", root() / "ffmpeg/9.0", root() / "ffmpeg/payloads"})
    fs::permissions(folder, fs::perms(0555));

  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Groups go before the user, because after setuid the process may no longer change them.
    if (::geteuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(10);
    // Stays 11 if uninstall returns without throwing; the other codes tell the parent which step
    // went differently.
    int status = 11;
    LogCapture log;
    try {
      manager().uninstall(T::ffmpeg);
    } catch (const fs::filesystem_error& error) {
      status = error.code() == std::errc::permission_denied ? 0 : 12;
    } catch (...) {
      status = 13;
    }
    // A logged removal overrides any earlier code. The child then leaves through _exit, so it runs
    // neither the fixture's clean-up nor the remaining tests.
    if (!log.messages().empty()) status = 14;
    ::_exit(status);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // Write permission comes back before the checks below, which may end the test early, so that the
  // temporary folder can be deleted.
  for (const fs::path& folder : {root(), root() / "ffmpeg", root() / "ffmpeg/9.0", root() / "ffmpeg/payloads"})
    fs::permissions(folder, fs::perms(0755));
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // The failed removal must leave the install complete, with a receipt that still reads.
  EXPECT_EQ(namesIn(root() / "ffmpeg"), (std::set<std::string>{"9.0", "payloads", "receipt.json"}));
  EXPECT_TRUE(manager().receipt(T::ffmpeg));
}

}  // namespace
}  // namespace palvex
