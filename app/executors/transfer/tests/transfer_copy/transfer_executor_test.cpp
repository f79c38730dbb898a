// Copy to and move to on real files: where the destination comes from,
// conflicts (keep both, replace, skip, cancel), notices, and the undo of a
// move, including an undo that cannot put everything back.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <optional>

#include "palvex/core/l10n/L10n.hpp"
#include "palvex/executors/transfer/TransferExecutor.hpp"
#include "palvex/pipeline/ExecutionError.hpp"
#include "palvex/support/ByteCountFormat.hpp"
#include "palvex/support/Cancellation.hpp"
#include "palvex/support/FileSystem.hpp"
#include "palvex/testing/ExecutorDoubles.hpp"
#include "palvex/testing/ScratchDrive.hpp"
#include "palvex/testing/TestEnvironment.hpp"

namespace fs = std::filesystem;

namespace palvex {
namespace {

using Kind = FileOperations::Kind;
using testing::namesIn;
using testing::readFile;
using testing::writeFile;

using testing::errorOf;

// The caller states whether the path is a folder, so a URL can also be made for an item that does
// not exist, as the tests with gone.txt do.
FileURL url(const fs::path& path, bool isDirectory = false) { return FileURL::path(path.string(), isDirectory); }

// The files of a folder with their contents.
std::map<std::string, std::string> contentsOf(const fs::path& folder) {
  // Comparing the whole map catches a stray or missing name as well as wrong contents, which a
  // check of single files would let through.
  std::map<std::string, std::string> contents;
  for (const auto& name : namesIn(folder)) contents[name] = readFile(folder / name);
  return contents;
}

// Each test starts with a scratch home whose Source folder holds a.txt and b.txt and whose Target
// folder is empty. The contents start with "new" so that a file already at the destination,
// written as "old a", can be told apart after a conflict.
class TransferExecutorTest : public ::testing::Test {
 protected:
  // In test mode a localized text is its key followed by its arguments in parentheses, for example
  // "transfer.undo.notMovedBack %@(a.txt)", so the expectations below do not depend on a language.
  L10n::ScopedTestMode keys;
  // Must stay declared before source and target, whose initializers call home.home(); members are
  // initialized in the order of their declaration.
  testing::ScopedHome home;
  fs::path source = home.home() / "Source";
  fs::path target = home.home() / "Target";
  testing::TestContext doubles;

  // Some tests call this again inside a loop, after removing both folders, to give each case the
  // same start.
  void SetUp() override {
    fs::create_directories(source);
    fs::create_directories(target);
    writeFile(source / "a.txt", "new a");
    writeFile(source / "b.txt", "new b");
  }

  // The executor takes the inputs, the id and the parameter from the request. Passing nullopt as
  // the parameter leads it to the folder chooser.
  ActionRequest request(std::vector<FileURL> files, std::optional<InvocationParameter> parameter) const {
    ActionRequest request;
    request.id = UUID::random();
    request.context = PalvexContext::files(std::move(files), FileKind::generic, SelectionMode::multiple);
    request.parameter = std::move(parameter);
    return request;
  }
  // Both files, to the target folder as a favourite location.
  ActionRequest toTarget(std::vector<std::string> names = {"a.txt", "b.txt"}) {
    // The new location is registered in the fixture's own doubles, so the request has to run with
    // doubles.context(); a fresh TestContext would not know the id.
    const UUID location = UUID::random();
    doubles.locations[location] = url(target, true);
    std::vector<FileURL> files;
    for (const auto& name : names) files.push_back(url(source / name));
    return request(files, InvocationParameter::location(location));
  }
};

TEST_F(TransferExecutorTest, TakesTheDestinationFromTheChooserOrAFavouriteLocation) {
  const UUID known = UUID::random();
  // Never added to the locations, so resolving it gives nothing and the executor must report the
  // location as unavailable.
  const UUID unknown = UUID::random();
  doubles.locations[known] = url(target, true);
  writeFile(home.home() / "file.txt", "not a folder");
  const struct {
    const char* what;
    Kind kind;
    std::optional<InvocationParameter> parameter;
    // What the chooser answers, with nullopt for a dismissed one. Cases that must not ask still
    // get a usable folder here, so falling back to the chooser would make the transfer succeed and
    // the case fail.
    std::optional<FileURL> chosen;
    // Empty when the transfer is expected to succeed.
    std::optional<ExecutionError> error;
    // The panel calls in their order. A move that succeeds adds "offerUndo feedback.moved 1",
    // where 1 is the number of items moved; a copy adds nothing, as its notice is returned in the
    // outcome.
    std::vector<std::string> asked;
  } cases[] = {
      {"copy without a parameter asks",
       Kind::copy,
       std::nullopt,
       url(target, true),
       {},
       {"chooseDirectory panel.copyTo.title"}},
      {"move with \"other\" asks",
       Kind::move,
       InvocationParameter::option("other"),
       url(target, true),
       {},
       {"chooseDirectory panel.moveTo.title", "offerUndo feedback.moved 1"}},
      {"the chooser dismissed",
       Kind::copy,
       std::nullopt,
       std::nullopt,
       ExecutionError::cancelled(),
       {"chooseDirectory panel.copyTo.title"}},
      {"a favourite location", Kind::copy, InvocationParameter::location(known), std::nullopt, {}, {}},
      {"a favourite location that is gone",
       Kind::copy,
       InvocationParameter::location(unknown),
       url(target, true),
       ExecutionError::locationUnavailable(),
       {}},
      {"another option word",
       Kind::copy,
       InvocationParameter::option("png"),
       url(target, true),
       ExecutionError::locationUnavailable(),
       {}},
      {"an application",
       Kind::move,
       InvocationParameter::application("org.example.Editor"),
       url(target, true),
       ExecutionError::locationUnavailable(),
       {}},
      {"a file as the destination",
       Kind::copy,
       std::nullopt,
       url(home.home() / "file.txt"),
       ExecutionError::notADirectory(url(home.home() / "file.txt")),
       {"chooseDirectory panel.copyTo.title"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(target);
    fs::create_directories(target);
    // Written anew for each case, since a move that succeeded has taken the file out of Source.
    writeFile(source / "a.txt", "new a");
    testing::TestContext fresh;
    // The fresh context records only this case's panel calls, but it still needs the known
    // location to resolve.
    fresh.locations = doubles.locations;
    fresh.panels->directoryAnswer = c.chosen;
    // The key stays "file.copyTo" even for moves: execute() decides by the kind alone.
    const TransferExecutor executor("file.copyTo", c.kind);
    const ActionRequest req = request({url(source / "a.txt")}, c.parameter);
    const auto error = errorOf([&] { executor.execute(req, fresh.context(), {}); });
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(fresh.panels->asked(), c.asked);
    // The destination is settled before any item is touched, so every error here must leave Target
    // empty.
    EXPECT_EQ(namesIn(target), c.error ? std::set<std::string>{} : std::set<std::string>{"a.txt"});
  }
}

TEST_F(TransferExecutorTest, DecidesTakenNamesAsTheUserAnswers) {
  const struct {
    const char* what;
    Kind kind;
    // The single answer given when a.txt turns out to be taken in Target. With keepBoth the old
    // file keeps its name and the new one arrives as "a 2.txt".
    ConflictDecision decision;
    // The full contents of Target afterwards, where "old a" is the file that was there first and
    // "new a" the one transferred.
    std::map<std::string, std::string> target;
    // The names left in Source. A skipped item stays there: "move, skip" moves b.txt and leaves
    // a.txt.
    std::set<std::string> source;
    std::optional<ExecutionError> error;
    // Empty for the moves that succeed, because their notice goes out through offerUndo and not
    // through the outcome. For the cancelled cases it is not compared, as execute() throws and
    // returns no outcome.
    std::optional<ActionFeedback> feedback;
  } cases[] = {
      {"copy, keep both",
       Kind::copy,
       ConflictDecision::keepBoth,
       {{"a 2.txt", "new a"}, {"b.txt", "new b"}, {"a.txt", "old a"}},
       {"a.txt", "b.txt"},
       {},
       ActionFeedback::success("feedback.copied", 2)},
      {"copy, replace",
       Kind::copy,
       ConflictDecision::replace,
       {{"a.txt", "new a"}, {"b.txt", "new b"}},
       {"a.txt", "b.txt"},
       {},
       ActionFeedback::success("feedback.copied", 2)},
      {"move, skip", Kind::move, ConflictDecision::skip, {{"a.txt", "old a"}, {"b.txt", "new b"}}, {"a.txt"}, {}, {}},
      {"move, replace", Kind::move, ConflictDecision::replace, {{"a.txt", "new a"}, {"b.txt", "new b"}}, {}, {}, {}},
      {"move, cancel puts back what was moved",
       Kind::move,
       ConflictDecision::cancel,
       {{"a.txt", "old a"}},
       {"a.txt", "b.txt"},
       ExecutionError::cancelled(),
       {}},
      {"copy, cancel removes what was copied",
       Kind::copy,
       ConflictDecision::cancel,
       {{"a.txt", "old a"}},
       {"a.txt", "b.txt"},
       ExecutionError::cancelled(),
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Both folders are removed first, so that neither moved files nor an "a 2.txt" from an earlier
    // case remain when SetUp() fills them again.
    fs::remove_all(source);
    fs::remove_all(target);
    SetUp();
    writeFile(target / "a.txt", "old a");
    testing::TestContext fresh;
    // The script holds one answer, which is enough because b.txt meets no file of its name in
    // Target.
    fresh.conflicts =
        std::make_shared<testing::ScriptedConflictPrompt>(std::vector<ConflictAnswer>{{c.decision, false}});
    const UUID location = UUID::random();
    fresh.locations[location] = url(target, true);
    // b first, so a cancel at a has something to put back.
    const ActionRequest req =
        request({url(source / "b.txt"), url(source / "a.txt")}, InvocationParameter::location(location));
    // Assigned inside the lambda, so it stays empty when execute() throws and the feedback check
    // below is passed over.
    std::optional<ActionOutcome> outcome;
    const auto error =
        errorOf([&] { outcome = TransferExecutor("file.moveTo", c.kind).execute(req, fresh.context(), {}); });
    EXPECT_EQ(error, c.error);
    // Exactly one question, about a.txt. Asking about b.txt as well would add a second entry.
    EXPECT_EQ(fresh.conflicts->asked, std::vector<std::string>{"a.txt 0"});
    // After a cancel this is just the old a.txt: b.txt had already arrived and must be gone from
    // Target again, for a move as for a copy.
    EXPECT_EQ(contentsOf(target), c.target);
    EXPECT_EQ(namesIn(source), c.source);
    if (outcome) {
      EXPECT_EQ(outcome->feedback, c.feedback);
    }
  }
}

TEST_F(TransferExecutorTest, AMoveOffersUndoThatPutsTheItemsBack) {
  const ActionRequest req = toTarget();
  const ActionOutcome outcome = TransferExecutor("file.moveTo", Kind::move).execute(req, doubles.context(), {});
  // Sources and destinations come from the same list of finished steps, so entry n of succeeded
  // belongs to entry n of outputURLs, here in the order of the inputs.
  EXPECT_EQ(outcome.result.succeeded, (std::vector<FileURL>{url(source / "a.txt"), url(source / "b.txt")}));
  EXPECT_EQ(outcome.result.outputURLs, (std::vector<FileURL>{url(target / "a.txt"), url(target / "b.txt")}));
  // A move that can be undone sets no feedback; the offer carries the key and the count, and a
  // second notice would repeat it.
  EXPECT_FALSE(outcome.feedback.has_value());
  const auto offers = doubles.panels->undoOffers();
  ASSERT_EQ(offers.size(), 1u);
  EXPECT_EQ(offers[0].feedbackKey, "feedback.moved");
  EXPECT_EQ(offers[0].count, 2);
  EXPECT_EQ(namesIn(source), std::set<std::string>{});

  // Runs after execute() has returned. That works because the closure holds its own copy of the
  // finished steps.
  offers[0].undo();
  EXPECT_EQ(contentsOf(source), (std::map<std::string, std::string>{{"a.txt", "new a"}, {"b.txt", "new b"}}));
  EXPECT_EQ(namesIn(target), std::set<std::string>{});
}

// A move that replaced an item keeps that item in the Trash of its drive
// until the undo puts it back: afterwards both the moved item and the one it
// replaced are where they were, on the home drive and on a second drive.
TEST_F(TransferExecutorTest, AnUndoOfAReplacingMovePutsBackBothItems) {
  // Mounting may fail. The home drive case runs all the same, and the second one is added only
  // when the drive is there.
  testing::ScratchDrive drive;
  struct Case {
    const char* what;
    fs::path folder;
    // Where the Trash of that drive keeps its items: under the data home for the home drive, and
    // in ".Trash-<user id>" at the top of the drive for another one.
    fs::path trashFiles;
  };
  std::vector<Case> cases = {{"same drive", target, home.dataHome() / "Trash" / "files"}};
  if (drive.mounted())
    cases.push_back({"second drive", drive / "Target", drive / (".Trash-" + std::to_string(::geteuid())) / "files"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::create_directories(c.folder);
    // Both files are written in each round, with different contents, so the checks can tell which
    // a.txt ended up where.
    writeFile(source / "a.txt", "new a");
    writeFile(c.folder / "a.txt", "old a");
    testing::TestContext context;
    const UUID location = UUID::random();
    context.locations[location] = url(c.folder, true);
    const ActionRequest req = request({url(source / "a.txt")}, InvocationParameter::location(location));

    // The conflict is settled by the policy given to the context, so no prompt answer is scripted
    // here.
    TransferExecutor("file.moveTo", Kind::move).execute(req, context.context(ConflictPolicy::replace), {});
    EXPECT_EQ(contentsOf(c.folder), (std::map<std::string, std::string>{{"a.txt", "new a"}}));
    // The replaced file must be in the Trash before the undo is tried, as that is where the undo
    // gets it from.
    EXPECT_EQ(readFile(c.trashFiles / "a.txt"), "old a");
    const auto offers = context.panels->undoOffers();
    ASSERT_EQ(offers.size(), 1u);

    // Two moves in one: "new a" has to leave the folder before "old a" can take its name there
    // again.
    offers[0].undo();
    EXPECT_EQ(readFile(source / "a.txt"), "new a");
    EXPECT_EQ(contentsOf(c.folder), (std::map<std::string, std::string>{{"a.txt", "old a"}}));
    // A copy of "old a" left in the Trash would mean that the item was duplicated and not put
    // back.
    EXPECT_TRUE(namesIn(c.trashFiles).empty());
  }
  // Marked as skipped only at the end, when the home drive case has been checked in full.
  if (!drive.mounted()) GTEST_SKIP() << "tried on the home drive only: " << drive.reason();
}

TEST_F(TransferExecutorTest, AnUndoThatCannotMoveAnItemBackFails) {
  const ActionRequest req = toTarget();
  TransferExecutor("file.moveTo", Kind::move).execute(req, doubles.context(), {});
  // Nothing was replaced in this move, so the undo has two plain steps, a.txt and b.txt.
  const auto offers = doubles.panels->undoOffers();
  ASSERT_EQ(offers.size(), 1u);
  // Meanwhile a new a.txt appeared where the moved one came from.
  writeFile(source / "a.txt", "newer a");

  try {
    // The rollback passes over a.txt, whose old name is taken, and moves b.txt back. undoMove then
    // finds a.txt still at the destination and throws, naming it.
    offers[0].undo();
    ADD_FAILURE() << "an undo that left an item behind must fail";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "transfer.undo.notMovedBack %@(a.txt)");
  }
  // Nothing was replaced; the item that could go back did.
  EXPECT_EQ(contentsOf(source), (std::map<std::string, std::string>{{"a.txt", "newer a"}, {"b.txt", "new b"}}));
  // The moved a.txt stays in Target with its contents, as moving it back would have overwritten
  // "newer a".
  EXPECT_EQ(contentsOf(target), (std::map<std::string, std::string>{{"a.txt", "new a"}}));
}

TEST_F(TransferExecutorTest, NoticesForCopiesAndForFailures) {
  const struct {
    const char* what;
    Kind kind;
    // Names in Source to transfer. Only a.txt and b.txt exist, so "gone.txt" and "lost.txt" fail
    // as missing.
    std::vector<std::string> names;
    // Follows from the counts: one done and one failed gives partial(key, 1, 1), while none done
    // and two failed gives an error with the first failure's reason.
    std::optional<ActionFeedback> feedback;
    std::size_t failures;
  } cases[] = {
      {"a copy: a notice, never an undo",
       Kind::copy,
       {"a.txt", "b.txt"},
       ActionFeedback::success("feedback.copied", 2),
       0},
      {"a copy with a missing item",
       Kind::copy,
       {"a.txt", "gone.txt"},
       ActionFeedback::partial("feedback.copied", 1, 1),
       1},
      {"a move with a missing item: no undo",
       Kind::move,
       {"gone.txt", "a.txt"},
       ActionFeedback::partial("feedback.moved", 1, 1),
       1},
      {"nothing moved",
       Kind::move,
       {"gone.txt", "lost.txt"},
       ActionFeedback::error(std::error_code(ENOENT, std::generic_category()).message()),
       2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(source);
    fs::remove_all(target);
    SetUp();
    testing::TestContext fresh;
    const UUID location = UUID::random();
    fresh.locations[location] = url(target, true);
    std::vector<FileURL> files;
    for (const auto& name : c.names) files.push_back(url(source / name));
    // The key given here is the same for all cases; the "feedback.copied" or "feedback.moved" in
    // the notice follows from the kind.
    const ActionOutcome outcome =
        TransferExecutor("file.copyTo", c.kind)
            .execute(request(files, InvocationParameter::location(location)), fresh.context(), {});
    EXPECT_EQ(outcome.feedback, c.feedback);
    EXPECT_EQ(outcome.result.failures.size(), c.failures);
    if (!outcome.result.failures.empty()) {
      // Picks the missing name: for {"a.txt", "gone.txt"} the second, otherwise the first. With
      // two missing names this also checks that the failures keep the order of the inputs.
      EXPECT_EQ(outcome.result.failures.front().url, url(source / (c.names[0] == "a.txt" ? c.names[1] : c.names[0])));
    }
    // An undo is offered only for a move without failures, and each case here is either a copy or
    // has a failure.
    EXPECT_TRUE(fresh.panels->undoOffers().empty());
  }
}

// A copy or move to a drive that fills on the way (an ext4 drive, where
// std::filesystem::copy_file returned normally over a cut-off copy) fails
// the item, saying how much room it needs and how much there is, and leaves
// nothing at the destination; a move keeps its source whole, a file and a
// folder (some of whose files fit) alike.
TEST_F(TransferExecutorTest, ADriveThatFillsOnTheWayFailsTheItemAndKeepsItsSource) {
  // The file and the folder need the same room, 9 MiB in one piece or 3 times 3 MiB, so one
  // expected figure serves all cases. Neither fits on the drive, though a single 3 MiB part can.
  const std::string clip(9 * 1024 * 1024, 'v');
  const std::string part(3 * 1024 * 1024, 'p');
  const struct {
    const char* what;
    Kind kind;
    const char* item;
  } cases[] = {
      {"move a file", Kind::move, "clip.mp4"},
      {"copy a file", Kind::copy, "clip.mp4"},
      {"move a folder", Kind::move, "Clips"},
      {"copy a folder", Kind::copy, "Clips"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A new drive for each case, so what an earlier case wrote cannot change the free space of the
    // next.
    testing::ScratchDrive drive("8m", testing::ScratchDrive::Kind::ext4);
    // Skipping returns from the test body, so the remaining cases are not tried either.
    if (!drive.mounted()) GTEST_SKIP() << drive.reason();
    fs::remove_all(source);
    fs::create_directories(source / "Clips");
    writeFile(source / "clip.mp4", clip);
    for (const char* name : {"1.mp4", "2.mp4", "3.mp4"}) writeFile(source / "Clips" / name, part);
    fs::create_directories(drive / "Target");
    testing::TestContext context;
    const UUID location = UUID::random();
    context.locations[location] = url(drive / "Target", true);
    const bool folder = std::string(c.item) == "Clips";

    const ActionOutcome outcome =
        TransferExecutor("file.transfer", c.kind)
            .execute(request({url(source / c.item, folder)}, InvocationParameter::location(location)),
                     context.context(), {});
    // The free space is read after the transfer. It gives the text of the reason only if a cut-off
    // copy no longer takes up room.
    const NeedAndRoomText figures =
        formatNeedAndRoom(9 * 1024 * 1024, static_cast<std::int64_t>(*availableSpace(drive / "Target")));
    // The arguments in the order of the text: drive name, item name, room needed, room available.
    const std::string reason = "file.problem.noRoom %@ %@ %@ %@(" + drive.path().filename().string() + ", " + c.item +
                               ", " + figures.needed + ", " + figures.available + ")";
    // The single input failed and nothing was done, so the notice is that failure's own reason.
    EXPECT_EQ(outcome.feedback, ActionFeedback::error(reason));
    EXPECT_TRUE(context.panels->undoOffers().empty());
    // Neither a cut-off clip.mp4 nor a folder with the parts that did fit may remain.
    EXPECT_TRUE(namesIn(drive / "Target").empty());
    EXPECT_EQ(readFile(source / "clip.mp4"), clip);
    // All three parts must still be in the source, including those that could be copied before the
    // drive was full.
    EXPECT_EQ(contentsOf(source / "Clips"),
              (std::map<std::string, std::string>{{"1.mp4", part}, {"2.mp4", part}, {"3.mp4", part}}));
  }
}

// Move To onto the drives shared with other systems, mounted through FUSE
// (NTFS by ntfs-3g, exFAT by exfat-fuse), which take neither RENAME_NOREPLACE
// nor (exFAT) hard links: a folder and a file arrive, the undo puts them
// back; an item whose name the drive refuses fails in words.
TEST_F(TransferExecutorTest, AMoveToAnNTFSOrExFATDriveArrivesAndCanBeUndone) {
  for (const auto kind : {testing::ScratchDrive::Kind::ntfs, testing::ScratchDrive::Kind::exfat}) {
    SCOPED_TRACE(kind == testing::ScratchDrive::Kind::ntfs ? "NTFS" : "exFAT");
    testing::ScratchDrive drive("16m", kind);
    if (!drive.mounted()) GTEST_SKIP() << drive.reason();
    fs::remove_all(source);
    fs::create_directories(source / "Clips");
    writeFile(source / "Clips" / "1.mp4", "one");
    writeFile(source / "a.txt", "new a");
    // The "<" and ">" are fine on the source drive but refused by the target drives. The file is
    // left out of the first request, so that one can succeed completely.
    writeFile(source / "b<c>.txt", "bc");
    fs::create_directories(drive / "Target");
    testing::TestContext context;
    const UUID location = UUID::random();
    context.locations[location] = url(drive / "Target", true);

    const TransferExecutor executor("file.moveTo", Kind::move);
    const ActionOutcome outcome = executor.execute(
        request({url(source / "Clips", true), url(source / "a.txt")}, InvocationParameter::location(location)),
        context.context(), {});
    // No feedback and no failures mean that the move went through in full and its notice came with
    // the undo offer.
    EXPECT_FALSE(outcome.feedback.has_value());
    EXPECT_TRUE(outcome.result.failures.empty());
    EXPECT_EQ(readFile(drive / "Target" / "Clips" / "1.mp4"), "one");
    EXPECT_EQ(readFile(drive / "Target" / "a.txt"), "new a");
    // The file that was not requested is the only one left, so the folder was moved as a whole and
    // not just copied.
    EXPECT_EQ(namesIn(source), std::set<std::string>{"b<c>.txt"});
    const auto offers = context.panels->undoOffers();
    ASSERT_EQ(offers.size(), 1u);
    offers[0].undo();
    EXPECT_EQ(readFile(source / "Clips" / "1.mp4"), "one");
    EXPECT_EQ(readFile(source / "a.txt"), "new a");
    // The undo must also take the Clips folder off the drive, not only the files in it.
    EXPECT_TRUE(namesIn(drive / "Target").empty());

    // The same executor and context serve the second request; the refused name makes its only item
    // fail, so the reason itself becomes the notice.
    const ActionOutcome refused = executor.execute(
        request({url(source / "b<c>.txt")}, InvocationParameter::location(location)), context.context(), {});
    EXPECT_EQ(refused.feedback, ActionFeedback::error("file.problem.nameRefusedOn %@ %@(" +
                                                      drive.path().filename().string() + ", b<c>.txt)"));
    // A refused name must not cost the file: it stays in Source, and nothing under another name
    // appears on the drive.
    EXPECT_EQ(readFile(source / "b<c>.txt"), "bc");
    EXPECT_TRUE(namesIn(drive / "Target").empty());
  }
}

// A move off a read-only drive is not a success that its undo cannot take
// back: the item fails with the reason before anything is copied, the
// notice says so and offers no undo, and the source stays whole.
TEST_F(TransferExecutorTest, AMoveOffAReadOnlyDriveFailsAndOffersNoUndo) {
  testing::ScratchDrive drive;
  if (!drive.mounted()) GTEST_SKIP() << drive.reason();
  // Has to come before makeReadOnly(), after which the drive takes no more files.
  writeFile(drive / "a.txt", "on the stick");
  ASSERT_TRUE(drive.makeReadOnly()) << drive.reason();
  const UUID location = UUID::random();
  doubles.locations[location] = url(target, true);
  const ActionOutcome outcome =
      TransferExecutor("file.moveTo", Kind::move)
          .execute(request({url(drive / "a.txt")}, InvocationParameter::location(location)), doubles.context(), {});
  // The third argument is itself a localized text, so its key "transfer.reason.readOnly" appears
  // inside the parentheses.
  EXPECT_EQ(outcome.feedback, ActionFeedback::error("transfer.problem.sourceStays %@ %@ %@(a.txt, " +
                                                    drive.path().filename().string() + ", transfer.reason.readOnly)"));
  EXPECT_TRUE(outcome.result.succeeded.empty());
  EXPECT_TRUE(doubles.panels->undoOffers().empty());
  // A copy left in Target would turn the failed move into a duplicate.
  EXPECT_TRUE(namesIn(target).empty());
  EXPECT_EQ(readFile(drive / "a.txt"), "on the stick");
}

TEST_F(TransferExecutorTest, WithinTheSameFolder) {
  // Copies get the next free name; a move leaves everything in place and
  // offers to undo nothing.
  const UUID here = UUID::random();
  // The destination is the folder that the item is already in, so its name there is taken by the
  // item itself.
  doubles.locations[here] = url(source, true);
  const ActionRequest req = request({url(source / "a.txt")}, InvocationParameter::location(here));
  const ActionOutcome copied = TransferExecutor("file.copyTo", Kind::copy).execute(req, doubles.context(), {});
  // The number goes before the extension: a.txt is copied to "a 2.txt".
  EXPECT_EQ(copied.result.outputURLs, std::vector<FileURL>{url(source / "a 2.txt")});
  EXPECT_EQ(readFile(source / "a 2.txt"), "new a");

  const ActionOutcome moved = TransferExecutor("file.moveTo", Kind::move).execute(req, doubles.context(), {});
  // The move neither succeeds nor fails for this item. With both counts at 0 the executor takes
  // the undo branch, which explains the offer with a count of 0 below.
  EXPECT_TRUE(moved.result.succeeded.empty());
  EXPECT_TRUE(moved.result.failures.empty());
  EXPECT_EQ(doubles.panels->asked().back(), "offerUndo feedback.moved 0");
  // The "a 2.txt" comes from the copy above; the move added and removed nothing.
  EXPECT_EQ(namesIn(source), (std::set<std::string>{"a.txt", "a 2.txt", "b.txt"}));
}

TEST_F(TransferExecutorTest, AStoppedRequestThrowsCancellation) {
  std::stop_source stop;
  // Stopped before the request starts. The favourite location is resolved without looking at the
  // token, so it is the transfer itself that has to leave the files alone.
  stop.request_stop();
  EXPECT_THROW(TransferExecutor("file.moveTo", Kind::move).execute(toTarget(), doubles.context(), stop.get_token()),
               CancellationError);
  EXPECT_EQ(namesIn(source), (std::set<std::string>{"a.txt", "b.txt"}));
  // Cancellation has to surface before the outcome is built, as the undo offer is made there.
  EXPECT_TRUE(doubles.panels->undoOffers().empty());
}

// Needs no fixture, because the empty input is refused before a file or a panel is touched.
TEST(TransferExecutor, NoInputAndOneRequestAtATime) {
  testing::TestContext doubles;
  ActionRequest request;
  // The request has no parameter, which would open the chooser if the check for inputs did not
  // come first.
  request.context = PalvexContext::files({}, FileKind::generic, SelectionMode::multiple);
  const TransferExecutor executor("file.copyTo", Kind::copy);
  EXPECT_EQ(errorOf([&] { executor.execute(request, doubles.context(), {}); }), ExecutionError::noInput());
  EXPECT_TRUE(doubles.panels->asked().empty());
  EXPECT_EQ(executor.maxConcurrency(), 1);
}

}  // namespace
}  // namespace palvex
