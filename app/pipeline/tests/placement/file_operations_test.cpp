// The conflict resolver, and copy and move with conflicts, roll-back and
// undo: nothing is ever left half-written under a final name, replaced items
// are kept until the transfer can no longer be cancelled, and a folder never
// goes into itself.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <thread>

#include "palvex/testing/ExecutorDoubles.hpp"
#include "palvex/core/l10n/L10n.hpp"
#include "palvex/pipeline/FileOperations.hpp"
#include "palvex/pipeline/LeftoverSweep.hpp"
#include "palvex/support/AppGroup.hpp"
#include "palvex/support/FileSystem.hpp"
#include "palvex/testing/ScratchDrive.hpp"
#include "palvex/testing/TestEnvironment.hpp"

namespace fs = std::filesystem;

namespace palvex {
namespace {

using palvex::testing::namesIn;

using FileOperations::Kind;
using FileOperations::Step;
using testing::readFile;
using testing::ScriptedConflictPrompt;
using testing::writeFile;

FileURL url(const fs::path& path) { return FileURL::path(path.string()); }

class FileOperationsTest : public ::testing::Test {
 protected:
  testing::ScopedHome home;
  fs::path source = home.home() / "source";
  fs::path target = home.home() / "target";
  void SetUp() override {
    fs::create_directories(source);
    fs::create_directories(target);
  }
  // Five source files a…e.txt, each also present in the target with other content.
  std::vector<FileURL> fiveConflicts() {
    std::vector<FileURL> items;
    for (const char* name : {"a.txt", "b.txt", "c.txt", "d.txt", "e.txt"}) {
      writeFile(source / name, std::string("new ") + name);
      writeFile(target / name, std::string("old ") + name);
      items.push_back(url(source / name));
    }
    return items;
  }
  std::shared_ptr<ScriptedConflictPrompt> prompt(std::vector<ConflictAnswer> answers) {
    return std::make_shared<ScriptedConflictPrompt>(std::move(answers));
  }
};

TEST(ConflictResolverTest, PoliciesAnswerAloneAndAskKeepsAnApplyToAllAnswer) {
  const FileURL taken = FileURL::path("/tmp/x.png");
  for (auto [policy, decision] : {std::pair{ConflictPolicy::keepBoth, ConflictDecision::keepBoth},
                                  std::pair{ConflictPolicy::replace, ConflictDecision::replace}}) {
    auto prompt = std::make_shared<ScriptedConflictPrompt>();
    ConflictResolver resolver(policy, prompt);
    EXPECT_EQ(resolver.decision(taken, 4), decision);
    EXPECT_EQ(resolver.decision(taken, 3), decision);
    EXPECT_TRUE(prompt->asked.empty());
    EXPECT_EQ(resolver.stickyDecision(), std::nullopt);
  }

  auto prompt = std::make_shared<ScriptedConflictPrompt>(std::vector<ConflictAnswer>{
      {ConflictDecision::replace, false}, {ConflictDecision::skip, true}, {ConflictDecision::keepBoth, false}});
  ConflictResolver resolver(ConflictPolicy::ask, prompt);
  EXPECT_EQ(resolver.decision(taken, 3), ConflictDecision::replace);
  EXPECT_EQ(resolver.decision(taken, 2), ConflictDecision::skip);
  EXPECT_EQ(resolver.decision(taken, 1), ConflictDecision::skip);
  EXPECT_EQ(resolver.decision(taken, 0), ConflictDecision::skip);
  EXPECT_EQ(prompt->asked, (std::vector<std::string>{"x.png 3", "x.png 2"}));

  // A new resolver (the next request) asks again.
  ConflictResolver next(ConflictPolicy::ask, prompt);
  EXPECT_EQ(next.decision(taken, 0), ConflictDecision::keepBoth);
  EXPECT_EQ(prompt->asked.size(), 3u);
}

TEST_F(FileOperationsTest, ApplyToAllKeepBothAsksOnceAndNumbersEveryCopy) {
  const auto items = fiveConflicts();
  auto answers = prompt({{ConflictDecision::keepBoth, true}});
  ConflictResolver resolver(ConflictPolicy::ask, answers);
  const auto result = FileOperations::transfer(items, url(target), Kind::copy, resolver);
  EXPECT_EQ(answers->asked, std::vector<std::string>{"a.txt 4"});
  ASSERT_EQ(result.done.size(), 5u);
  EXPECT_TRUE(result.failures.empty());
  EXPECT_FALSE(result.cancelled);
  EXPECT_EQ(result.done[0], (Step{items[0], url(target / "a 2.txt")}));
  EXPECT_EQ(readFile(target / "e 2.txt"), "new e.txt");
  EXPECT_EQ(readFile(target / "e.txt"), "old e.txt");
  EXPECT_EQ(namesIn(target).size(), 10u);  // no scratch or parked item left
}

TEST_F(FileOperationsTest, CancelAtTheThirdConflictUndoesEverythingAndLeavesNothingBehind) {
  for (Kind kind : {Kind::copy, Kind::move}) {
    SCOPED_TRACE(kind == Kind::copy ? "copy" : "move");
    fs::remove_all(source);
    fs::remove_all(target);
    fs::create_directories(source);
    fs::create_directories(target);
    const auto items = fiveConflicts();
    const auto sourceBefore = namesIn(source);
    const auto targetBefore = namesIn(target);
    auto answers = prompt({{ConflictDecision::keepBoth, false},
                           {ConflictDecision::keepBoth, false},
                           {ConflictDecision::cancel, false}});
    ConflictResolver resolver(ConflictPolicy::ask, answers);
    const auto result = FileOperations::transfer(items, url(target), kind, resolver);
    EXPECT_TRUE(result.cancelled);
    EXPECT_TRUE(result.done.empty());
    EXPECT_TRUE(result.failures.empty());
    EXPECT_EQ(answers->asked, (std::vector<std::string>{"a.txt 4", "b.txt 3", "c.txt 2"}));
    EXPECT_EQ(namesIn(source), sourceBefore);
    EXPECT_EQ(namesIn(target), targetBefore);
    EXPECT_EQ(readFile(source / "a.txt"), "new a.txt");
  }
}

TEST_F(FileOperationsTest, ACancelRestoresItemsReplacedEarlierInTheSameTransfer) {
  // Replace a.txt and b.txt, then cancel at c.txt: the old a.txt and b.txt
  // must be back, not lost with the undone copies.
  for (Kind kind : {Kind::copy, Kind::move}) {
    SCOPED_TRACE(kind == Kind::copy ? "copy" : "move");
    fs::remove_all(source);
    fs::remove_all(target);
    fs::create_directories(source);
    fs::create_directories(target);
    const auto items = fiveConflicts();
    auto answers = prompt({{ConflictDecision::replace, false},
                           {ConflictDecision::replace, false},
                           {ConflictDecision::cancel, false}});
    // While the prompt is open the replaced items wait as hidden siblings in
    // the destination folder, never in the temporary folder.
    std::vector<std::size_t> parkedWhileAsking;
    answers->onAsk = [&](const FileURL&) {
      std::size_t parked = 0;
      for (const auto& name : namesIn(target)) parked += name.starts_with(".palvex-replace-") ? 1 : 0;
      parkedWhileAsking.push_back(parked);
    };
    ConflictResolver resolver(ConflictPolicy::ask, answers);
    const auto result = FileOperations::transfer(items, url(target), kind, resolver);
    EXPECT_TRUE(result.cancelled);
    EXPECT_EQ(parkedWhileAsking, (std::vector<std::size_t>{0, 1, 2}));
    for (const char* name : {"a.txt", "b.txt", "c.txt"}) {
      SCOPED_TRACE(name);
      EXPECT_EQ(readFile(target / name), std::string("old ") + name);
      EXPECT_EQ(readFile(source / name), std::string("new ") + name);
    }
    EXPECT_EQ(namesIn(target).size(), 5u);
  }
}

TEST_F(FileOperationsTest, ReplaceKeepsTheOldItemUntilItsReplacementIsInPlace) {
  const auto items = fiveConflicts();
  // d.txt cannot be copied (a pipe), so its old target must stay.
  fs::remove(source / "d.txt");
  ASSERT_EQ(::mkfifo((source / "d.txt").c_str(), 0600), 0);
  ConflictResolver resolver(ConflictPolicy::replace, nullptr);
  const auto result = FileOperations::transfer(items, url(target), Kind::copy, resolver);
  EXPECT_FALSE(result.cancelled);
  EXPECT_EQ(result.done.size(), 4u);
  ASSERT_EQ(result.failures.size(), 1u);
  EXPECT_EQ(result.failures[0].url, items[3]);
  EXPECT_FALSE(result.failures[0].reason.empty());
  EXPECT_EQ(readFile(target / "a.txt"), "new a.txt");
  EXPECT_EQ(readFile(target / "d.txt"), "old d.txt");
  EXPECT_EQ(readFile(target / "e.txt"), "new e.txt");
  // The transfer ended: the replaced items are gone, nothing hidden is left.
  EXPECT_EQ(namesIn(target), (std::set<std::string>{"a.txt", "b.txt", "c.txt", "d.txt", "e.txt"}));
}

// An item a transfer replaces is recorded before it is parked under a hidden
// name, so that a kill before the transfer ends leaves it for the next start
// to put back. When the program's own folder cannot take the record (its
// drive is full), that item fails with the reason and nothing of it moves;
// the items without a conflict go on.
TEST_F(FileOperationsTest, AReplaceWhoseRecordCannotBeWrittenLeavesBothItemsAlone) {
  L10n::ScopedTestMode keys;
  testing::ScratchDrive drive;
  if (!drive.mounted()) GTEST_SKIP() << "no drive of its own: " << drive.reason();
  const fs::path state = fs::path(AppGroup::containerURL().path()) / "state";
  fs::create_directories(state.parent_path());
  fs::create_directory_symlink(drive.path(), state);
  drive.fill("filler");
  for (const Kind kind : {Kind::copy, Kind::move}) {
    SCOPED_TRACE(kind == Kind::copy ? "copy" : "move");
    writeFile(source / "a.txt", "new a");
    writeFile(target / "a.txt", "old a");
    writeFile(source / "b.txt", "b");
    ConflictResolver resolver(ConflictPolicy::replace, nullptr);
    const auto result =
        FileOperations::transfer({url(source / "a.txt"), url(source / "b.txt")}, url(target), kind, resolver);
    ASSERT_EQ(result.failures.size(), 1u);
    EXPECT_EQ(result.failures[0].url, url(source / "a.txt"));
    EXPECT_EQ(result.failures[0].reason, "file.problem.ownFolder %@(file.problem.noSpace)");
    ASSERT_EQ(result.done.size(), 1u);
    EXPECT_EQ(result.done[0].destination, url(target / "b.txt"));
    EXPECT_EQ(readFile(source / "a.txt"), "new a");
    EXPECT_EQ(readFile(target / "a.txt"), "old a");
    EXPECT_EQ(namesIn(target), (std::set<std::string>{"a.txt", "b.txt"}));
    EXPECT_FALSE(fs::exists(home.dataHome() / "Trash" / "files" / "a.txt"));
    fs::remove(target / "b.txt");
  }
}

TEST_F(FileOperationsTest, ItemsInTheDestinationAlreadyAndSkippedItems) {
  writeFile(source / "photo.jpg", "p");
  writeFile(source / "photo 2.jpg", "p2");
  writeFile(source / "notes.txt", "n");
  writeFile(target / "notes.txt", "other");
  auto answers = prompt({});
  ConflictResolver replacing(ConflictPolicy::replace, answers);

  // Moving into the folder the item lies in does nothing.
  auto moved = FileOperations::transfer({url(source / "photo.jpg")}, url(source), Kind::move, replacing);
  EXPECT_TRUE(moved.done.empty());
  EXPECT_TRUE(moved.failures.empty());
  // Copying there makes the next free name without a conflict, even with replace.
  auto copied = FileOperations::transfer({url(source / "photo.jpg")}, url(source), Kind::copy, replacing);
  ASSERT_EQ(copied.done.size(), 1u);
  EXPECT_EQ(copied.done[0].destination, url(source / "photo 3.jpg"));
  EXPECT_EQ(readFile(source / "photo.jpg"), "p");

  // Skip: in neither list.
  auto skipping = prompt({{ConflictDecision::skip, false}});
  ConflictResolver asking(ConflictPolicy::ask, skipping);
  auto skipped = FileOperations::transfer({url(source / "notes.txt"), url(source / "photo.jpg")}, url(target),
                                          Kind::copy, asking);
  ASSERT_EQ(skipped.done.size(), 1u);
  EXPECT_EQ(skipped.done[0].destination, url(target / "photo.jpg"));
  EXPECT_TRUE(skipped.failures.empty());
  EXPECT_EQ(readFile(target / "notes.txt"), "other");

  // Keep both splits at the last dot: no compound extensions here.
  writeFile(source / "archive.tar.gz", "a");
  writeFile(target / "archive.tar.gz", "b");
  ConflictResolver keeping(ConflictPolicy::keepBoth, nullptr);
  auto kept = FileOperations::transfer({url(source / "archive.tar.gz")}, url(target), Kind::copy, keeping);
  ASSERT_EQ(kept.done.size(), 1u);
  EXPECT_EQ(kept.done[0].destination, url(target / "archive.tar 2.gz"));

  // An empty list touches nothing.
  auto none = FileOperations::transfer({}, url(home.home() / "missing"), Kind::move, keeping);
  EXPECT_TRUE(none.done.empty() && none.failures.empty() && !none.cancelled);
}

TEST_F(FileOperationsTest, TheItemsOwnFolderReachedThroughALinkIsStillItsOwnFolder) {
  // Taken for another folder, the item would be parked as the one to replace
  // and its copy would then fail with "No such file or directory".
  writeFile(source / "photo.jpg", "p");
  fs::create_directory_symlink(source, home.home() / "shortcut");
  struct Case {
    const char* label;
    Kind kind;
    std::set<std::string> names;
  };
  for (const Case& c :
       {Case{"move", Kind::move, {"photo.jpg"}}, Case{"copy", Kind::copy, {"photo.jpg", "photo 2.jpg"}}}) {
    SCOPED_TRACE(c.label);
    ConflictResolver replacing(ConflictPolicy::replace, prompt({}));
    const auto result =
        FileOperations::transfer({url(source / "photo.jpg")}, url(home.home() / "shortcut"), c.kind, replacing);
    EXPECT_TRUE(result.failures.empty());
    EXPECT_EQ(namesIn(source), c.names);
    EXPECT_EQ(readFile(source / "photo.jpg"), "p");
    for (const auto& name : c.names) EXPECT_EQ(readFile(source / name), "p");
  }
}

TEST_F(FileOperationsTest, AFolderNeverGoesIntoItself) {
  L10n::ScopedTestMode keys;
  fs::create_directories(source / "Album" / "Sub");
  writeFile(source / "Album" / "Sub" / "x.jpg", "x");
  writeFile(source / "loose.jpg", "l");
  fs::create_directory_symlink(source / "Album" / "Sub", home.home() / "link-to-sub");
  ConflictResolver resolver(ConflictPolicy::keepBoth, nullptr);
  struct Case {
    fs::path destination;
    Kind kind;
  };
  for (const Case& c : std::vector<Case>{{source / "Album", Kind::copy},
                                         {source / "Album", Kind::move},
                                         {source / "Album" / "Sub", Kind::copy},
                                         {source / "Album" / "Sub", Kind::move},
                                         {home.home() / "link-to-sub", Kind::copy}}) {
    SCOPED_TRACE(c.destination.string() + (c.kind == Kind::copy ? " copy" : " move"));
    const auto result = FileOperations::transfer({url(source / "Album"), url(source / "loose.jpg")},
                                                 url(c.destination), c.kind, resolver);
    ASSERT_EQ(result.failures.size(), 1u);
    EXPECT_EQ(result.failures[0].url, url(source / "Album"));
    EXPECT_EQ(result.failures[0].reason, "error.transferIntoItself %@(Album)");
    ASSERT_EQ(result.done.size(), 1u);  // the batch goes on
    EXPECT_EQ(result.done[0].source, url(source / "loose.jpg"));
    FileOperations::rollback(result.done, c.kind);
    EXPECT_EQ(namesIn(source / "Album" / "Sub"), std::set<std::string>{"x.jpg"});
  }
}

TEST_F(FileOperationsTest, FoldersCopyWholeAndAMoveCanBeUndoneLastItemFirst) {
  fs::create_directories(source / "Folder" / "inner");
  writeFile(source / "Folder" / "inner" / "deep.txt", "deep");
  fs::create_symlink("inner/deep.txt", source / "Folder" / "link");
  writeFile(source / "one.txt", "1");
  ConflictResolver resolver(ConflictPolicy::keepBoth, nullptr);

  auto copied = FileOperations::transfer({url(source / "Folder")}, url(target), Kind::copy, resolver);
  ASSERT_EQ(copied.done.size(), 1u);
  EXPECT_EQ(readFile(target / "Folder" / "inner" / "deep.txt"), "deep");
  EXPECT_EQ(fs::read_symlink(target / "Folder" / "link"), "inner/deep.txt");
  FileOperations::rollback(copied.done, Kind::copy);
  EXPECT_FALSE(fs::exists(target / "Folder"));
  EXPECT_TRUE(fs::exists(source / "Folder" / "inner" / "deep.txt"));

  auto moved = FileOperations::transfer({url(source / "Folder"), url(source / "one.txt")}, url(target), Kind::move,
                                        resolver);
  ASSERT_EQ(moved.done.size(), 2u);
  EXPECT_FALSE(fs::exists(source / "Folder"));
  EXPECT_EQ(readFile(target / "one.txt"), "1");
  MoveTransaction{moved.done}.undo();
  EXPECT_EQ(readFile(source / "Folder" / "inner" / "deep.txt"), "deep");
  EXPECT_EQ(readFile(source / "one.txt"), "1");
  EXPECT_TRUE(namesIn(target).empty());
}

// Whose an item is and what is noted on it, as a move must keep it.
struct Ownership {
  uid_t owner = 0;
  gid_t group = 0;
  mode_t mode = 0;
  std::optional<std::string> note;
  bool operator==(const Ownership&) const = default;
};

Ownership ownershipOf(const fs::path& item) {
  struct stat info {};
  EXPECT_EQ(::lstat(item.c_str(), &info), 0) << item;
  Ownership result{info.st_uid, info.st_gid, static_cast<mode_t>(info.st_mode & 07777), std::nullopt};
  std::string value(64, '\0');
  const ssize_t size = ::lgetxattr(item.c_str(), "user.note", value.data(), value.size());
  if (size >= 0) result.note = value.substr(0, static_cast<std::size_t>(size));
  return result;
}

// A move to another drive is a copy and a removal, and the copy keeps what a
// move on one drive keeps: the owner (root may set it; the tests run as
// root), the group, the mode and the "user." extended attributes of every
// item, a folder's and its files' alike; so does the move back on undo.
TEST_F(FileOperationsTest, AMoveToAnotherDriveKeepsOwnerGroupModeAndNotes) {
  if (::geteuid() != 0) GTEST_SKIP() << "giving items to another user needs root";
  testing::ScratchDrive drive;
  if (!drive.mounted()) GTEST_SKIP() << "no second drive: " << drive.reason();
  writeFile(drive / "probe", "");
  writeFile(source / "probe", "");
  const bool notes = ::lsetxattr((drive / "probe").c_str(), "user.note", "1", 1, 0) == 0 &&
                     ::lsetxattr((source / "probe").c_str(), "user.note", "1", 1, 0) == 0;
  fs::remove(source / "probe");
  const std::optional<std::string> note = notes ? std::optional<std::string>("from the camera") : std::nullopt;
  const struct {
    fs::path item;
    Ownership ownership;
  } cases[] = {
      {"photo.jpg", {4321, 4242, 0640, note}},
      {"Album", {4321, 4321, 0750, note}},
      {fs::path("Album") / "inside.jpg", {4321, 4242, 0604, note}},
      {"tool.sh", {0, 4242, 0754, std::nullopt}},
  };
  fs::create_directories(source / "Album");
  for (const auto& c : cases) {
    if (!fs::exists(source / c.item)) writeFile(source / c.item, "bytes");
    ASSERT_EQ(::chown((source / c.item).c_str(), c.ownership.owner, c.ownership.group), 0);
    ASSERT_EQ(::chmod((source / c.item).c_str(), c.ownership.mode), 0);
    if (c.ownership.note) {
      ASSERT_EQ(::lsetxattr((source / c.item).c_str(), "user.note", c.ownership.note->data(), c.ownership.note->size(),
                            0),
                0);
    }
  }
  ConflictResolver resolver(ConflictPolicy::keepBoth, nullptr);
  const auto moved = FileOperations::transfer({url(source / "photo.jpg"), url(source / "Album"), url(source / "tool.sh")},
                                              url(drive.path()), Kind::move, resolver);
  ASSERT_EQ(moved.done.size(), 3u);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.item.string());
    EXPECT_FALSE(fs::exists(source / c.item));
    EXPECT_EQ(ownershipOf(drive / c.item.string()), c.ownership);
  }
  MoveTransaction{moved.done}.undo();
  for (const auto& c : cases) {
    SCOPED_TRACE("back: " + c.item.string());
    EXPECT_EQ(ownershipOf(source / c.item), c.ownership);
  }
  if (!notes) GTEST_SKIP() << "a file system here keeps no user extended attributes";
}

// A copy in progress is never taken for a leftover: another run of the
// program (another login session, its clock ahead) sweeps while a folder is
// copied deep below the hidden copy's top, whose own times no longer change.
// The copy is held while it is written, so the sweep leaves it, and the copy
// (a move's too, which then removes its source) arrives whole. The copy is
// stopped midway by a lease on one of the deep files, which a reader's open
// waits for.
TEST_F(FileOperationsTest, ASweepOfAnotherRunNeverTakesACopyInProgress) {
  testing::ScratchDrive drive;
  struct Case {
    const char* what;
    Kind kind;
    fs::path destination;
  };
  std::vector<Case> cases = {{"a copy", Kind::copy, target}};
  if (drive.mounted()) cases.push_back({"a move to another drive", Kind::move, drive.path()});
  struct sigaction ignore {};
  struct sigaction previous {};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGIO, &ignore, &previous);  // the lease's holder is told of the open
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<fs::path> files = {"Album/one.jpg", "Album/a/two.jpg", "Album/a/b/three.jpg",
                                         "Album/a/b/c/four.jpg", "Album/a/b/c/d/five.jpg"};
    for (const auto& file : files) {
      fs::create_directories((source / file).parent_path());
      writeFile(source / file, file.string());
    }
    const fs::path leased = source / "Album/a/b/c/four.jpg";
    const int lease = ::open(leased.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(lease, 0);
    ASSERT_EQ(::fcntl(lease, F_SETLEASE, F_WRLCK), 0) << std::strerror(errno);

    ConflictResolver resolver(ConflictPolicy::keepBoth, nullptr);
    FileOperations::TransferResult result;
    std::thread copying(
        [&] { result = FileOperations::transfer({url(source / "Album")}, url(c.destination), c.kind, resolver); });
    // The copy has reached the leased file when its lease is being broken.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (::fcntl(lease, F_GETLEASE) == F_WRLCK && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_NE(::fcntl(lease, F_GETLEASE), F_WRLCK) << "the copy never reached the leased file";
    const auto later = std::chrono::system_clock::now() + std::chrono::seconds(120);
    sweepLeftovers(AppGroup::containerURL(), later, later, OtherRuns::possible);
    ::fcntl(lease, F_SETLEASE, F_UNLCK);
    ::close(lease);
    copying.join();

    EXPECT_TRUE(result.failures.empty()) << result.failures.front().reason;
    ASSERT_EQ(result.done.size(), 1u);
    for (const auto& file : files) EXPECT_EQ(readFile(c.destination / file), file.string()) << file;
    EXPECT_EQ(fs::exists(source / "Album"), c.kind == Kind::copy);
    EXPECT_EQ(namesIn(c.destination).count("Album"), 1u);
    for (const auto& name : namesIn(c.destination)) EXPECT_FALSE(name.starts_with(".palvex-tmp-")) << name;
    fs::remove_all(source / "Album");
  }
  ::sigaction(SIGIO, &previous, nullptr);
}

TEST_F(FileOperationsTest, AStopBetweenItemsEndsWithWhatWasDone) {
  const auto items = fiveConflicts();
  std::stop_source stop;
  auto answers = prompt({{ConflictDecision::replace, false}, {ConflictDecision::replace, false}});
  answers->onAsk = [&](const FileURL& destination) {
    if (destination.lastPathComponent() == "b.txt") stop.request_stop();
  };
  ConflictResolver resolver(ConflictPolicy::ask, answers);
  const auto result = FileOperations::transfer(items, url(target), Kind::copy, resolver, stop.get_token());
  EXPECT_FALSE(result.cancelled);
  EXPECT_EQ(result.done.size(), 2u);
  EXPECT_EQ(readFile(target / "b.txt"), "new b.txt");
  EXPECT_EQ(readFile(target / "c.txt"), "old c.txt");
  EXPECT_EQ(namesIn(target).size(), 5u);
}

struct SharedDrive {
  const char* what;
  testing::ScratchDrive::Kind kind;
};
constexpr SharedDrive kSharedDrives[] = {{"NTFS", testing::ScratchDrive::Kind::ntfs},
                                         {"exFAT", testing::ScratchDrive::Kind::exfat}};

// Copy To and Move To onto the drives shared with other systems, mounted
// through FUSE (NTFS by ntfs-3g, exFAT by exfat-fuse), which take neither
// RENAME_NOREPLACE nor (exFAT) hard links: a file and a folder arrive whole
// under their names, from another drive and within the drive, a move's
// source goes, nothing is left beside them, the next start's sweep leaves
// them where they are, and the move can be undone.
TEST_F(FileOperationsTest, CopyAndMoveOntoNTFSAndExFATDrives) {
  const struct {
    const char* what;
    Kind kind;
    bool fromTheDrive;
  } cases[] = {
      {"copy", Kind::copy, false},
      {"move", Kind::move, false},
      {"move within the drive", Kind::move, true},
  };
  for (const SharedDrive& shared : kSharedDrives) {
    testing::ScratchDrive drive("16m", shared.kind);
    if (!drive.mounted()) GTEST_SKIP() << drive.reason();
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(shared.what) + ", " + c.what);
      const fs::path from = c.fromTheDrive ? drive / "Source" : source;
      const fs::path to = drive / "Target";
      fs::remove_all(from);
      fs::remove_all(to);
      fs::create_directories(from / "Album" / "Inner");
      fs::create_directories(to);
      writeFile(from / "photo.jpg", "photo");
      writeFile(from / "Album" / "1.jpg", "one");
      writeFile(from / "Album" / "Inner" / "2.jpg", "two");
      ConflictResolver resolver(ConflictPolicy::keepBoth, nullptr);

      const auto result =
          FileOperations::transfer({url(from / "photo.jpg"), url(from / "Album")}, url(to), c.kind, resolver);
      ASSERT_EQ(result.done.size(), 2u);
      EXPECT_TRUE(result.failures.empty()) << result.failures[0].reason;
      EXPECT_EQ(readFile(to / "photo.jpg"), "photo");
      EXPECT_EQ(readFile(to / "Album" / "1.jpg"), "one");
      EXPECT_EQ(readFile(to / "Album" / "Inner" / "2.jpg"), "two");
      EXPECT_EQ(namesIn(to), (std::set<std::string>{"photo.jpg", "Album"}));
      EXPECT_EQ(namesIn(from), c.kind == Kind::copy ? (std::set<std::string>{"photo.jpg", "Album"})
                                                    : std::set<std::string>{});

      sweepLeftovers(AppGroup::containerURL(), std::chrono::system_clock::now() + std::chrono::minutes(2));
      EXPECT_EQ(namesIn(to), (std::set<std::string>{"photo.jpg", "Album"}));
      EXPECT_EQ(readFile(to / "photo.jpg"), "photo");
      EXPECT_EQ(namesIn(to / "Album"), (std::set<std::string>{"1.jpg", "Inner"}));

      if (c.kind == Kind::move) {
        MoveTransaction{result.done}.undo();
        EXPECT_EQ(readFile(from / "Album" / "Inner" / "2.jpg"), "two");
        EXPECT_EQ(readFile(from / "photo.jpg"), "photo");
        EXPECT_TRUE(namesIn(to).empty());
      }
    }
  }
}

// A name such a drive refuses fails that item, saying so and naming the
// drive, before anything of it is copied (a folder whose own name is refused
// is not copied up to the named pipe in it, which would fail it otherwise);
// a name refused inside a folder fails the folder; the rest of the batch
// goes on, and nothing is left on the drive.
TEST_F(FileOperationsTest, ANameTheDriveRefusesFailsThatItemInWords) {
  L10n::ScopedTestMode keys;
  for (const SharedDrive& shared : kSharedDrives) {
    SCOPED_TRACE(shared.what);
    testing::ScratchDrive drive("16m", shared.kind);
    if (!drive.mounted()) GTEST_SKIP() << drive.reason();
    fs::remove_all(source);
    fs::create_directories(source / "Q: album");
    ASSERT_EQ(::mkfifo((source / "Q: album" / "pipe").c_str(), 0600), 0);
    fs::create_directories(source / "Album");
    writeFile(source / "Album" / "a:b.jpg", "ab");
    writeFile(source / "what?.txt", "what");
    writeFile(source / "fine.txt", "fine");
    fs::create_directories(drive / "Target");
    const std::string name = drive.path().filename().string();
    for (Kind kind : {Kind::copy, Kind::move}) {
      SCOPED_TRACE(kind == Kind::copy ? "copy" : "move");
      ConflictResolver resolver(ConflictPolicy::keepBoth, nullptr);
      const auto result = FileOperations::transfer(
          {url(source / "what?.txt"), url(source / "Q: album"), url(source / "Album"), url(source / "fine.txt")},
          url(drive / "Target"), kind, resolver);
      ASSERT_EQ(result.failures.size(), 3u);
      EXPECT_EQ(result.failures[0].reason, "file.problem.nameRefusedOn %@ %@(" + name + ", what?.txt)");
      EXPECT_EQ(result.failures[1].reason, "file.problem.nameRefusedOn %@ %@(" + name + ", Q: album)");
      EXPECT_EQ(result.failures[2].reason, "file.problem.nameRefusedInside %@ %@(" + name + ", Album)");
      ASSERT_EQ(result.done.size(), 1u);
      EXPECT_EQ(namesIn(drive / "Target"), std::set<std::string>{"fine.txt"});
      EXPECT_EQ(namesIn(source / "Album"), std::set<std::string>{"a:b.jpg"});
      EXPECT_TRUE(fs::exists(source / "what?.txt"));
      fs::remove(drive / "Target" / "fine.txt");
      if (kind == Kind::move) writeFile(source / "fine.txt", "fine");
    }
  }
}

}  // namespace
// The files of a folder tree with their contents (links and folders by
// their names alone).
std::map<std::string, std::string> treeOf(const fs::path& folder) {
  std::map<std::string, std::string> tree;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    const std::string name = fs::relative(entry.path(), folder).string();
    tree[name] = entry.is_regular_file() ? readFile(entry.path()) : "";
  }
  return tree;
}

// A folder mounted again over itself, read-only, for the life of the object:
// root writes into a read-only folder regardless of its mode, not into a
// read-only mount.
class ReadOnlyFolder {
 public:
  explicit ReadOnlyFolder(const fs::path& folder) : folder_(folder) {
    if (::mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr) != 0) {
      reason_ = std::string("cannot bind a folder (needs root): ") + std::strerror(errno);
      return;
    }
    if (::mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0) {
      reason_ = std::string("cannot make a bound folder read-only: ") + std::strerror(errno);
      ::umount2(folder.c_str(), MNT_DETACH);
      return;
    }
    made_ = true;
  }
  ~ReadOnlyFolder() {
    if (made_) ::umount2(folder_.c_str(), MNT_DETACH);
  }
  ReadOnlyFolder(const ReadOnlyFolder&) = delete;
  ReadOnlyFolder& operator=(const ReadOnlyFolder&) = delete;
  bool made() const { return made_; }
  const std::string& reason() const { return reason_; }

 private:
  fs::path folder_;
  bool made_ = false;
  std::string reason_;
};

// Has the drive of `item` write everything to its disk.
void syncDrive(const fs::path& item) {
  const int fd = ::open(item.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(::syncfs(fd), 0);
  ::close(fd);
}

// Sets or clears a file's immutable flag (which root obeys too).
bool setImmutable(const fs::path& file, bool on) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  int flags = 0;
  bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
  done = done && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  ::close(fd);
  return done;
}

// A move to another drive is on that drive's disk before its sources go,
// and so is the undo's move back: the drive cut off right afterwards (what
// its journal had not committed lost, as when a stick loses power) holds
// every item whole under its final name, a folder's and a file's alike,
// with nothing left under a hidden name.
TEST_F(FileOperationsTest, AMoveAcrossDrivesIsOnTheDestinationsDiskBeforeItsSourceGoes) {
  const std::map<std::string, std::string> album = {{"1.jpg", "one"}, {"2.jpg", "two"}, {"3.jpg", "three"},
                                                    {"Sub", ""},      {"Sub/4.jpg", "four"}};
  const auto makeItems = [&](const fs::path& folder) {
    fs::create_directories(folder / "Album" / "Sub");
    for (const auto& [name, bytes] : album) {
      if (name != "Sub") writeFile(folder / "Album" / name, bytes);
    }
    writeFile(folder / "loose.jpg", "loose");
  };
  ConflictResolver resolver(ConflictPolicy::keepBoth, nullptr);
  for (const bool undo : {false, true}) {
    SCOPED_TRACE(undo ? "the undo's move back" : "the move");
    testing::ScratchDrive drive("16m", testing::ScratchDrive::Kind::ext4);
    if (!drive.mounted()) GTEST_SKIP() << drive.reason();
    // The move goes to the drive; the undo's move back goes to it too.
    const fs::path from = undo ? drive / "Pictures" : source;
    const fs::path to = undo ? target : drive / "Pictures";
    fs::remove_all(target);
    fs::create_directories(target);
    fs::create_directories(drive / "Pictures");
    makeItems(from);
    // What the drive holds now is on its disk: only what the move does is not.
    syncDrive(drive.path());
    const auto moved =
        FileOperations::transfer({url(from / "Album"), url(from / "loose.jpg")}, url(to), Kind::move, resolver);
    ASSERT_EQ(moved.done.size(), 2u);
    ASSERT_TRUE(moved.failures.empty());
    if (undo) {
      syncDrive(drive.path());
      MoveTransaction{moved.done}.undo();
      EXPECT_TRUE(namesIn(to).empty());
    } else {
      EXPECT_TRUE(namesIn(from).empty());
    }

    ASSERT_TRUE(drive.cutOffAndMountAgain()) << drive.reason();
    std::map<std::string, std::string> pictures = {{"Album", ""}, {"loose.jpg", "loose"}};
    for (const auto& [name, bytes] : album) pictures["Album/" + name] = bytes;
    EXPECT_EQ(treeOf(drive / "Pictures"), pictures);
  }
}

// A move across drives whose source cannot be removed is not a success:
// where the source's drive or a folder in it refuses changes, the move is
// refused before anything is copied (the item fails with its reason, the
// source stays whole, nothing arrives); a source that still cannot be
// removed (a file that may not be deleted) fails its item with the copy in
// place and the reason, and stays out of the undo, which takes back only
// what moved.
TEST_F(FileOperationsTest, AMoveWhoseSourceCannotBeRemovedFailsTheItem) {
  if (::geteuid() != 0) GTEST_SKIP() << "read-only mounts need root";
  L10n::ScopedTestMode keys;
  ConflictResolver resolver(ConflictPolicy::keepBoth, nullptr);
  const auto makeItems = [](const fs::path& folder) {
    fs::create_directories(folder / "Album" / "Locked");
    writeFile(folder / "Album" / "a.jpg", "a");
    writeFile(folder / "Album" / "Locked" / "b.jpg", "b");
    writeFile(folder / "loose.jpg", "loose");
  };
  const std::map<std::string, std::string> album = {{"a.jpg", "a"}, {"Locked", ""}, {"Locked/b.jpg", "b"}};
  const auto driveNameOf = [](const fs::path& folder) {
    const fs::path mountPoint = mountPointOf(folder);
    return mountPoint.has_filename() ? mountPoint.filename().string() : mountPoint.string();
  };

  {
    SCOPED_TRACE("a read-only drive");
    testing::ScratchDrive drive;
    if (!drive.mounted()) GTEST_SKIP() << drive.reason();
    makeItems(drive.path());
    ASSERT_TRUE(drive.makeReadOnly()) << drive.reason();
    const auto moved = FileOperations::transfer({url(drive / "Album"), url(drive / "loose.jpg")}, url(target),
                                                Kind::move, resolver);
    EXPECT_TRUE(moved.done.empty());
    const std::string drivePart = ", " + drive.path().filename().string() + ", transfer.reason.readOnly)";
    EXPECT_EQ(moved.failures, (std::vector<ActionFailure>{
                                  {url(drive / "Album"), "transfer.problem.sourceStays %@ %@ %@(Album" + drivePart},
                                  {url(drive / "loose.jpg"),
                                   "transfer.problem.sourceStays %@ %@ %@(loose.jpg" + drivePart}}));
    EXPECT_TRUE(namesIn(target).empty());
    EXPECT_EQ(treeOf(drive / "Album"), album);
  }
  {
    SCOPED_TRACE("a read-only folder inside the item");
    testing::ScratchDrive drive;
    if (!drive.mounted()) GTEST_SKIP() << drive.reason();
    makeItems(source);
    const ReadOnlyFolder locked(source / "Album" / "Locked");
    if (!locked.made()) GTEST_SKIP() << locked.reason();
    const auto moved = FileOperations::transfer({url(source / "Album"), url(source / "loose.jpg")},
                                                url(drive.path()), Kind::move, resolver);
    EXPECT_EQ(moved.failures,
              (std::vector<ActionFailure>{
                  {url(source / "Album"), "transfer.problem.sourceStays %@ %@ %@(Album, Locked, transfer.reason.readOnly)"}}));
    ASSERT_EQ(moved.done.size(), 1u);
    EXPECT_EQ(moved.done[0].destination, url(drive / "loose.jpg"));
    EXPECT_EQ(namesIn(drive.path()), std::set<std::string>{"loose.jpg"});
    EXPECT_EQ(treeOf(source / "Album"), album);
  }
  fs::remove_all(source);
  fs::create_directories(source);
  {
    SCOPED_TRACE("a file inside the item that may not be deleted");
    testing::ScratchDrive drive("8m", testing::ScratchDrive::Kind::ext4);
    if (!drive.mounted()) GTEST_SKIP() << drive.reason();
    makeItems(drive.path());
    if (!setImmutable(drive / "Album" / "Locked" / "b.jpg", true)) GTEST_SKIP() << "no immutable files here";
    const auto moved = FileOperations::transfer({url(drive / "Album"), url(drive / "loose.jpg")}, url(target),
                                                Kind::move, resolver);
    EXPECT_EQ(moved.failures, (std::vector<ActionFailure>{
                                  {url(drive / "Album"), "transfer.problem.sourceKept %@ %@ %@(Album, " +
                                                             driveNameOf(target) + ", transfer.reason.permission)"}}));
    ASSERT_EQ(moved.done.size(), 1u);
    EXPECT_EQ(moved.done[0].source, url(drive / "loose.jpg"));
    EXPECT_EQ(treeOf(target / "Album"), album);
    EXPECT_EQ(readFile(drive / "Album" / "Locked" / "b.jpg"), "b");
    // The undo moves back what moved and leaves the copy of what did not.
    MoveTransaction{moved.done}.undo();
    EXPECT_EQ(readFile(drive / "loose.jpg"), "loose");
    EXPECT_EQ(namesIn(target), std::set<std::string>{"Album"});
    setImmutable(drive / "Album" / "Locked" / "b.jpg", false);
  }
}

}  // namespace palvex
