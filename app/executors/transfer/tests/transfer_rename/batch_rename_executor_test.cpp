// Batch rename with transactions built from the rename engine's preview, as
// the window builds them: the window's answer, applying it, the undo offer,
// an undo that finds the disk changed, and a transaction that fails.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <optional>

#include "palvex/core/l10n/L10n.hpp"
#include "palvex/core/rename/RenamePreview.hpp"
#include "palvex/executors/transfer/BatchRenameExecutor.hpp"
#include "palvex/pipeline/ExecutionError.hpp"
#include "palvex/support/Cancellation.hpp"
#include "palvex/testing/ExecutorDoubles.hpp"
#include "palvex/testing/TestEnvironment.hpp"

namespace fs = std::filesystem;

namespace palvex {
namespace {

using testing::namesIn;
using testing::readFile;
using testing::writeFile;

// Runs BatchRenameExecutor on three real files in a temporary directory, with test doubles
// standing in for the window and the undo offer. A test builds a RenameTransaction from a
// validated preview, plants it as the window's answer, calls execute and then compares names and
// contents on disk, the outcome and the log of panel calls. Undo goes through the closure the
// executor handed to the panels. The transaction has to be built while the disk still allows it,
// so tests that need a conflict change the disk afterwards.
FileURL url(const fs::path& path) { return FileURL::path(path.string()); }

class BatchRenameExecutorTest : public ::testing::Test {
 protected:
  // Makes localized texts come out as their key followed by the arguments, as in
  // "rename.failure.sourceMissing %@(2.txt)", which is the form the expected strings below are
  // written in.
  L10n::ScopedTestMode keys;
  testing::TempDir dir;
  std::vector<FileURL> files;
  testing::TestContext doubles;
  const BatchRenameExecutor executor{"rename.batch", RenameMode::replace};

  void SetUp() override {
    // The order is deliberately not alphabetical, so a result that came back sorted would differ
    // from `files`. Each file contains its original name, which lets a test tell after a rename
    // which file ended up where.
    for (const char* name : {"c.txt", "a.txt", "b.txt"}) {
      writeFile(dir / name, name);
      files.push_back(url(dir / name));
    }
  }

  // What the window hands back: the transaction of a validated preview.
  RenameTransaction transaction(const std::vector<std::string>& names) const {
    // Names pair with `files` by position: {"3.txt", "1.txt", "2.txt"} means c.txt to 3.txt, a.txt
    // to 1.txt and b.txt to 2.txt. The callback tells the engine which paths are taken; lstat does
    // not follow links, so a dangling symlink counts as taken too.
    const RenamePreview preview = RenamePreviewEngine::validate(files, names, [](const FileURL& at) {
      struct stat info;
      return ::lstat(at.path().c_str(), &info) == 0;
    });
    EXPECT_TRUE(preview.canExecute());
    return RenameTransaction(preview);
  }

  ActionRequest request(std::vector<FileURL> inputs) const {
    ActionRequest request;
    request.id = UUID::random();
    request.context = PalvexContext::files(std::move(inputs), FileKind::generic, SelectionMode::multiple);
    return request;
  }
};

TEST_F(BatchRenameExecutorTest, AppliesTheWindowsTransactionAndOffersItsUndo) {
  doubles.panels->batchRenameAnswer = transaction({"3.txt", "1.txt", "2.txt"});
  const ActionRequest req = request(files);
  const ActionOutcome outcome = executor.execute(req, doubles.context(), {});

  EXPECT_EQ(namesIn(dir.path()), (std::set<std::string>{"1.txt", "2.txt", "3.txt"}));
  // The name set alone would also match a mixed-up pairing; the content shows that 1.txt is the
  // former a.txt.
  EXPECT_EQ(readFile(dir / "1.txt"), "a.txt");
  EXPECT_EQ(outcome.result.requestID, req.id);
  EXPECT_EQ(outcome.result.succeeded, files);  // request order, not sorted
  EXPECT_EQ(outcome.result.outputURLs,
            (std::vector<FileURL>{url(dir / "3.txt"), url(dir / "1.txt"), url(dir / "2.txt")}));
  EXPECT_TRUE(outcome.result.failures.empty());
  EXPECT_FALSE(outcome.feedback.has_value());
  EXPECT_EQ(doubles.panels->asked(),
            (std::vector<std::string>{"runBatchRename replace 3", "offerUndo feedback.renamed.batch 3"}));

  doubles.panels->undoOffers().front().undo();
  EXPECT_EQ(namesIn(dir.path()), (std::set<std::string>{"a.txt", "b.txt", "c.txt"}));
  EXPECT_EQ(readFile(dir / "a.txt"), "a.txt");
  EXPECT_EQ(readFile(dir / "c.txt"), "c.txt");
}

TEST_F(BatchRenameExecutorTest, AnUndoThatFindsTheDiskChangedFailsAndMovesNothing) {
  const struct {
    const char* what;
    std::function<void()> meanwhile;
    std::string message;
    // The names expected after the failed undo. The new names that still exist must remain, which
    // shows that not even the renames that could be reversed were reversed.
    std::set<std::string> names;
  } cases[] = {
      {"a renamed file deleted",
       [&] { fs::remove(dir / "2.txt"); },
       "rename.failure.sourceMissing %@(2.txt)",
       {"1.txt", "3.txt"}},
      {"an old name taken",
       [&] { writeFile(dir / "a.txt", "another a"); },
       "rename.failure.destinationExists %@(a.txt)",
       {"1.txt", "2.txt", "3.txt", "a.txt"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Clears what the previous case left, then recreates the originals, because validation and the
    // rename both need the starting state.
    for (const auto& name : namesIn(dir.path())) fs::remove(dir / name);
    for (const auto& file : files) writeFile(file.path(), file.lastPathComponent());
    // A new context per case keeps front() below from picking up the offer of the previous case.
    testing::TestContext fresh;
    fresh.panels->batchRenameAnswer = transaction({"3.txt", "1.txt", "2.txt"});
    executor.execute(request(files), fresh.context(), {});
    c.meanwhile();
    try {
      fresh.panels->undoOffers().front().undo();
      ADD_FAILURE() << "the undo must not report success";
    } catch (const std::runtime_error& error) {
      EXPECT_EQ(error.what(), c.message);
    }
    EXPECT_EQ(namesIn(dir.path()), c.names);
  }
}

TEST_F(BatchRenameExecutorTest, AFailedTransactionPutsBackWhatItDidAndOffersNoUndo) {
  // Must come before the outsider is written: with 2.txt already present, the preview would be
  // validated against a taken name.
  doubles.panels->batchRenameAnswer = transaction({"3.txt", "1.txt", "2.txt"});
  // Between the window and the run, an outside file takes one of the new names.
  writeFile(dir / "2.txt", "outsider");
  try {
    executor.execute(request(files), doubles.context(), {});
    ADD_FAILURE() << "the transaction cannot run";
  } catch (const ExecutionError& error) {
    EXPECT_EQ(error, ExecutionError::renameFailed("rename.failure.destinationExists %@(2.txt)"));
  }
  // c.txt and a.txt had free targets, yet they too must carry their old names afterwards.
  EXPECT_EQ(namesIn(dir.path()), (std::set<std::string>{"2.txt", "a.txt", "b.txt", "c.txt"}));
  EXPECT_EQ(readFile(dir / "2.txt"), "outsider");
  EXPECT_TRUE(doubles.panels->undoOffers().empty());
}

TEST_F(BatchRenameExecutorTest, WithoutATransactionNothingIsTouched) {
  const BatchRenameExecutor smart("rename.smart", RenameMode::smart);
  try {
    // No batchRenameAnswer was set, so the window double returns no transaction, and the executor
    // reports that as cancelled.
    smart.execute(request({files[1]}), doubles.context(), {});
    ADD_FAILURE() << "a closed window cancels";
  } catch (const ExecutionError& error) {
    EXPECT_EQ(error, ExecutionError::cancelled());
  }
  std::stop_source stop;
  stop.request_stop();
  // A stop requested beforehand surfaces as CancellationError, not as the ExecutionError of a
  // closed window, so callers can tell the two apart.
  EXPECT_THROW(smart.execute(request({files[1]}), doubles.context(), stop.get_token()), CancellationError);
  try {
    smart.execute(request({}), doubles.context(), {});
    ADD_FAILURE() << "no input";
  } catch (const ExecutionError& error) {
    EXPECT_EQ(error, ExecutionError::noInput());
  }
  // The window opened twice, in smart mode with the one file; never without input.
  EXPECT_EQ(doubles.panels->asked(), (std::vector<std::string>{"runBatchRename smart 1", "runBatchRename smart 1"}));
  EXPECT_EQ(namesIn(dir.path()), (std::set<std::string>{"a.txt", "b.txt", "c.txt"}));
  EXPECT_EQ(smart.maxConcurrency(), 1);
}

TEST(BatchRenameExecutor, DescribesEachFailure) {
  L10n::ScopedTestMode keys;
  using Failure = RenameTransaction::Failure;
  // Only the last path component appears in the text, so /d/a.txt gives a.txt; a duplicate is
  // given as a bare name, and a system failure adds its reason as a second argument.
  const struct {
    Failure failure;
    std::string text;
  } cases[] = {
      {Failure::sourceMissing(FileURL::path("/d/a.txt")), "rename.failure.sourceMissing %@(a.txt)"},
      {Failure::destinationExists(FileURL::path("/d/b.txt")), "rename.failure.destinationExists %@(b.txt)"},
      {Failure::duplicate("C.txt"), "rename.failure.duplicate %@(C.txt)"},
      {Failure::system(FileURL::path("/d/e.txt"), "Permission denied"),
       "rename.failure.system %@ %@(e.txt, Permission denied)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(BatchRenameExecutor::describe(c.failure), c.text);
  }
}

}  // namespace
}  // namespace palvex
