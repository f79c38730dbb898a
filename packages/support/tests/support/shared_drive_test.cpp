// Moves that never replace on the drives shared with other systems, mounted
// through FUSE as the desktop mounts them: NTFS (ntfs-3g with
// `windows_names`) and exFAT (exfat-fuse). Neither takes RENAME_NOREPLACE,
// and exFAT has no hard links, so files and folders alike reach their names
// through a reserved placeholder.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "palvex/support/AppGroup.hpp"
#include "palvex/support/FileSystem.hpp"
#include "palvex/support/ScratchLedger.hpp"
#include "palvex/testing/ScratchDrive.hpp"
#include "palvex/testing/TestEnvironment.hpp"

namespace palvex {
namespace {

namespace fs = std::filesystem;
using palvex::testing::namesIn;
using palvex::testing::readFile;
using palvex::testing::ScratchDrive;
using palvex::testing::writeFile;

struct SharedDrive {
  const char* what;
  ScratchDrive::Kind kind;
};
constexpr SharedDrive kSharedDrives[] = {{"NTFS", ScratchDrive::Kind::ntfs}, {"exFAT", ScratchDrive::Kind::exfat}};

// The records in the current container's scratch ledger.
std::vector<ScratchLedger::Record> ledgerRecords() {
  std::vector<ScratchLedger::Record> seen;
  ScratchLedger(AppGroup::containerURL())
      .rewrite(
          [&](const std::vector<ScratchLedger::Record>& records) {
            seen = records;
            return records;
          },
          ScratchLedger::NotedFolders::keep);
  return seen;
}

TEST(SharedDriveTest, FilesAndFoldersMoveThereAndNothingIsEverReplaced) {
  for (const SharedDrive& shared : kSharedDrives) {
    SCOPED_TRACE(shared.what);
    testing::ScopedHome home;
    ScratchDrive drive("16m", shared.kind);
    if (!drive.mounted()) GTEST_SKIP() << drive.reason();
    fs::create_directories(drive / "Album" / "Inner");
    writeFile(drive / "Album" / "Inner" / "1.jpg", "one");
    writeFile(drive / "a.txt", "a");
    fs::create_directories(drive / "Dest");

    EXPECT_FALSE(tryMoveWithoutReplacing(drive / "a.txt", drive / "Dest" / "a.txt"));
    EXPECT_FALSE(tryMoveWithoutReplacing(drive / "Album", drive / "Dest" / "Album"));
    EXPECT_EQ(readFile(drive / "Dest" / "a.txt"), "a");
    EXPECT_EQ(readFile(drive / "Dest" / "Album" / "Inner" / "1.jpg"), "one");
    EXPECT_EQ(namesIn(drive.path()), (std::set<std::string>{"Dest"}));
    EXPECT_EQ(namesIn(drive / "Dest"), (std::set<std::string>{"a.txt", "Album"}));
    // Each name was recorded before it was reserved.
    std::set<std::string> reserved;
    for (const auto& record : ledgerRecords()) {
      if (record.kind == ScratchLedger::Record::Kind::reserved) reserved.insert(record.path);
    }
    EXPECT_TRUE(reserved.contains((drive / "Dest" / "Album").string()));

    // What is at a name stays: a file, a folder, an empty folder.
    writeFile(drive / "b.txt", "b");
    fs::create_directories(drive / "Other");
    fs::create_directories(drive / "Dest" / "Empty");
    const struct {
      const char* what;
      fs::path from;
      fs::path to;
    } taken[] = {
        {"a file onto a file", drive / "b.txt", drive / "Dest" / "a.txt"},
        {"a folder onto a folder", drive / "Other", drive / "Dest" / "Album"},
        {"a folder onto an empty folder", drive / "Other", drive / "Dest" / "Empty"},
        {"a file onto an empty folder", drive / "b.txt", drive / "Dest" / "Empty"},
    };
    for (const auto& move : taken) {
      SCOPED_TRACE(move.what);
      EXPECT_EQ(tryMoveWithoutReplacing(move.from, move.to), std::errc::file_exists);
    }
    EXPECT_EQ(readFile(drive / "Dest" / "a.txt"), "a");
    EXPECT_EQ(readFile(drive / "b.txt"), "b");
    EXPECT_EQ(namesIn(drive / "Dest" / "Album"), (std::set<std::string>{"Inner"}));
    EXPECT_EQ(namesIn(drive.path()), (std::set<std::string>{"Dest", "Other", "b.txt"}));
    EXPECT_EQ(namesIn(drive / "Dest"), (std::set<std::string>{"a.txt", "Album", "Empty"}));
  }
}

TEST(SharedDriveTest, ANameTheDriveRefusesIsToldAsSuchAndLeavesNothing) {
  for (const SharedDrive& shared : kSharedDrives) {
    SCOPED_TRACE(shared.what);
    testing::ScopedHome home;
    ScratchDrive drive("16m", shared.kind);
    if (!drive.mounted()) GTEST_SKIP() << drive.reason();
    writeFile(drive / "b.txt", "b");
    fs::create_directories(drive / "Other");
    fs::create_directories(drive / "Dest");
    for (const char* name : {"what?.txt", "a:b", "x|y", "bad\xff"}) {
      SCOPED_TRACE(name);
      EXPECT_TRUE(isNameRefused(tryMoveWithoutReplacing(drive / "b.txt", drive / "Dest" / name)));
      EXPECT_TRUE(isNameRefused(tryMoveWithoutReplacing(drive / "Other", drive / "Dest" / name)));
      // Asked up front, through a hidden folder of its own.
      EXPECT_TRUE(isNameRefused(nameProblemOnDrive(drive / "Dest", drive / "Dest" / ".probe", name)));
    }
    EXPECT_FALSE(nameProblemOnDrive(drive / "Dest", drive / "Dest" / ".probe", "fine.txt"));
    EXPECT_TRUE(namesIn(drive / "Dest").empty());
    EXPECT_EQ(readFile(drive / "b.txt"), "b");
    EXPECT_TRUE(fs::is_directory(drive / "Other"));
  }
}

}  // namespace
}  // namespace palvex
