// The companion as the desktop's application entries show it. GIO reads the
// data folders once per process, so this program holds one test that sets
// them before anything asks.

#include "palvex/stores/CompanionHandoffMonitor.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "palvex/testing/TestEnvironment.hpp"

namespace palvex {
namespace {

namespace fs = std::filesystem;

std::string entry(const std::string& name, const std::string& extra = "") {
  return "[Desktop Entry]\nType=Application\nName=" + name + "\nExec=true %u\n" + extra;
}

TEST(CompanionLive, FindsTheCompanionsEntryAndItsReleaseVersion) {
  testing::ScopedHome home;
  testing::TempDir system;
  testing::ScopedEnv dataDirs("XDG_DATA_DIRS", system.path().string());
  const auto apps = home.dataHome() / "applications";
  fs::create_directories(apps);
  fs::create_directories(home.dataHome() / "metainfo");

  // Another application claims the scheme; the companion's own entry still counts.
  testing::writeFile(apps / "org.example.Other.desktop", entry("Other", "MimeType=x-scheme-handler/bundlet;\n"));
  testing::writeFile(apps / "com.tomsel.bundlet.desktop", entry("Bundlet", "MimeType=x-scheme-handler/bundlet;\n"));
  testing::writeFile(apps / "mimeinfo.cache",
                     "[MIME Cache]\nx-scheme-handler/bundlet=org.example.Other.desktop;com.tomsel.bundlet.desktop;\n");
  testing::writeFile(home.dataHome() / "metainfo" / "com.tomsel.bundlet.metainfo.xml",
                     "<component><id>com.tomsel.bundlet</id><releases><release version=\"1.2.0\"/></releases>"
                     "</component>");
  EXPECT_EQ(CompanionLive::locate(), (CompanionInstallation{true, "1.2.0"}));
  EXPECT_FALSE(CompanionLive::probe("com.tomsel.bundlet.finder"));
}

}  // namespace
}  // namespace palvex
