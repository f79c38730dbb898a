// Show package contents: an item's "Contents" folder opens in the file
// manager; anything without one fails before the desktop is asked.

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "palvex/core/l10n/L10n.hpp"
#include "palvex/executors/apps/ShowPackageContentsExecutor.hpp"
#include "palvex/pipeline/ExecutionError.hpp"
#include "palvex/testing/ExecutorDoubles.hpp"
#include "palvex/testing/TestEnvironment.hpp"

namespace fs = std::filesystem;

namespace palvex {
namespace {

using testing::errorOf;

// Pass true for folders; the expected "Contents" URLs below are built with it as well, even where
// no such folder exists on disk.
FileURL url(const fs::path& path, bool isDirectory = false) { return FileURL::path(path.string(), isDirectory); }

// The selection mode is single, yet the list may hold several files or none, which lets the tests
// check what the executor does with either.
ActionRequest request(std::vector<FileURL> files) {
  ActionRequest request;
  request.id = UUID::random();
  request.context = PalvexContext::files(std::move(files), FileKind::application, SelectionMode::single);
  return request;
}

// Both packages have a "Contents" folder, so opening the second would be possible; only the first
// may be opened, and only the first is reported as succeeded.
TEST(ShowPackageContentsExecutor, OpensTheContentsFolderOfTheFirstItem) {
  testing::TempDir dir;
  fs::create_directories(dir / "Notes.app/Contents");
  fs::create_directories(dir / "Other.app/Contents");
  testing::TestContext doubles;
  const ActionRequest both = request({url(dir / "Notes.app", true), url(dir / "Other.app", true)});
  const ActionOutcome outcome = ShowPackageContentsExecutor().execute(both, doubles.context(), {});
  // A single "open" with no application named: the folder goes to the desktop's default handler.
  EXPECT_EQ(doubles.workspace->calls(), std::vector<std::string>{"open " + (dir / "Notes.app/Contents").string()});
  EXPECT_EQ(outcome.result.requestID, both.id);
  EXPECT_EQ(outcome.result.succeeded, std::vector<FileURL>{url(dir / "Notes.app", true)});
  EXPECT_FALSE(outcome.feedback.has_value());
}

// The error names the missing folder, not the item: for "Plain" it is "Plain/Contents".
TEST(ShowPackageContentsExecutor, FailsForItemsWithoutAContentsFolder) {
  L10n::ScopedTestMode keys;
  testing::TempDir dir;
  testing::writeFile(dir / "notes.desktop", "[Desktop Entry]\n");
  fs::create_directories(dir / "Plain");
  fs::create_directories(dir / "Odd");
  // The path exists but is a regular file, so a check for mere existence would let this case
  // through.
  testing::writeFile(dir / "Odd/Contents", "a file, not a folder");
  const struct {
    const char* what;
    std::vector<FileURL> inputs;
    ExecutionError error;
  } cases[] = {
      {"no input", {}, ExecutionError::noInput()},
      {"a file",
       {url(dir / "notes.desktop")},
       ExecutionError::notADirectory(url(dir / "notes.desktop/Contents", true))},
      {"a folder without one",
       {url(dir / "Plain", true)},
       ExecutionError::notADirectory(url(dir / "Plain/Contents", true))},
      {"a folder whose \"Contents\" is a file",
       {url(dir / "Odd", true)},
       ExecutionError::notADirectory(url(dir / "Odd/Contents", true))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    testing::TestContext doubles;
    const auto error =
        errorOf([&] { ShowPackageContentsExecutor().execute(request(c.inputs), doubles.context(), {}); });
    EXPECT_EQ(error, c.error);
    // The check has to come before the desktop is involved, so a failed request leaves no call.
    EXPECT_TRUE(doubles.workspace->calls().empty());
  }
}

// Unlike the open-with executors, which turn a refusal into openFailed, this one lets the
// workspace's exception through with its type and text intact.
TEST(ShowPackageContentsExecutor, PassesTheDesktopsErrorOn) {
  testing::TempDir dir;
  fs::create_directories(dir / "Notes.app/Contents");
  testing::TestContext doubles;
  doubles.workspace->failure = "no file manager";
  // Handlers are tried in order, so the one for ExecutionError has to stay ahead of the general
  // one, where a rewrapped error could otherwise be taken for the original.
  try {
    ShowPackageContentsExecutor().execute(request({url(dir / "Notes.app", true)}), doubles.context(), {});
    ADD_FAILURE() << "the desktop's error must reach the coordinator";
  } catch (const ExecutionError& error) {
    ADD_FAILURE() << "rewrapped as " << error.caseName();
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "no file manager");
  }
}

}  // namespace
}  // namespace palvex
