// GIO reads the data folders once per process, so this program holds one
// test that sets them before anything asks.

#include "palvex/platform/DesktopApplications.hpp"

#include <gtest/gtest.h>

#include "palvex/testing/TestEnvironment.hpp"

namespace palvex {
namespace {

namespace fs = std::filesystem;

}  // namespace

void PrintTo(const DesktopApplication& application, std::ostream* out) {
  *out << "{" << application.id << ", " << application.file << ", " << application.name << "}";
}

namespace {

std::string entry(const std::string& name, const std::string& extra = "") {
  return "[Desktop Entry]\nType=Application\nName=" + name + "\nName[de]=" + name + " (de)\nExec=true %U\n" + extra;
}

TEST(DesktopApplications, FindsReadsAndAsksForSchemeHandlers) {
  testing::ScopedHome home;
  testing::TempDir system;
  testing::ScopedEnv dataDirs("XDG_DATA_DIRS", system.path().string());
  testing::ScopedEnv language("LANGUAGE", std::nullopt);
  testing::ScopedEnv all("LC_ALL", "C");
  const auto apps = home.dataHome() / "applications";
  fs::create_directories(apps / "vendor");
  fs::create_directories(system / "applications");
  testing::writeFile(apps / "org.example.Editor.desktop", entry("Example Editor", "MimeType=x-scheme-handler/exed;\n"));
  testing::writeFile(apps / "vendor" / "tool.desktop", entry("Vendor Tool"));
  testing::writeFile(apps / "hidden.desktop", entry("Hidden", "Hidden=true\n"));
  testing::writeFile(apps / "missing.desktop", entry("Missing", "TryExec=palvex-no-such-program\n"));
  testing::writeFile(apps / "link.desktop", "[Desktop Entry]\nType=Link\nName=Link\nURL=https://example.org\n");
  testing::writeFile(system / "applications" / "org.example.Editor.desktop", entry("Shadowed"));
  testing::writeFile(system / "applications" / "org.example.System.desktop", entry("System App"));
  testing::writeFile(apps / "mimeinfo.cache", "[MIME Cache]\nx-scheme-handler/exed=org.example.Editor.desktop;\n");
  fs::create_directories(home.home() / "Downloads");
  const auto outside = home.home() / "Downloads" / "portable.desktop";
  testing::writeFile(outside, entry("Portable"));

  const struct {
    const char* id;
    std::optional<DesktopApplication> expected;
  } lookups[] = {
      {"org.example.Editor.desktop",
       DesktopApplication{"org.example.Editor.desktop", apps / "org.example.Editor.desktop", "Example Editor"}},
      {"vendor-tool.desktop", DesktopApplication{"vendor-tool.desktop", apps / "vendor" / "tool.desktop", "Vendor Tool"}},
      {"org.example.System.desktop",
       DesktopApplication{"org.example.System.desktop", system / "applications" / "org.example.System.desktop",
                          "System App"}},
      {"hidden.desktop", std::nullopt},
      {"missing.desktop", std::nullopt},
      {"link.desktop", std::nullopt},
      {"nothing.desktop", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& lookup : lookups) EXPECT_EQ(DesktopApplications::find(lookup.id), lookup.expected) << lookup.id;

  EXPECT_EQ(DesktopApplications::read(outside), (DesktopApplication{"", outside, "Portable"}));
  EXPECT_EQ(DesktopApplications::read(apps / "vendor" / "tool.desktop")->id, "vendor-tool.desktop");
  // A file that its ID does not lead to (another one shadows it) has no ID.
  EXPECT_EQ(DesktopApplications::read(system / "applications" / "org.example.Editor.desktop")->id, "");
  EXPECT_EQ(DesktopApplications::read(apps / "link.desktop"), std::nullopt);
  EXPECT_EQ(DesktopApplications::read(home.home() / "nothing.desktop"), std::nullopt);

  EXPECT_EQ(DesktopApplications::handler("exed")->id, "org.example.Editor.desktop");
  EXPECT_EQ(DesktopApplications::handler("palvex-nothing"), std::nullopt);
}

}  // namespace
}  // namespace palvex
