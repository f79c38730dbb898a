/*
 * Checks the login item that is kept as an autostart entry on disk, and the one that is kept only
 * in memory. The disk tests work in a scoped home folder, declared first so that it outlives the
 * item. They change the entry through the item or write it by hand, then compare the file with
 * what isEnabled() answers.
 */
#include "palvex/stores/LoginItem.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "palvex/testing/TestEnvironment.hpp"

namespace palvex {
namespace {

namespace fs = std::filesystem;
using testing::readFile;
using testing::ScopedHome;
using testing::writeFile;

TEST(SystemLoginItem, RegisteringWritesTheAutostartEntryAndUnregisteringRemovesIt) {
  ScopedHome home;
  SystemLoginItem item;
  const fs::path entry = home.configHome() / "autostart/com.tomsel.palvex.desktop";
  EXPECT_EQ(item.file(), entry);
  EXPECT_FALSE(item.isEnabled());

  item.setEnabled(true);
  ASSERT_TRUE(fs::exists(entry));
  const std::string text = readFile(entry);
  EXPECT_NE(text.find("[Desktop Entry]\n"), std::string::npos);
  // The newlines on both sides make this match a whole line, so an extra argument or a longer key
  // ending in Exec would fail.
  EXPECT_NE(text.find("\nExec=palvex --background\n"), std::string::npos);
  EXPECT_TRUE(item.isEnabled());

  item.setEnabled(false);
  EXPECT_FALSE(fs::exists(entry));
  EXPECT_FALSE(item.isEnabled());
  EXPECT_NO_THROW(item.setEnabled(false));  // already gone
}

TEST(SystemLoginItem, EntriesSwitchedOffByTheUserCountAsNotRegistered) {
  ScopedHome home;
  SystemLoginItem item;
  fs::create_directories(item.file().parent_path());
  // A key that is absent counts as on, while either switch alone turns the entry off. Unreadable
  // text or the wrong group reads as off and does not throw.
  const struct {
    const char* contents;
    bool enabled;
  } cases[] = {
      {"[Desktop Entry]\nType=Application\nName=Palvex\nExec=palvex --background\n", true},
      {"[Desktop Entry]\nExec=palvex --background\nHidden=false\nX-GNOME-Autostart-enabled=true\n", true},
      {"[Desktop Entry]\nExec=palvex --background\nHidden=true\n", false},
      {"[Desktop Entry]\nExec=palvex --background\nX-GNOME-Autostart-enabled=false\n", false},
      {"not a desktop entry \xff", false},
      {"[Something Else]\nExec=palvex\n", false},
  };
  for (const auto& c : cases) {
    writeFile(item.file(), c.contents);
    EXPECT_EQ(item.isEnabled(), c.enabled) << c.contents;
  }
  // Registering again replaces a switched-off entry.
  item.setEnabled(true);
  // The loop's last case left an entry under the wrong group, so this holds only if registering
  // rewrote the file.
  EXPECT_TRUE(item.isEnabled());
}

TEST(SystemLoginItem, AFailedRegistrationThrows) {
  ScopedHome home;
  fs::create_directories(home.configHome());
  // A plain file in the folder's place makes the save fail whatever permissions the test runs
  // with.
  writeFile(home.configHome() / "autostart", "a file where the folder should be");
  SystemLoginItem item;
  EXPECT_THROW(item.setEnabled(true), fs::filesystem_error);
  EXPECT_FALSE(item.isEnabled());
}

TEST(InMemoryLoginItem, StartsOffAndKeepsWhatItIsGiven) {
  InMemoryLoginItem item;
  EXPECT_FALSE(item.isEnabled());
  item.setEnabled(true);
  EXPECT_TRUE(item.isEnabled());
}

}  // namespace
}  // namespace palvex
