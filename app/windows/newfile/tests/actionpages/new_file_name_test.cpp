// The checks of the new-file name prompt.

#include <gtest/gtest.h>

#include <fstream>

#include "palvex/core/l10n/L10n.hpp"
#include "palvex/testing/TestEnvironment.hpp"
#include "palvex/windows/newfile/NewFileName.hpp"

namespace palvex {
namespace {

TEST(NewFileName, Problems) {
  // Texts come back as their keys in this mode, with arguments in brackets, so the expectations
  // hold in any language.
  L10n::ScopedTestMode keys;
  testing::TempDir folder;
  std::ofstream(folder / "taken.txt") << "x";
  std::filesystem::create_directory(folder / "Taken Folder");
  // The target is never created. A lookup that followed the link would call the name free.
  std::filesystem::create_symlink(folder / "nowhere", folder / "dangling");

  struct Case {
    std::string name;
    std::optional<std::string> expected;
  };
  // Where a name breaks two rules the order shows: "a/\x01" has a slash and a control character,
  // and the slash is reported. The length limit is pinned from both sides, with 255 passing and
  // 256 failing. The padded "taken.txt" shows that trimming comes before both the lookup and the
  // message.
  const std::vector<Case> cases = {
      {"", std::nullopt},
      {" \n\t", std::nullopt},
      {"notes.md", std::nullopt},
      {"a:b.txt", std::nullopt},
      {"a/b", "fileName.problem.slash"},
      {"/", "fileName.problem.slash"},
      {".", "fileName.problem.reserved"},
      {"..", "fileName.problem.reserved"},
      {"a\tb", "fileName.problem.control"},
      {"a\x7f", "fileName.problem.control"},
      {"a/\x01", "fileName.problem.slash"},
      {std::string(255, 'x'), std::nullopt},
      {std::string(256, 'x'), "fileName.problem.tooLong"},
      {"taken.txt", "error.destinationExists %@(taken.txt)"},
      {"  taken.txt  ", "error.destinationExists %@(taken.txt)"},
      {"Taken Folder", "error.destinationExists %@(Taken Folder)"},
      {"dangling", "error.destinationExists %@(dangling)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(NewFileName::problem(c.name, folder.path()), c.expected);
  }
  // Only the ends are trimmed; the space inside the name stays.
  EXPECT_EQ(NewFileName::confirmable("  new file.txt \n", folder.path()), "new file.txt");
  EXPECT_EQ(NewFileName::confirmable("   ", folder.path()), std::nullopt);
  EXPECT_EQ(NewFileName::confirmable("taken.txt", folder.path()), std::nullopt);
}

// A folder whose path is not UTF-8 is checked by its bytes.
TEST(NewFileName, FolderPathThatIsNotUTF8) {
  L10n::ScopedTestMode keys;
  testing::TempDir parent;
  // A lone 0xE9 at the end starts a UTF-8 sequence that never continues, so this path can't be
  // decoded as UTF-8 and has to pass through unchanged.
  const std::filesystem::path folder = parent.path() / std::string("caf\xE9");
  std::filesystem::create_directory(folder);
  std::ofstream(folder / "there.txt") << "x";
  EXPECT_EQ(NewFileName::problem("there.txt", folder), "error.destinationExists %@(there.txt)");
  EXPECT_EQ(NewFileName::confirmable("free.txt", folder), "free.txt");
}

}  // namespace
}  // namespace palvex
