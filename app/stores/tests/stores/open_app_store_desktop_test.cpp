// The open-app store over the desktop's real application entries. GIO reads
// the data folders once per process, so this program holds one test that
// sets them before anything asks.

#include "palvex/stores/OpenAppStore.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "helpers/StoreTestSupport.hpp"
#include "palvex/testing/TestEnvironment.hpp"

namespace palvex {
namespace {

namespace fs = std::filesystem;

std::string entry(const std::string& name) {
  return "[Desktop Entry]\nType=Application\nName=" + name + "\nExec=true %F\n";
}

TEST(OpenAppStoreDesktop, FindsInstalledApplicationsAndAddsDesktopFiles) {
  testing::ScopedHome home;
  testing::TempDir system;
  testing::ScopedEnv dataDirs("XDG_DATA_DIRS", system.path().string());
  testing::ScopedEnv all("LC_ALL", "C");
  const auto apps = home.dataHome() / "applications";
  fs::create_directories(apps);
  testing::writeFile(apps / "kitty.desktop", entry("kitty"));
  testing::writeFile(apps / "code.desktop", entry("Visual Studio Code"));
  testing::writeFile(apps / "org.gimp.GIMP.desktop", entry("GNU Image Manipulation Program"));
  const auto portable = home.home() / "portable.desktop";
  testing::writeFile(portable, entry("Portable"));

  storetests::StoreFixture fx;
  OpenAppStore store(fx.container(), fx.publisher);
  std::vector<std::string> installed;
  for (const auto& app : store.apps().apps)
    if (app.isInstalled) installed.push_back(app.bundleIdentifier);
  EXPECT_EQ(installed, (std::vector<std::string>{"net.kovidgoyal.kitty", "com.microsoft.VSCode"}));

  // A known application's desktop file leads to its built-in entry.
  EXPECT_EQ(store.addApplication(FileURL::path((apps / "code.desktop").string()))->bundleIdentifier,
            "com.microsoft.VSCode");

  const auto gimp = store.addApplication(FileURL::path((apps / "org.gimp.GIMP.desktop").string()));
  ASSERT_TRUE(gimp);
  EXPECT_EQ(gimp->bundleIdentifier, "org.gimp.GIMP");
  EXPECT_EQ(gimp->displayName, "GNU Image Manipulation Program");

  // A desktop file outside the applications folders is known by its path.
  const auto outside = store.addApplication(FileURL::path(portable.string()));
  ASSERT_TRUE(outside);
  EXPECT_EQ(outside->bundleIdentifier, portable.string());
  EXPECT_EQ(outside->displayName, "Portable");

  EXPECT_EQ(store.addApplication(FileURL::path((home.home() / "nothing.desktop").string())), std::nullopt);

  fx.settle();
  const auto posts = fx.posts.size();
  store.refresh();  // both user entries are found again
  fx.settle();
  EXPECT_EQ(fx.posts.size(), posts);
  EXPECT_TRUE(store.apps().find("org.gimp.GIMP")->isInstalled);
  EXPECT_TRUE(store.apps().find(portable.string())->isInstalled);
}

}  // namespace
}  // namespace palvex
