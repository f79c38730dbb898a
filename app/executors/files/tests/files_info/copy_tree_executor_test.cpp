// Folder trees: the text for a small tree (order, hidden items, links,
// connectors and prefixes), the entry limit on both sides of it, the depth
// limit, and folders that cannot be listed.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <system_error>

#include "palvex/core/l10n/L10n.hpp"
#include "palvex/executors/files/CopyTreeExecutor.hpp"
#include "palvex/pipeline/ExecutionError.hpp"
#include "palvex/testing/ExecutorDoubles.hpp"
#include "palvex/testing/TestEnvironment.hpp"

namespace fs = std::filesystem;

namespace palvex {
namespace {

// Builds real folders in a temporary directory, has CopyTreeExecutor turn them into text, and
// compares the text and entry count with written-out expectations. Two tests call the static tree
// function and look at its Listing; the others go through execute and so also cover the pasteboard
// double, the feedback or the error. GoogleTest creates a new fixture for each test, so the last
// test can rely on a pasteboard that starts empty.
FileURL folderURL(const fs::path& path) { return FileURL::path(path.string(), true); }

ActionRequest treeRequest(const fs::path& folder) {
  ActionRequest request;
  request.id = UUID::random();
  request.actionID = "folder.copyTree";
  request.context = PalvexContext::folder(folderURL(folder));
  return request;
}

class CopyTreeTest : public ::testing::Test {
 protected:
  testing::ScopedHome home;
  testing::TempDir dir;
  testing::TestContext doubles;
  const CopyTreeExecutor executor{"folder.copyTree"};
  // While this lives, localized text appears as its key with the arguments in brackets, so
  // expectations such as "tree.truncated %lld(2000)" do not depend on a language.
  L10n::ScopedTestMode keys;
};

TEST_F(CopyTreeTest, ListsASmallProject) {
  const fs::path root = dir / "Project";
  fs::create_directories(root / "src");
  testing::writeFile(root / "README.md", "");
  testing::writeFile(root / "src/main.c", "");
  const ActionRequest request = treeRequest(root);
  const ActionOutcome outcome = executor.execute(request, doubles.context(), {});
  const std::string text = "Project/\n├── README.md\n└── src/\n    └── main.c";
  EXPECT_EQ(doubles.pasteboard->texts(), std::vector<std::string>{text});
  // The 3 stands for README.md, src and main.c; the root's own line is not an entry.
  EXPECT_EQ(outcome.feedback, ActionFeedback::success("feedback.treeCopied %lld", 3));
  EXPECT_EQ(outcome.result.succeeded, std::vector<FileURL>{folderURL(root)});
}

TEST_F(CopyTreeTest, OrderHiddenItemsLinksAndPrefixes) {
  const fs::path root = dir / "Root";
  // a2 must come before a10, which plain character order would reverse, and B.txt after both,
  // although a capital B sorts before a small a in ASCII.
  fs::create_directories(root / "a10/deep");
  fs::create_directories(root / "a2");
  fs::create_directories(root / ".git/objects");
  testing::writeFile(root / "a10/deep/x", "");
  testing::writeFile(root / "a10/y", "");
  testing::writeFile(root / "B.txt", "");
  testing::writeFile(root / ".env", "");
  testing::writeFile(root / "listed", "");
  // Names in this list are left out like dot files, so "listed" vanishes from the tree; a name
  // that matches nothing has no effect.
  testing::writeFile(root / ".hidden", "listed\nnot-there\n");
  fs::create_directory_symlink(root / "a10", root / "c-link");

  const std::string expected =
      "Root/\n"
      "├── a2/\n"
      "├── a10/\n"
      "│   ├── deep/\n"
      "│   │   └── x\n"
      "│   └── y\n"
      "├── B.txt\n"
      "└── c-link";
  const CopyTreeExecutor::Listing listing = CopyTreeExecutor::tree(folderURL(root));
  EXPECT_EQ(listing.text, expected);
  EXPECT_EQ(listing.entries, 7);
  EXPECT_FALSE(listing.truncated);
}

TEST_F(CopyTreeTest, StopsAfterTwoThousandEntries) {
  for (const int count : {2000, 2001}) {
    SCOPED_TRACE(count);
    // A new folder for each count keeps the 2001 run from finding the files of the 2000 run.
    testing::TempDir scratch;
    const fs::path root = scratch / "Many";
    fs::create_directories(root);
    for (int i = 0; i < count; ++i) testing::writeFile(root / ("f" + std::to_string(i)), "");
    testing::TestContext run;
    const ActionOutcome outcome = executor.execute(treeRequest(root), run.context(), {});
    const std::string text = run.pasteboard->texts().at(0);
    const bool truncated = count > 2000;
    EXPECT_EQ(text.ends_with("\n…"), truncated);
    EXPECT_EQ(text.ends_with("└── f" + std::to_string(count - 1)), !truncated);
    EXPECT_EQ(
        outcome.feedback,
        ActionFeedback::success("feedback.treeCopied %lld", 2000,
                                truncated ? std::optional<std::string>("tree.truncated %lld(2000)") : std::nullopt));
  }
}

TEST_F(CopyTreeTest, ListsTwelveLevelsBelowTheRoot) {
  fs::path folder = dir / "Deep";
  // Fourteen levels are two more than get listed: d12 still has its line, d13 below it does not,
  // and the depth limit leaves truncated false.
  for (int level = 1; level <= 14; ++level) folder /= "d" + std::to_string(level);
  fs::create_directories(folder);
  const CopyTreeExecutor::Listing listing = CopyTreeExecutor::tree(folderURL(dir / "Deep"));
  EXPECT_EQ(listing.entries, 12);
  EXPECT_TRUE(listing.text.ends_with("└── d12/")) << listing.text;
  EXPECT_FALSE(listing.truncated);
}

TEST_F(CopyTreeTest, FolderThatCannotBeListedFailsAndCopiesNothing) {
  testing::writeFile(dir / "file.txt", "");
  EXPECT_THROW(executor.execute(treeRequest(dir / "file.txt"), doubles.context(), {}), std::system_error);
  EXPECT_THROW(executor.execute(treeRequest(dir / "missing"), doubles.context(), {}), std::system_error);
  // Root can list a folder whatever its permission bits say, so the error would not occur.
  if (::geteuid() != 0) {
    fs::create_directories(dir / "Top/a/locked");
    fs::permissions(dir / "Top/a/locked", fs::perms::owner_write);
    try {
      executor.execute(treeRequest(dir / "Top"), doubles.context(), {});
      ADD_FAILURE() << "no error";
    } catch (const std::system_error& error) {
      // The message starts with the subfolder that failed, not with the requested Top.
      EXPECT_EQ(error.code(), std::errc::permission_denied);
      EXPECT_EQ(std::string(error.what()).rfind("locked: ", 0), 0u) << error.what();
    }
    fs::permissions(dir / "Top/a/locked", fs::perms::owner_all);
  }
  // Holds for the locked case too, where Top and a could be listed before the error.
  EXPECT_TRUE(doubles.pasteboard->texts().empty());
}

}  // namespace
}  // namespace palvex
