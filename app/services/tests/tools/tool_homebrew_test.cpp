// Installing tools through Homebrew, with a fake "brew" (a shell script that
// records its arguments and environment) in temporary search folders.

#include <gtest/gtest.h>

#include <filesystem>
#include <stop_token>

#include "helpers/ToolArchives.hpp"
#include "palvex/services/tools/ExternalToolManager.hpp"
#include "palvex/support/Cancellation.hpp"
#include "palvex/support/Log.hpp"
#include "palvex/testing/TestEnvironment.hpp"

namespace palvex {
namespace {

namespace fs = std::filesystem;
using T = ExternalToolID;
using palvex::testing::readFile;
using palvex::testing::writeScript;

// Checks how the manager finds and runs Homebrew, using a script in place of brew. The script
// writes its arguments and some of its environment to a record file, then ends, fails or hangs as
// the test asks. Tests read the record to see what was run, and its absence shows that brew was
// not started. Results come back as a log line on success and as an exception on failure or
// cancellation.
class ToolHomebrewTest : public ::testing::Test {
 protected:
  fs::path first() const { return dir_ / "bin1"; }
  fs::path second() const { return dir_ / "bin2"; }
  fs::path record() const { return dir_ / "record"; }

  // A generous time-out unless a test wants a hanging brew stopped quickly:
  // a short one for every test would time out good runs on a busy machine.
  ExternalToolManager manager(double homebrewTimeout = 60.0) const {
    ExternalToolManager::Options options;
    options.toolsRoot = FileURL::path((dir_ / "Tools").string(), true);
    options.searchDirectories = {FileURL::path(first().string(), true), FileURL::path(second().string(), true)};
    options.homebrewTimeout = homebrewTimeout;
    return ExternalToolManager(options);
  }

  // A brew that writes its arguments, one a line, then the four variables,
  // then behaves as `body` says.
  void writeBrew(const fs::path& folder, const std::string& body) const {
    // The first redirection empties the record and the second appends, so it describes the latest
    // run alone. Sorting fixes the order of the variables, and one that is not set simply leaves
    // no line, which an exact comparison notices.
    writeScript(folder / "brew",
                "for a in \"$@\"; do echo \"$a\"; done > '" + record().string() +
                    "'\n"
                    "env | grep -E '^HOMEBREW_NO_(AUTO_UPDATE|ENV_HINTS|INSTALL_CLEANUP|ANALYTICS)=' | sort >> '" +
                    record().string() + "'\n" + body);
  }

  palvex::testing::TempDir dir_;
};

TEST_F(ToolHomebrewTest, FindsBrewInTheFirstSearchFolderThatHasOne) {
  // The manager is made before any brew exists and then kept, so each lookup has to search the
  // folders again.
  const auto tools = manager();
  EXPECT_EQ(tools.homebrewExecutable(), std::nullopt);
  writeBrew(second(), "exit 0");
  EXPECT_EQ(tools.homebrewExecutable(), FileURL::path((second() / "brew").string()));
  // Not executable: passed over.
  writeScript(first() / "brew", "exit 0", fs::perms(0644));
  EXPECT_EQ(tools.homebrewExecutable(), FileURL::path((second() / "brew").string()));
  // This overwrites the file without execute permission, and the first folder now wins over the
  // second.
  writeBrew(first(), "exit 0");
  EXPECT_EQ(tools.homebrewExecutable(), FileURL::path((first() / "brew").string()));
}

TEST_F(ToolHomebrewTest, RunsInstallQuietWithTheFormulaAndNoUpdatesHintsCleanupOrAnalytics) {
  writeBrew(first(), "exit 0");
  LogCapture log;
  manager().installWithHomebrew(T::sevenZip);  // the formula, not the identifier
  // Comparing the whole record also rules out extra arguments. The formula is sevenzip in lower
  // case, while the identifier is sevenZip.
  EXPECT_EQ(
      readFile(record()),
      "install\n--quiet\nsevenzip\n"
      "HOMEBREW_NO_ANALYTICS=1\nHOMEBREW_NO_AUTO_UPDATE=1\nHOMEBREW_NO_ENV_HINTS=1\nHOMEBREW_NO_INSTALL_CLEANUP=1\n");
  EXPECT_EQ(log.messages(), std::vector<std::string>{"Homebrew installed sevenzip"});
}

TEST_F(ToolHomebrewTest, AFailedRunGivesItsReason) {
  struct Case {
    const char* name;
    std::string body;
    std::string reason;
    double timeout = 60.0;
  };
  // The reason is the last line of standard error that is not blank, trimmed: the warning before
  // it and the lines of spaces after it are skipped. Standard output is not consulted, so an error
  // printed there leaves just the exit status. A time-out outranks even a usable error line.
  const Case cases[] = {
      {"last error line, trimmed",
       "echo 'Warning: old' >&2; printf '  \\tError: No formula found\\t \\n\\n   \\n' >&2; exit 1",
       "Error: No formula found"},
      {"only output on stdout", "echo 'Error: on stdout'; exit 1", "exit 1"},
      {"silent exit status", "exit 3", "exit 3"},
      {"time-out, whatever the status", "echo 'Error: still running' >&2; exec sleep 30", "timed out", 0.3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    writeBrew(first(), c.body);
    LogCapture log;
    try {
      manager(c.timeout).installWithHomebrew(T::ffmpeg);
      // Reached when no exception came; without it a run that wrongly succeeded would pass
      // unnoticed.
      ADD_FAILURE() << "succeeded";
    } catch (const ExternalToolFailure& failure) {
      EXPECT_EQ(failure.error(), ExternalToolError::homebrewFailed(c.reason));
      EXPECT_EQ(failure.what(), "Homebrew could not install the tool: " + c.reason);
    }
    // The line about a successful install must not appear after a failed run.
    EXPECT_TRUE(log.messages().empty());
  }
}

TEST_F(ToolHomebrewTest, RefusesToolsWithoutAFormulaAndMissingBrew) {
  const auto tools = manager();
  try {
    // ffmpeg has a formula, so this call gets as far as looking for brew and fails there.
    tools.installWithHomebrew(T::ffmpeg);
    ADD_FAILURE() << "succeeded";
  } catch (const ExternalToolFailure& failure) {
    EXPECT_EQ(failure.error(), ExternalToolError::homebrewMissing());
  }

  // Without a formula the tool is refused before brew is looked for or run.
  writeBrew(first(), "exit 0");
  try {
    tools.installWithHomebrew(T::realesrgan);
    ADD_FAILURE() << "succeeded";
  } catch (const ExternalToolFailure& failure) {
    EXPECT_EQ(failure.error(), ExternalToolError::noDownload(T::realesrgan));
  }
  // brew is now present and would have written the record at once, so its absence shows that the
  // refusal came first.
  EXPECT_FALSE(fs::exists(record()));
}

TEST_F(ToolHomebrewTest, AStoppedRunEndsInCancellation) {
  writeBrew(first(), "exec sleep 30");
  std::stop_source stop;
  // Stopping before the call keeps the test independent of timing. The exception must be the
  // cancellation and not the failure used for a brew that goes wrong.
  stop.request_stop();
  EXPECT_THROW(manager().installWithHomebrew(T::ffmpeg, stop.get_token()), CancellationError);
}

TEST(ToolHomebrewCommand, FetchesTheOfficialInstallScriptOverHTTPS) {
  // The text is compared exactly because it is a command for a shell. With -f, curl prints no
  // error page on an HTTP failure, so bash is not handed one to execute.
  EXPECT_EQ(ExternalToolManager::homebrewInstallCommand(),
            "/bin/bash -c \"$(curl -fsSL https://raw.githubusercontent.com/Homebrew/install/HEAD/install.sh)\"");
}

}  // namespace
}  // namespace palvex
