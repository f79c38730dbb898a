// The Trash of an item on another drive than the home folder's: it goes to
// the Trash at the top of that drive, laid out as file managers share it,
// and comes back from there; an unsafe Trash folder there is never used.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "palvex/platform/Trash.hpp"
#include "palvex/testing/ScratchDrive.hpp"
#include "palvex/testing/TestEnvironment.hpp"

namespace palvex {
namespace {

namespace fs = std::filesystem;

// The effective user id in decimal, because the Trash's path carries it in both layouts:
// ".Trash-0" or ".Trash/0" when the tests run as root.
const std::string kUid = std::to_string(::geteuid());

// Uses lstat so that a link reports its own mode, not its target's. The mask drops the file type
// and keeps the sticky bit, so a folder's 040700 compares as 0700. A failed lstat fails the test
// and yields 0, as the struct starts zeroed.
mode_t modeOf(const fs::path& path) {
  struct stat info {};
  EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

class DriveTrashTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip in SetUp also keeps the test body from running, so the tests below can take the drive
    // as mounted.
    if (!drive_.mounted()) GTEST_SKIP() << drive_.reason();
  }
  fs::path place(const std::string& relative, const std::string& contents) const {
    const auto path = drive_ / relative;
    fs::create_directories(path.parent_path());
    testing::writeFile(path, contents);
    return path;
  }
  // Removes every Trash folder from the top of the drive.
  void clearTrashes() const {
    // The prefix matches the shared ".Trash" as well as ".Trash-<uid>". On a link, remove_all
    // deletes the link and leaves its target, which is why the loop below removes "elsewhere"
    // itself.
    for (const auto& entry : fs::directory_iterator(drive_.path()))
      if (entry.path().filename().native().starts_with(".Trash")) fs::remove_all(entry.path());
  }

  testing::ScopedHome home_;
  testing::ScratchDrive drive_;
};

TEST_F(DriveTrashTest, AnItemGoesToTheTrashAtTheTopOfItsDriveAndComesBack) {
  const struct {
    const char* what;
    std::function<void(const fs::path& top)> prepare;
    std::string trashFolder;  // below the top of the drive
  } cases[] = {
      {"no Trash yet", [](const fs::path&) {}, ".Trash-" + kUid},
      {"a shared Trash made for all users",
       [](const fs::path& top) {
         fs::create_directory(top / ".Trash");
         // Set separately because create_directory is subject to the umask, which would usually
         // strip write permission for others.
         fs::permissions(top / ".Trash", static_cast<fs::perms>(01777));
       },
       ".Trash/" + kUid},
      {"a shared Trash without the sticky bit is not used",
       [](const fs::path& top) {
         fs::create_directory(top / ".Trash");
         fs::permissions(top / ".Trash", static_cast<fs::perms>(0777));
       },
       ".Trash-" + kUid},
      {"a link named .Trash is not followed",
       [](const fs::path& top) {
         fs::create_directory(top / "elsewhere");
         // The target gets the very mode accepted in the shared case above, so being a link is the
         // one reason left to pass it over.
         fs::permissions(top / "elsewhere", static_cast<fs::perms>(01777));
         fs::create_directory_symlink(top / "elsewhere", top / ".Trash");
       },
       ".Trash-" + kUid},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The cases share one drive, so what an earlier one prepared must go before the next prepares
    // its own.
    clearTrashes();
    fs::remove_all(drive_ / "elsewhere");
    c.prepare(drive_.path());
    // The case's name serves as the contents, so a file left by another case cannot pass for this
    // one.
    const auto item = place("Photos/summer 1.jpg", c.what);

    const Trash trash = Trash::forItem(item);
    EXPECT_EQ(trash.folder(), drive_ / c.trashFolder);
    EXPECT_EQ(trash.topdir(), drive_.path());
    const auto landed = trash.trash(item);
    EXPECT_EQ(landed, drive_ / c.trashFolder / "files" / "summer 1.jpg");
    EXPECT_EQ(modeOf(drive_ / c.trashFolder), 0700u);
    // symlink_status does not follow links, so even a dangling link left at the old place would
    // count as existing.
    EXPECT_FALSE(fs::exists(fs::symlink_status(item)));
    EXPECT_EQ(testing::readFile(landed), c.what);
    // File managers read the path from the top of the drive.
    const std::string record = testing::readFile(drive_ / c.trashFolder / "info" / "summer 1.jpg.trashinfo");
    // The newlines on both sides pin the whole value: no leading slash or mount point, the
    // separator kept, and the space written as %20.
    EXPECT_NE(record.find("\nPath=Photos/summer%201.jpg\n"), std::string::npos) << record;
    // Had the link been followed, the user's folder would have been created inside its target.
    EXPECT_FALSE(fs::exists(drive_ / "elsewhere" / kUid));
    EXPECT_FALSE(fs::exists(home_.dataHome() / "Trash" / "files" / "summer 1.jpg"));

    // Found again from where it landed alone, as an Undo does.
    EXPECT_EQ(Trash::holding(landed).restore(landed), item);
    EXPECT_EQ(testing::readFile(item), c.what);
    EXPECT_TRUE(fs::is_empty(drive_ / c.trashFolder / "info"));
  }
}

TEST_F(DriveTrashTest, AnUnsafeTrashFolderIsRefusedAndNothingMoves) {
  const auto item = place("notes.txt", "keep");
  fs::create_directory(drive_ / "elsewhere");
  // With no shared ".Trash" on the drive, the per-user name is the last choice, and here it is a
  // link.
  fs::create_directory_symlink(drive_ / "elsewhere", drive_ / (".Trash-" + kUid));
  try {
    // The refusal has to come from choosing the Trash, before trash() is called at all.
    Trash::forItem(item);
    ADD_FAILURE() << "used a link as the Trash";
  } catch (const fs::filesystem_error& error) {
    EXPECT_EQ(error.code(), std::make_error_code(std::errc::operation_not_permitted));
  }
  EXPECT_EQ(testing::readFile(item), "keep");
  EXPECT_TRUE(fs::is_empty(drive_ / "elsewhere"));

  // Giving a folder to another owner takes root's rights, so other users skip this part.
  if (::geteuid() == 0) {
    // Another user's folder under this user's name.
    fs::remove(drive_ / (".Trash-" + kUid));
    fs::create_directory(drive_ / (".Trash-" + kUid));
    ASSERT_EQ(::chown((drive_ / (".Trash-" + kUid)).c_str(), 4242, 4242), 0);
    EXPECT_THROW(Trash::forItem(item), fs::filesystem_error);
    EXPECT_EQ(testing::readFile(item), "keep");
  }
}

TEST_F(DriveTrashTest, ItemsOnBothDrivesGoTogetherOrNotAtAll) {
  const auto onDrive = place("a.txt", "drive");
  const auto atHome = home_.home() / "b.txt";
  testing::writeFile(atHome, "home");
  // Each item goes to the Trash of its own drive, and the results keep the order of the arguments.
  const auto landed = Trash::trashTogether({onDrive, atHome});
  EXPECT_EQ(landed, (std::vector<fs::path>{drive_ / (".Trash-" + kUid) / "files" / "a.txt",
                                           home_.dataHome() / "Trash" / "files" / "b.txt"}));
  // Puts both files back, since the failing call below needs them at their old places.
  for (const auto& item : landed) Trash::holding(item).restore(item);

  // The missing item comes last, so the call has two good items ahead of it, on different drives,
  // that must end up where they were.
  EXPECT_THROW(Trash::trashTogether({onDrive, atHome, drive_ / "missing.txt"}), fs::filesystem_error);
  EXPECT_EQ(testing::readFile(onDrive), "drive");
  EXPECT_EQ(testing::readFile(atHome), "home");
}

TEST_F(DriveTrashTest, ARecordOnTheDriveNamesOnlyAPlaceBelowItsTop) {
  // Built directly rather than through forItem, so nothing has created its folders yet and the
  // info folder is made by hand.
  const Trash trash(drive_ / (".Trash-" + kUid), drive_.path());
  fs::create_directories(trash.infoFolder());
  const struct {
    const char* name;
    std::string path;
    std::optional<fs::path> location;
  } cases[] = {
      {"relative", "Photos/a%20b.jpg", drive_ / "Photos" / "a b.jpg"},
      {"absolute", "/etc/passwd", std::nullopt},
      {"climbing out", "Photos/../../x", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::writeFile(trash.infoFolder() / (std::string(c.name) + ".trashinfo"),
                       "[Trash Info]\nPath=" + c.path + "\nDeletionDate=2026-01-01T00:00:00\n");
    // No file exists under "files" here: the location comes from the record of the same name.
    // "Photos/a%20b.jpg" is decoded and joined to the top, while "Photos/../../x" would end one
    // level above it and gives none.
    EXPECT_EQ(trash.originalLocation(trash.filesFolder() / c.name), c.location);
  }
}

}  // namespace
}  // namespace palvex
