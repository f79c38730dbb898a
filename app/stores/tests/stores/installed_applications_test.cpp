// Stored application identifiers found among the desktop's real application
// entries, by the platform's rule. GIO reads the data folders once per
// process, so this program holds one test that sets them before anything asks.

#include "palvex/stores/InstalledApplications.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "palvex/testing/TestEnvironment.hpp"

namespace palvex {
namespace {

namespace fs = std::filesystem;

std::string entry(const std::string& name, const std::string& extra = "") {
  return "[Desktop Entry]\nType=Application\nName=" + name + "\nExec=true %F\n" + extra;
}

TEST(InstalledApplications, FindsStoredIdentifiersByThePlatformsRule) {
  testing::ScopedHome home;
  testing::TempDir system;
  testing::ScopedEnv dataDirs("XDG_DATA_DIRS", system.path().string());
  const auto apps = home.dataHome() / "applications";
  fs::create_directories(apps);
  testing::writeFile(apps / "code.desktop", entry("Visual Studio Code"));
  testing::writeFile(apps / "org.example.Viewer.desktop", entry("Viewer"));
  const auto portable = home.home() / "portable.desktop";
  const auto deleted = home.home() / "deleted.desktop";
  testing::writeFile(portable, entry("Portable"));
  testing::writeFile(deleted, entry("Deleted", "Hidden=true\n"));

  const struct {
    std::string identifier;
    std::optional<fs::path> file;
  } cases[] = {
      {"com.microsoft.VSCode", apps / "code.desktop"},  // through the known-application table
      {"org.example.Viewer", apps / "org.example.Viewer.desktop"},
      {"org.example.Viewer.desktop", apps / "org.example.Viewer.desktop"},  // a desktop-file ID as it is
      {"org.example.Missing", std::nullopt},
      {portable.string(), portable},
      {deleted.string(), std::nullopt},  // Hidden=true deletes it
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(InstalledApplications::applicationFile(c.identifier), c.file) << c.identifier;

  EXPECT_EQ(InstalledApplications::desktopFileIDs("org.example.Viewer.desktop"),
            (std::vector<std::string>{"org.example.Viewer.desktop", "org.example.Viewer.desktop.desktop"}));
  EXPECT_FALSE(InstalledApplications::read(deleted));
}

}  // namespace
}  // namespace palvex
