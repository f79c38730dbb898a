// Symbolic links beside an item: the name and its number when taken, where
// the link points, that nothing is replaced, and a name too long to create.

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "palvex/core/l10n/L10n.hpp"
#include "palvex/executors/transfer/SymlinkExecutor.hpp"
#include "palvex/pipeline/ExecutionError.hpp"
#include "palvex/testing/ExecutorDoubles.hpp"
#include "palvex/testing/TestEnvironment.hpp"

namespace fs = std::filesystem;

namespace palvex {
namespace {

using testing::writeFile;

FileURL url(const fs::path& path, bool isDirectory = false) { return FileURL::path(path.string(), isDirectory); }

ActionRequest request(std::vector<FileURL> items) {
  ActionRequest request;
  request.id = UUID::random();
  request.context = PalvexContext::files(std::move(items), FileKind::generic, SelectionMode::multiple);
  return request;
}

TEST(SymlinkExecutor, NamesTheLinkAfterTheItemWithTheNumberAtTheVeryEnd) {
  const struct {
    const char* what;
    std::string item;
    std::vector<std::string> taken;  // "~" marks a dangling link
    std::string link;
  } cases[] = {
      {"a folder", "Projects", {}, "Projects symlink.suffix"},
      {"a file keeps its extension inside the name", "a.txt", {}, "a.txt symlink.suffix"},
      {"the name taken", "a.txt", {"a.txt symlink.suffix"}, "a.txt symlink.suffix 2"},
      {"taken twice, once by a dangling link",
       "Projects",
       {"Projects symlink.suffix", "~Projects symlink.suffix 2"},
       "Projects symlink.suffix 3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    L10n::ScopedTestMode keys;
    testing::TempDir dir;
    if (c.item == "Projects") {
      fs::create_directories(dir / c.item);
    } else {
      writeFile(dir / c.item, "item");
    }
    for (const auto& name : c.taken) {
      if (name.starts_with("~")) {
        fs::create_symlink(dir / "nowhere", dir / name.substr(1));
      } else {
        writeFile(dir / name, "taken");
      }
    }
    testing::TestContext doubles;
    const FileURL item = url(dir / c.item, c.item == "Projects");
    const ActionRequest req = request({item, url(dir / "other.txt")});
    const ActionOutcome outcome = SymlinkExecutor().execute(req, doubles.context(), {});

    const fs::path link = dir / c.link;
    EXPECT_EQ(fs::read_symlink(link), dir / c.item);
    EXPECT_EQ(outcome.result.requestID, req.id);
    EXPECT_EQ(outcome.result.succeeded, std::vector<FileURL>{item});
    EXPECT_EQ(outcome.result.outputURLs, std::vector<FileURL>{url(link)});
    EXPECT_EQ(outcome.feedback, ActionFeedback::success("feedback.symlinkCreated", 1));
    EXPECT_EQ(doubles.workspace->calls(), std::vector<std::string>{"reveal " + link.string()});
    // One link, for the first item; the taken names still hold what they held.
    std::size_t links = 0;
    for (const auto& entry : fs::directory_iterator(dir.path())) links += entry.is_symlink() ? 1 : 0;
    EXPECT_EQ(links, 1 + (c.taken.size() == 2 ? 1u : 0u));
    for (const auto& name : c.taken) {
      if (!name.starts_with("~")) {
        EXPECT_EQ(testing::readFile(dir / name), "taken");
      }
    }
  }
}

TEST(SymlinkExecutor, ALinkThatCannotBeCreatedFailsTheRequest) {
  L10n::ScopedTestMode keys;
  testing::TempDir dir;
  // 250 bytes of name leave no room for the suffix within the 255 a name may have.
  const std::string name(250, 'n');
  writeFile(dir / name, "item");
  testing::TestContext doubles;
  try {
    SymlinkExecutor().execute(request({url(dir / name)}), doubles.context(), {});
    ADD_FAILURE() << "the link cannot exist";
  } catch (const ExecutionError& error) {
    EXPECT_EQ(error, ExecutionError::createFailed(url(dir / (name + " symlink.suffix")),
                                                  std::error_code(ENAMETOOLONG, std::generic_category()).message()));
  }
  EXPECT_TRUE(doubles.workspace->calls().empty());
}

TEST(SymlinkExecutor, NoInput) {
  testing::TestContext doubles;
  try {
    SymlinkExecutor().execute(request({}), doubles.context(), {});
    ADD_FAILURE() << "no input";
  } catch (const ExecutionError& error) {
    EXPECT_EQ(error, ExecutionError::noInput());
  }
}

}  // namespace
}  // namespace palvex
