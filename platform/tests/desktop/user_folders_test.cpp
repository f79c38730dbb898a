// GLib reads HOME and XDG_CONFIG_HOME once per process, so this program holds
// one test that sets both before anything asks.

#include "palvex/platform/UserFolders.hpp"

#include <gtest/gtest.h>

#include "palvex/testing/TestEnvironment.hpp"

namespace palvex {
namespace {

TEST(UserFolders, FollowsUserDirsAndItsChangesAndLeavesSwitchedOffFoldersOut) {
  testing::ScopedHome home;
  const auto dirs = home.configHome() / "user-dirs.dirs";
  testing::writeFile(dirs,
                     "# written by xdg-user-dirs-update\n"
                     "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n"
                     "XDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n"
                     "XDG_DOCUMENTS_DIR=\"$HOME/\"\n");
  const auto first = UserFolders::current();
  EXPECT_EQ(first.home, home.home());
  EXPECT_EQ(first.desktop, home.home() / "Schreibtisch");
  EXPECT_EQ(first.downloads, home.home() / "Downloads");
  EXPECT_EQ(first.documents, std::nullopt);

  // A changed file is read again. (GLib keeps a folder's old value when the
  // file no longer mentions it, so every entry is rewritten here.)
  testing::writeFile(dirs,
                     "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
                     "XDG_DOWNLOAD_DIR=\"$HOME/\"\n"
                     "XDG_DOCUMENTS_DIR=\"/srv/papers\"\n");
  const auto second = UserFolders::current();
  EXPECT_EQ(second.desktop, home.home() / "Desktop");
  EXPECT_EQ(second.downloads, std::nullopt);
  EXPECT_EQ(second.documents, std::filesystem::path("/srv/papers"));
}

}  // namespace
}  // namespace palvex
