// The home Trash: where items go, what their records say, and that a failure
// moves nothing and leaves no record.

#include "palvex/platform/Trash.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <optional>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "palvex/testing/TestEnvironment.hpp"

namespace palvex {
namespace {

namespace fs = std::filesystem;

// 2026-12-16 02:53:01 UTC
const auto kDeletedAt = std::chrono::system_clock::from_time_t(1797389581);

// Sorted because directory iteration has no fixed order. The error code makes a folder that cannot
// be opened, such as one not created yet, count as empty instead of throwing.
std::vector<std::string> entries(const fs::path& folder) {
  std::vector<std::string> names;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(folder, error)) names.push_back(entry.path().filename().native());
  std::sort(names.begin(), names.end());
  return names;
}

class HomeTrashTest : public ::testing::Test {
 protected:
  // The deletion date is written in local time, so the zone is fixed to UTC. The member sets TZ
  // before this body runs, and tzset then makes the C library read it.
  HomeTrashTest() : timeZone_("TZ", "UTC") { ::tzset(); }
  ~HomeTrashTest() override { ::tzset(); }

  // Builds a new object for each call, with a clock that stands still. What one call knows of an
  // earlier one therefore has to come from the disk, and the dates in records can be compared
  // exactly.
  Trash trash() const { return Trash(home_.dataHome() / "Trash", [] { return kDeletedAt; }); }
  fs::path place(const std::string& relative, const std::string& contents = "data") const {
    const auto path = home_.home() / relative;
    fs::create_directories(path.parent_path());
    testing::writeFile(path, contents);
    return path;
  }
  // Takes the name inside "files", which may differ from the item's original name, and reads the
  // record that belongs to it.
  std::string record(const std::string& name) const {
    return testing::readFile(home_.dataHome() / "Trash" / "info" / (name + ".trashinfo"));
  }

  testing::ScopedHome home_;
  testing::ScopedEnv timeZone_;
};

TEST_F(HomeTrashTest, MovesItemsAndRecordsWhereTheyCameFrom) {
  const struct {
    const char* what;
    std::string item;      // below the home folder
    std::string trashed;   // name in "files"
    std::string pathText;  // the record's Path value, after the home folder
  } cases[] = {
      {"a file", "Documents/Report.pdf", "Report.pdf", "/Documents/Report.pdf"},
      {"spaces and reserved characters", "My Files/a b#c%d?.txt", "a b#c%d?.txt", "/My%20Files/a%20b%23c%25d%3F.txt"},
      {"bytes that are no UTF-8", "Old/caf\xE9.txt", "caf\xE9.txt", "/Old/caf%E9.txt"},
      {"a hidden file", "Work/.env", ".env", "/Work/.env"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto item = place(c.item, c.what);
    const auto landed = trash().trash(item);
    EXPECT_EQ(landed, home_.dataHome() / "Trash" / "files" / c.trashed);
    EXPECT_FALSE(fs::exists(fs::symlink_status(item)));
    EXPECT_EQ(testing::readFile(landed), c.what);
    // Compares the whole record, so the order of its lines counts too. The home folder's path is
    // put in unescaped, which requires that it has no characters needing an escape. In the rest,
    // "#" becomes %23, "%" becomes %25 and the lone byte E9 becomes %E9, while slashes stay.
    EXPECT_EQ(record(c.trashed), "[Trash Info]\nPath=" + home_.home().native() + c.pathText +
                                     "\nDeletionDate=2026-12-16T02:53:01\n");
    // Reading the record back must undo the escapes byte for byte, also where the name is not
    // valid UTF-8.
    EXPECT_EQ(trash().originalLocation(landed), item);
  }
}

TEST_F(HomeTrashTest, TakesFoldersWholeAndLinksThemselves) {
  place("Project/src/main.cpp", "int main() {}");
  const auto target = place("target.txt", "target");
  fs::create_symlink(target, home_.home() / "link");

  // With the trailing slash, the path's filename() is empty, so the name has to be taken from the
  // component before it.
  const auto folder = trash().trash(home_.home() / "Project/");
  EXPECT_EQ(folder.filename(), "Project");
  EXPECT_EQ(testing::readFile(folder / "src" / "main.cpp"), "int main() {}");
  EXPECT_FALSE(fs::exists(home_.home() / "Project"));
  EXPECT_EQ(trash().originalLocation(folder), home_.home() / "Project");

  // The link itself moves and must still be a link in the Trash. Following it would have taken the
  // target away instead.
  const auto link = trash().trash(home_.home() / "link");
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(testing::readFile(target), "target");
}

TEST_F(HomeTrashTest, AnItemUnderAStandInNameGoesInAsTheItemItStandsFor) {
  // Takes the plain name in the Trash first, so the item below has to be numbered.
  const auto first = trash().trash(place("Old/Report.pdf", "older"));
  const auto standIn = place("Work/.scratch-1", "old report");
  const auto own = home_.home() / "Work" / "Report.pdf";
  testing::writeFile(own, "new report");  // the own name is taken: the item cannot simply go back

  // The first path is what moves; the second gives the name in the Trash and the Path in the
  // record. The file that really sits at the second path is left alone.
  const auto landed = trash().trash(standIn, own);
  EXPECT_EQ(first.filename(), "Report.pdf");
  EXPECT_EQ(landed, home_.dataHome() / "Trash" / "files" / "Report 2.pdf");
  EXPECT_FALSE(fs::exists(fs::symlink_status(standIn)));
  EXPECT_EQ(testing::readFile(landed), "old report");
  EXPECT_EQ(record("Report 2.pdf"), "[Trash Info]\nPath=" + own.native() + "\nDeletionDate=2026-12-16T02:53:01\n");
  EXPECT_EQ(trash().originalLocation(landed), own);

  // Restoring does not replace a file, so the one at the recorded place has to go first.
  fs::remove(own);
  EXPECT_EQ(trash().restore(landed), own);
  EXPECT_EQ(testing::readFile(own), "old report");
}

TEST_F(HomeTrashTest, NumbersANameTheTrashHoldsAlready) {
  const auto first = trash().trash(place("a/Report.pdf", "a"));
  const auto second = trash().trash(place("b/Report.pdf", "b"));
  // A stray entry without a record still holds its name.
  testing::writeFile(home_.dataHome() / "Trash" / "files" / "Report 3.pdf", "stray");
  // "Report 2.pdf" is held by the second item and "Report 3.pdf" by the stray file, so the next
  // free number is 4.
  const auto third = trash().trash(place("c/Report.pdf", "c"));
  const auto dotted = trash().trash(place("d/.bashrc", "d"));
  const auto dottedAgain = trash().trash(place("e/.bashrc", "e"));

  EXPECT_EQ(first.filename(), "Report.pdf");
  EXPECT_EQ(second.filename(), "Report 2.pdf");
  EXPECT_EQ(third.filename(), "Report 4.pdf");
  EXPECT_EQ(dotted.filename(), ".bashrc");
  // A leading dot does not begin an extension, so the number goes at the end instead of before
  // ".bashrc".
  EXPECT_EQ(dottedAgain.filename(), ".bashrc 2");
  EXPECT_EQ(testing::readFile(third), "c");
  EXPECT_EQ(trash().originalLocation(second), home_.home() / "b/Report.pdf");
  EXPECT_EQ(trash().originalLocation(third), home_.home() / "c/Report.pdf");
  // The stray file has no record, so there are five for six files. A space sorts before a dot,
  // which puts the numbered names first.
  EXPECT_EQ(entries(home_.dataHome() / "Trash" / "info"),
            (std::vector<std::string>{".bashrc 2.trashinfo", ".bashrc.trashinfo", "Report 2.pdf.trashinfo",
                                      "Report 4.pdf.trashinfo", "Report.pdf.trashinfo"}));
}

TEST_F(HomeTrashTest, ShortensANameWhoseRecordWouldBeTooLong) {
  // 123 two-byte letters and ".txt": 250 bytes, a legal name, but with
  // ".trashinfo" the record's name would not be.
  std::string stem;
  // Each round adds one letter of two bytes, 246 bytes in all. With ".txt" that is 250, and
  // ".trashinfo" would bring the record's name to 260, over the limit of 255.
  for (int index = 0; index < 123; ++index) stem += "\xC3\xA9";
  const auto item = place("long/" + stem + ".txt");
  const auto landed = trash().trash(item);
  const std::string name = landed.filename().native();
  EXPECT_LT(name.size(), stem.size() + 4);
  // Leaves at most 245 bytes for the name itself.
  EXPECT_LE(name.size() + std::string(".trashinfo").size(), 255u);
  EXPECT_TRUE(name.ends_with(".txt"));
  // What is kept must be an unchanged beginning of the original stem, with the cut made just
  // before the extension.
  EXPECT_TRUE(stem.starts_with(name.substr(0, name.size() - 4)));
  // The letters take two bytes each and ".txt" takes four, so an odd length would mean half a
  // letter.
  EXPECT_EQ(name.size() % 2, 0u) << "cut inside a letter";
  // The name in the Trash is shortened, but the record still holds the full one.
  EXPECT_EQ(trash().originalLocation(landed), item);
}

TEST_F(HomeTrashTest, AFailureMovesNothingAndLeavesNoRecord) {
  // Creates the Trash's folders, so that leftovers would show.
  trash().trash(place("warm-up"));
  // Taken after the warm-up, so its own record is part of what must stay unchanged.
  const auto infoBefore = entries(home_.dataHome() / "Trash" / "info");

  const struct {
    const char* what;
    fs::path item;
    std::optional<std::errc> error;  // none: whatever the move reports
  } cases[] = {
      {"a missing item", home_.home() / "missing.txt", std::errc::no_such_file_or_directory},
      {"another file system", "/proc/version", std::errc::cross_device_link},
      // Renaming a folder into itself fails after its name was claimed.
      {"a folder holding the Trash", home_.dataHome(), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      trash().trash(c.item);
      ADD_FAILURE() << "no failure";
    } catch (const fs::filesystem_error& error) {
      // Where no code is given, any filesystem_error will do, but the checks below still apply.
      if (c.error) {
        EXPECT_EQ(error.code(), std::make_error_code(*c.error)) << error.what();
      }
    }
    // A record written to claim the name before the move failed must be gone again.
    EXPECT_EQ(entries(home_.dataHome() / "Trash" / "info"), infoBefore);
    EXPECT_EQ(entries(home_.dataHome() / "Trash" / "files"), (std::vector<std::string>{"warm-up"}));
  }
  // A rename cannot cross file systems, and the item must not be copied and deleted instead.
  EXPECT_TRUE(fs::exists("/proc/version"));
  EXPECT_TRUE(fs::is_directory(home_.dataHome() / "Trash"));
}

TEST_F(HomeTrashTest, TrashesTogetherOrPutsEverythingBack) {
  const auto a = place("a.txt", "a");
  const auto b = place("sub/b.txt", "b");
  const auto landed = Trash::trashTogether({a, b});
  EXPECT_EQ(landed, (std::vector<fs::path>{home_.dataHome() / "Trash/files/a.txt",
                                           home_.dataHome() / "Trash/files/b.txt"}));

  const auto c = place("c.txt", "c");
  const auto d = place("d.txt", "d");
  // The missing item is last, so the two good ones before it have to be back in place after the
  // failure.
  EXPECT_THROW(Trash::trashTogether({c, d, home_.home() / "gone.txt"}), fs::filesystem_error);
  EXPECT_EQ(testing::readFile(c), "c");
  EXPECT_EQ(testing::readFile(d), "d");
  // The earlier, successful call keeps its items: just the failed call is undone, with no trace of
  // "c.txt" or "d.txt".
  EXPECT_EQ(entries(home_.dataHome() / "Trash" / "info"),
            (std::vector<std::string>{"a.txt.trashinfo", "b.txt.trashinfo"}));
  EXPECT_EQ(entries(home_.dataHome() / "Trash" / "files"), (std::vector<std::string>{"a.txt", "b.txt"}));
}

TEST_F(HomeTrashTest, RestoresWithoutReplacing) {
  const auto item = place("notes.txt", "old");
  const auto landed = trash().trash(item);
  // Takes the original place again, so the restore has nowhere to go.
  testing::writeFile(item, "new");
  try {
    trash().restore(landed);
    ADD_FAILURE() << "replaced the new file";
  } catch (const fs::filesystem_error& error) {
    EXPECT_EQ(error.code(), std::make_error_code(std::errc::file_exists));
  }
  EXPECT_EQ(testing::readFile(item), "new");
  // A refused restore leaves the trashed file where it was, which lets the second attempt below
  // succeed.
  EXPECT_EQ(testing::readFile(landed), "old");

  fs::remove(item);
  EXPECT_EQ(trash().restore(landed), item);
  EXPECT_EQ(testing::readFile(item), "old");
  EXPECT_TRUE(entries(home_.dataHome() / "Trash" / "info").empty());
  // The location is known from the record alone, and the restore has removed it.
  EXPECT_EQ(trash().originalLocation(landed), std::nullopt);
}

TEST_F(HomeTrashTest, RecordsThatNameNoAbsolutePathGiveNoLocation) {
  const auto info = home_.dataHome() / "Trash" / "info";
  // Nothing has been trashed in this test, so the folder for the handwritten records has to be
  // made here.
  fs::create_directories(info);
  const struct {
    const char* name;
    std::string contents;
    std::optional<fs::path> location;
  } cases[] = {
      {"good", "[Trash Info]\r\nDeletionDate=2026-01-01T00:00:00\r\nPath=/x/a%20b\r\n", fs::path("/x/a b")},
      {"relative", "[Trash Info]\nPath=x/a\n", std::nullopt},
      {"bad escape", "[Trash Info]\nPath=/x/a%2\n", std::nullopt},
      {"encoded NUL", "[Trash Info]\nPath=/x/a%00b\n", std::nullopt},
      {"other group", "[Other]\nPath=/x/a\n", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::writeFile(info / (std::string(c.name) + ".trashinfo"), c.contents);
    // The good record has CRLF line ends and its Path after the date, so neither may matter. The
    // others give no location: "%2" lacks a digit, "%00" would put a NUL into the path, and a Path
    // under another group does not count.
    EXPECT_EQ(trash().originalLocation(home_.dataHome() / "Trash" / "files" / c.name), c.location);
  }
}

TEST(HomeTrash, CurrentFollowsTheDataHome) {
  testing::ScopedHome home;
  EXPECT_EQ(Trash::current().folder(), home.dataHome() / "Trash");
  // The XDG rules say to ignore a relative path in this variable, so the default below the home
  // folder applies rather than a folder below the working directory.
  testing::ScopedEnv relative("XDG_DATA_HOME", "relative/data");
  EXPECT_EQ(Trash::current().folder(), home.home() / ".local/share/Trash");
}

}  // namespace
}  // namespace palvex
