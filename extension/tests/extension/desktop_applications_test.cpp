// The catalogue's GIO lookups over desktop files made for the test. Each test
// sets its data home before GIO first reads it (CTest runs every test in its
// own process).

#include <gtest/gtest.h>

#include "palvex/extension/ApplicationCatalog.hpp"
#include "palvex/testing/TestEnvironment.hpp"

namespace palvex {
namespace {

void writeDesktopFile(const std::filesystem::path& folder, const std::string& id, const std::string& name,
                      const std::string& mimeTypes = "") {
  std::filesystem::create_directories(folder);
  std::string text = "[Desktop Entry]\nType=Application\nName=" + name + "\nExec=true %F\n";
  if (!mimeTypes.empty()) text += "MimeType=" + mimeTypes + "\n";
  palvex::testing::writeFile(folder / id, text);
}

TEST(DesktopApplications, FindsApplicationsByStoredIdentifierAndFilesByType) {
  palvex::testing::ScopedHome home;
  // Only the test's own applications: none of the machine's, but its MIME database.
  const auto systemData = home.home() / "system-data";
  std::filesystem::create_directories(systemData);
  std::filesystem::create_directory_symlink("/usr/share/mime", systemData / "mime");
  palvex::testing::ScopedEnv dataDirs("XDG_DATA_DIRS", systemData.string());
  palvex::testing::ScopedEnv configDirs("XDG_CONFIG_DIRS", (home.home() / "no-system-config").string());
  const auto applications = home.dataHome() / "applications";
  writeDesktopFile(applications, "org.libreoffice.LibreOffice.desktop", "LibreOffice");
  writeDesktopFile(applications, "org.example.Viewer.desktop", "Viewer", "image/png;");
  writeDesktopFile(applications, "org.example.Editor.desktop", "Editor", "image/png;");
  // What update-desktop-database writes beside installed desktop files.
  palvex::testing::writeFile(applications / "mimeinfo.cache",
                             "[MIME Cache]\nimage/png=org.example.Viewer.desktop;org.example.Editor.desktop;\n");
  std::filesystem::create_directories(home.configHome());
  palvex::testing::writeFile(home.configHome() / "mimeapps.list",
                             "[Default Applications]\nimage/png=org.example.Editor.desktop\n");

  // Through the known-application table, and by desktop-file ID.
  const auto office = ApplicationCatalog::desktopApplicationURL("org.libreoffice.script");
  ASSERT_TRUE(office);
  EXPECT_EQ(office->path(), (applications / "org.libreoffice.LibreOffice.desktop").string());
  EXPECT_TRUE(ApplicationCatalog::desktopApplicationURL("org.example.Viewer"));
  EXPECT_TRUE(ApplicationCatalog::desktopApplicationURL("org.example.Viewer.desktop"));
  EXPECT_FALSE(ApplicationCatalog::desktopApplicationURL("com.example.Missing"));
  EXPECT_FALSE(ApplicationCatalog::desktopApplicationURL(""));
  // A path names a desktop file the user picked outside the applications
  // folders, as in the open-with list; a hidden one is deleted.
  const auto portable = home.home() / "portable.desktop";
  const auto deleted = home.home() / "deleted.desktop";
  writeDesktopFile(home.home(), "portable.desktop", "Portable");
  palvex::testing::writeFile(deleted, "[Desktop Entry]\nType=Application\nName=Deleted\nExec=true\nHidden=true\n");
  const auto picked = ApplicationCatalog::desktopApplicationURL(portable.string());
  EXPECT_EQ(picked ? picked->path() : "(none)", portable.string());
  EXPECT_FALSE(ApplicationCatalog::desktopApplicationURL(deleted.string()));

  ApplicationCatalog catalog;
  const auto choices = catalog.recommendedApplications(FileURL::path("/home/u/photo.png"), 6);
  // The default first, then the others, each once.
  EXPECT_EQ(choices, (std::vector<ApplicationChoice>{{"org.example.Editor.desktop", "Editor"},
                                                     {"org.example.Viewer.desktop", "Viewer"}}));
  EXPECT_EQ(catalog.displayName(*office), "LibreOffice");
}

}  // namespace
}  // namespace palvex
