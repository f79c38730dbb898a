// Move to the Trash with the real Trash of a temporary HOME (and of a second
// drive the test mounts): the confirmation, items the Trash refuses, and
// putting the items back, including an item whose old name was taken
// meanwhile.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <optional>

#include "palvex/core/l10n/L10n.hpp"
#include "palvex/executors/transfer/TrashExecutor.hpp"
#include "palvex/pipeline/ExecutionError.hpp"
#include "palvex/testing/ExecutorDoubles.hpp"
#include "palvex/testing/ScratchDrive.hpp"
#include "palvex/testing/TestEnvironment.hpp"

namespace fs = std::filesystem;

namespace palvex {
namespace {

using testing::namesIn;
using testing::readFile;
using testing::writeFile;

// Runs TrashExecutor against a real Trash directory below a temporary home and, where one can be
// mounted, on a scratch drive. The fixture lays out a file and a folder with content; a test sends
// them through execute and checks the source folder, the Trash's files and info directories, the
// outcome and the undo offers recorded by the panel double. Calling an offer's closure performs
// the undo on the same disk. Complete success is announced by the undo offer, while partial or
// failed runs, and runs that cannot be undone, are announced by the outcome's feedback.
FileURL url(const fs::path& path, bool isDirectory = false) { return FileURL::path(path.string(), isDirectory); }

class TrashExecutorTest : public ::testing::Test {
 protected:
  L10n::ScopedTestMode keys;
  // Has to stay above the paths below: members are initialized in declaration order, and those
  // paths are computed from it.
  testing::ScopedHome home;
  fs::path desk = home.home() / "Desk";
  fs::path trashFiles = home.dataHome() / "Trash/files";
  fs::path trashInfo = home.dataHome() / "Trash/info";
  testing::TestContext doubles;

  // Also called directly by a test that resets the disk between its cases, so it must work again
  // once `desk` has been removed.
  void SetUp() override {
    fs::create_directories(desk / "Folder");
    writeFile(desk / "a.txt", "a");
    writeFile(desk / "Folder/inner.txt", "inner");
  }

  // Names are taken relative to `desk`. Tests with items elsewhere call it with no names for the
  // random id and then replace the context.
  ActionRequest request(const std::vector<std::string>& names) const {
    std::vector<FileURL> files;
    for (const auto& name : names) files.push_back(url(desk / name));
    ActionRequest request;
    request.id = UUID::random();
    request.context = PalvexContext::files(files, FileKind::generic, SelectionMode::multiple);
    return request;
  }
};

TEST_F(TrashExecutorTest, DecliningTheConfirmationTouchesNothing) {
  doubles.panels->confirmAnswer = false;
  try {
    TrashExecutor().execute(request({"a.txt", "Folder"}), doubles.context(), {});
    ADD_FAILURE() << "declining must cancel";
  } catch (const ExecutionError& error) {
    EXPECT_EQ(error, ExecutionError::cancelled());
  }
  // The count is 2 for a.txt and Folder; the file inside Folder is not counted separately.
  EXPECT_EQ(
      doubles.panels->asked(),
      std::vector<std::string>{"confirm trash.confirm.title %lld(2) | trash.confirm.message | trash.confirm.button !"});
  EXPECT_EQ(namesIn(desk), (std::set<std::string>{"Folder", "a.txt"}));
  // Not even the Trash directory may be created before the user agrees.
  EXPECT_FALSE(fs::exists(trashFiles));
}

// Items go to the Trash of their own drive: the home Trash, or the one at the
// top of a second drive, and the undo brings them back from there.
TEST_F(TrashExecutorTest, TrashesIntoTheTrashOfTheItemsDriveAndPutsBackOnUndo) {
  testing::ScratchDrive drive;
  struct Case {
    const char* what;
    fs::path folder;
    fs::path trash;
  };
  // The home case is always present and the second is added only when the drive could be mounted,
  // so the test still checks something without one. On the second drive the Trash is a top-level
  // directory whose name ends in the user's id.
  std::vector<Case> cases = {{"home drive", desk, home.dataHome() / "Trash"}};
  if (drive.mounted())
    cases.push_back({"second drive", drive / "Desk", drive / (".Trash-" + std::to_string(::geteuid()))});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // On the home drive this repeats what SetUp made; on the second drive it creates the items.
    fs::create_directories(c.folder / "Folder");
    writeFile(c.folder / "a.txt", "a");
    writeFile(c.folder / "Folder/inner.txt", "inner");
    testing::TestContext context;
    ActionRequest req = request({});
    req.context = PalvexContext::files({url(c.folder / "a.txt"), url(c.folder / "Folder")}, FileKind::generic,
                                       SelectionMode::multiple);
    const ActionOutcome outcome = TrashExecutor().execute(req, context.context(), {});
    EXPECT_EQ(outcome.result.requestID, req.id);
    EXPECT_EQ(outcome.result.succeeded, req.inputURLs());
    EXPECT_TRUE(outcome.result.failures.empty());
    EXPECT_TRUE(outcome.result.outputURLs.empty());
    // No feedback here, because the undo offer checked below already carries the message and the
    // count.
    EXPECT_FALSE(outcome.feedback.has_value());
    EXPECT_EQ(namesIn(c.folder), std::set<std::string>{});
    EXPECT_EQ(namesIn(c.trash / "files"), (std::set<std::string>{"Folder", "a.txt"}));
    // One record per trashed item: Folder gets a single .trashinfo, and inner.txt gets none of its
    // own.
    EXPECT_EQ(namesIn(c.trash / "info"), (std::set<std::string>{"Folder.trashinfo", "a.txt.trashinfo"}));

    const auto offers = context.panels->undoOffers();
    // Fatal on purpose, since indexing an empty list below would be undefined behaviour.
    ASSERT_EQ(offers.size(), 1u);
    EXPECT_EQ(offers[0].feedbackKey, "feedback.trashed");
    EXPECT_EQ(offers[0].count, 2);
    offers[0].undo();
    EXPECT_EQ(readFile(c.folder / "a.txt"), "a");
    EXPECT_EQ(readFile(c.folder / "Folder/inner.txt"), "inner");
    // Undo has to remove the records along with the files, or the Trash would keep listing items
    // that are no longer in it.
    EXPECT_EQ(namesIn(c.trash / "files"), std::set<std::string>{});
    EXPECT_EQ(namesIn(c.trash / "info"), std::set<std::string>{});
  }
  // Placed after the loop so the home case has run by the time the test is marked as skipped.
  if (!drive.mounted()) GTEST_SKIP() << "tried on the home drive only: " << drive.reason();
}

TEST_F(TrashExecutorTest, AnUndoNeverReplacesWhatTookAnItemsPlace) {
  TrashExecutor().execute(request({"a.txt", "Folder"}), doubles.context(), {});
  // Takes the old place between trashing and undo, so putting a.txt back would overwrite newer
  // content.
  writeFile(desk / "a.txt", "a newer a");
  const auto offers = doubles.panels->undoOffers();
  ASSERT_EQ(offers.size(), 1u);
  try {
    offers[0].undo();
    ADD_FAILURE() << "an item left in the Trash must make the undo fail";
  } catch (const std::runtime_error& error) {
    // Only a.txt is named, because Folder could be put back; one blocked item does not hold up the
    // other.
    EXPECT_STREQ(error.what(), "trash.undo.notPutBack %@(a.txt)");
  }
  EXPECT_EQ(readFile(desk / "a.txt"), "a newer a");
  EXPECT_EQ(readFile(desk / "Folder/inner.txt"), "inner");
  EXPECT_EQ(namesIn(trashFiles), std::set<std::string>{"a.txt"});
}

TEST_F(TrashExecutorTest, ItemsTheTrashRefusesFailAloneWithoutAnUndo) {
  // Taken from the system's own text for ENOENT, so the expectation does not depend on the
  // platform's wording.
  const std::string missing = std::error_code(ENOENT, std::generic_category()).message();
  const struct {
    const char* what;
    std::vector<std::string> names;
    std::vector<std::string> succeeded;
    ActionFeedback feedback;
  } cases[] = {
      {"one missing item of three",
       {"a.txt", "gone.txt", "Folder"},
       {"a.txt", "Folder"},
       ActionFeedback::partial("feedback.trashed", 2, 1)},
      {"every item missing", {"gone.txt", "lost.txt"}, {}, ActionFeedback::error(missing)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Both the Trash and the source folder are rebuilt, so the second case does not see what the
    // first one trashed.
    fs::remove_all(home.dataHome() / "Trash");
    fs::remove_all(desk);
    SetUp();
    testing::TestContext fresh;
    const ActionOutcome outcome = TrashExecutor().execute(request(c.names), fresh.context(), {});
    std::vector<FileURL> succeeded;
    for (const auto& name : c.succeeded) succeeded.push_back(url(desk / name));
    EXPECT_EQ(outcome.result.succeeded, succeeded);
    ASSERT_FALSE(outcome.result.failures.empty());
    EXPECT_EQ(outcome.result.failures.front().reason, missing);
    EXPECT_EQ(outcome.feedback, c.feedback);
    // Holds for the partial case as well: two items did reach the Trash, but with a failure among
    // the three no undo is offered.
    EXPECT_TRUE(fresh.panels->undoOffers().empty());
  }
}

// On a full drive, whose Trash cannot take a record, each item fails by its
// name and the drive's, and says that it stayed where it was.
TEST_F(TrashExecutorTest, OnAFullDriveEachItemSaysItStayedAndNamesTheDrive) {
  testing::ScratchDrive drive("1m");
  if (!drive.mounted()) GTEST_SKIP() << drive.reason();
  fs::create_directories(drive / "Desk" / "Folder");
  writeFile(drive / "Desk" / "a.txt", "a");
  writeFile(drive / "Desk" / "Folder" / "inner.txt", "inner");
  // Filling comes last, because the items themselves could not be written once the space is gone.
  drive.fill("ballast");
  ActionRequest req = request({});
  req.context = PalvexContext::files({url(drive / "Desk" / "a.txt"), url(drive / "Desk" / "Folder")},
                                     FileKind::generic, SelectionMode::multiple);
  const ActionOutcome outcome = TrashExecutor().execute(req, doubles.context(), {});

  const std::string name = drive.path().filename().string();
  const std::vector<ActionFailure> expected = {
      {url(drive / "Desk" / "a.txt"), "trash.error.driveFull %@ %@(a.txt, " + name + ")"},
      {url(drive / "Desk" / "Folder"), "trash.error.driveFull %@ %@(Folder, " + name + ")"},
  };
  // Stops the test on a size mismatch, which keeps the indexing in the loop within bounds.
  ASSERT_EQ(outcome.result.failures.size(), expected.size());
  for (std::size_t index = 0; index < expected.size(); ++index) {
    EXPECT_EQ(outcome.result.failures[index].url, expected[index].url);
    EXPECT_EQ(outcome.result.failures[index].reason, expected[index].reason);
  }
  EXPECT_TRUE(outcome.result.succeeded.empty());
  // The two reasons differ by item name, so this pins the feedback to the first failure in request
  // order.
  EXPECT_EQ(outcome.feedback, ActionFeedback::error(expected.front().reason));
  EXPECT_EQ(readFile(drive / "Desk" / "a.txt"), "a");
  EXPECT_EQ(readFile(drive / "Desk" / "Folder" / "inner.txt"), "inner");
  EXPECT_TRUE(doubles.panels->undoOffers().empty());
}

TEST_F(TrashExecutorTest, ATrashThatDoesNotSayWhereItemsWentOffersNoUndo) {
  ExecutionContext context = doubles.context();
  std::vector<std::string> trashed;
  // Replaces the real Trash with one that accepts an item but returns no location. Nothing is
  // moved on disk; the names are collected to show that both items were handed over in request
  // order.
  context.trash = [&](const FileURL& item, const FileURL& recordedAs) -> std::optional<FileURL> {
    EXPECT_EQ(item, recordedAs);
    trashed.push_back(item.lastPathComponent());
    return std::nullopt;
  };
  const ActionOutcome outcome = TrashExecutor().execute(request({"a.txt", "Folder"}), context, {});
  EXPECT_EQ(trashed, (std::vector<std::string>{"a.txt", "Folder"}));
  // Without a location there is nothing to put back, so success is reported as feedback with the
  // count instead of through an undo offer.
  EXPECT_EQ(outcome.feedback, ActionFeedback::success("feedback.trashed", 2));
  EXPECT_TRUE(doubles.panels->undoOffers().empty());
}

TEST(TrashExecutor, NoInputAndOneRequestAtATime) {
  testing::TestContext doubles;
  ActionRequest request;
  request.context = PalvexContext::files({}, FileKind::generic, SelectionMode::multiple);
  try {
    TrashExecutor().execute(request, doubles.context(), {});
    ADD_FAILURE() << "no input";
  } catch (const ExecutionError& error) {
    EXPECT_EQ(error, ExecutionError::noInput());
  }
  // An empty request is turned down before the confirmation, so the user is not asked about zero
  // items.
  EXPECT_TRUE(doubles.panels->asked().empty());
  EXPECT_EQ(TrashExecutor().maxConcurrency(), 1);
}

}  // namespace
}  // namespace palvex
