// Symbolic links beside an item: the name and its number when taken, where
// the link points, that nothing is replaced, and a name too long to create.

#include <gtest/gtest.h>

#include <algorithm>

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

// The folder flag comes from the caller and not from the disk, so a URL can be made for an item
// that is gone or a link that was never created.
FileURL url(const fs::path& path, bool isDirectory = false) { return FileURL::path(path.string(), isDirectory); }

// Sets no parameter: the link goes beside the item, so there is no destination to name.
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
    // The expected name. In test mode the localized suffix is its key, so the link to a.txt is
    // "a.txt symlink.suffix", and a number follows the suffix when that name is taken.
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
        // "nowhere" does not exist. A check that follows links would take this name for free, so
        // the executor has to notice the link itself and go on to 3.
        fs::create_symlink(dir / "nowhere", dir / name.substr(1));
      } else {
        writeFile(dir / name, "taken");
      }
    }
    testing::TestContext doubles;
    const FileURL item = url(dir / c.item, c.item == "Projects");
    const ActionRequest req = request({item});
    const ActionOutcome outcome = SymlinkExecutor().execute(req, doubles.context(), {});

    const fs::path link = dir / c.link;
    // The link holds the item's path as built from the folder, not just the bare name beside it.
    EXPECT_EQ(fs::read_symlink(link), dir / c.item);
    EXPECT_EQ(outcome.result.requestID, req.id);
    EXPECT_EQ(outcome.result.succeeded, std::vector<FileURL>{item});
    EXPECT_EQ(outcome.result.outputURLs, std::vector<FileURL>{url(link)});
    EXPECT_EQ(outcome.feedback, ActionFeedback::success("feedback.symlinkCreated", 1));
    // The new link is revealed once, and nothing else is asked of the workspace.
    EXPECT_EQ(doubles.workspace->calls(), std::vector<std::string>{"reveal " + link.string()});
    // One link; the taken names still hold what they held.
    std::size_t links = 0;
    for (const auto& entry : fs::directory_iterator(dir.path())) links += entry.is_symlink() ? 1 : 0;
    // The case with two taken names brings a dangling link of its own, so it ends with 2 links;
    // the others end with 1.
    EXPECT_EQ(links, 1 + (c.taken.size() == 2 ? 1u : 0u));
    for (const auto& name : c.taken) {
      if (!name.starts_with("~")) {
        // A taken name must keep its file: replacing it would lose the "taken" contents.
        EXPECT_EQ(testing::readFile(dir / name), "taken");
      }
    }
  }
}

TEST(SymlinkExecutor, EachItemGetsItsLinkAndOneThatCannotFailsAlone) {
  L10n::ScopedTestMode keys;
  // At 250 bytes the item itself can still be created, but with the suffix its link's name would
  // be over the limit.
  const std::string longName(250, 'n');  // no room left for the suffix: the name gives way
  // The link's name: the item's, shortened to leave room for the suffix
  // within the 255 bytes a name may have.
  const auto linkName = [](const std::string& name) {
    const std::string suffix = " symlink.suffix";
    // The suffix has 15 bytes, which leaves 240 for the item's name: the 250 bytes are cut to 240
    // and the link gets exactly 255. The 5 bytes of a.txt stay whole.
    return name.substr(0, std::min(name.size(), 255 - suffix.size())) + suffix;
  };
  // The expected reason is the text of a createFailed error that names the link, with the system's
  // words for the errno.
  const auto failure = [](const fs::path& link, int error) {
    return std::string(
        ExecutionError::createFailed(url(link), std::error_code(error, std::generic_category()).message()).what());
  };
  struct Case {
    const char* label;
    std::vector<std::string> items;  // "~" marks an item that is gone
    // The items that get a link, in the order of the request, since the results are compared as
    // lists.
    std::vector<std::string> linked;
    std::vector<std::pair<std::string, int>> failed;  // item, errno
  };
  const Case cases[] = {
      {"three items", {"a.txt", "b.txt", "Projects"}, {"a.txt", "b.txt", "Projects"}, {}},
      {"one too long", {"a.txt", longName}, {"a.txt", longName}, {}},
      {"one gone", {"~gone.txt", "b.txt"}, {"b.txt"}, {{"gone.txt", ENOENT}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    testing::TempDir dir;
    std::vector<FileURL> items;
    for (const auto& name : c.items) {
      // An item marked "~" is not written but still requested, under its name without the mark.
      if (!name.starts_with("~")) writeFile(dir / name, "item");
      items.push_back(url(dir / (name.starts_with("~") ? name.substr(1) : name)));
    }
    testing::TestContext doubles;
    const ActionOutcome outcome = SymlinkExecutor().execute(request(items), doubles.context(), {});
    std::vector<FileURL> succeeded;
    std::vector<FileURL> outputs;
    for (const auto& name : c.linked) {
      succeeded.push_back(url(dir / name));
      outputs.push_back(url(dir / linkName(name)));
      EXPECT_EQ(fs::read_symlink(dir / linkName(name)), dir / name);
    }
    std::vector<ActionFailure> failures;
    for (const auto& [name, error] : c.failed) {
      // The failure carries the URL of the item, while its reason is about the link that could not
      // be made.
      failures.push_back({url(dir / name), failure(dir / (name + " symlink.suffix"), error)});
    }
    EXPECT_EQ(outcome.result.succeeded, succeeded);
    EXPECT_EQ(outcome.result.outputURLs, outputs);
    EXPECT_EQ(outcome.result.failures, failures);
    const auto count = static_cast<std::int64_t>(c.linked.size());
    // In "one gone" b.txt is linked and gone.txt fails, which gives partial(1, 1). The missing
    // item comes first, so this also shows that a failure does not end the loop over the items.
    EXPECT_EQ(outcome.feedback, failures.empty() ? ActionFeedback::success("feedback.symlinkCreated", count)
                                                 : ActionFeedback::partial("feedback.symlinkCreated", count,
                                                                           std::int64_t(failures.size())));
  }
}

// With a single item that fails there is no success to report, so the request throws instead of
// returning an outcome with a failure, as it does when another item succeeded.
TEST(SymlinkExecutor, ALinkThatCannotBeCreatedFailsTheRequest) {
  L10n::ScopedTestMode keys;
  testing::TempDir dir;
  // The item is gone: a link would lead nowhere.
  const std::string name = "gone.txt";
  testing::TestContext doubles;
  try {
    SymlinkExecutor().execute(request({url(dir / name)}), doubles.context(), {});
    ADD_FAILURE() << "the link cannot exist";
  } catch (const ExecutionError& error) {
    // The error names the link that was to be created, not the missing item.
    EXPECT_EQ(error, ExecutionError::createFailed(url(dir / (name + " symlink.suffix")),
                                                  std::error_code(ENOENT, std::generic_category()).message()));
  }
  // Without a link there is nothing to reveal.
  EXPECT_TRUE(doubles.workspace->calls().empty());
}

// An empty selection is an error and not a success with a count of 0.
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
