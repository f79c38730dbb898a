// Entries that hand work to a companion application say when no application
// handles the companion's URL scheme. Alone in its program: GIO reads the
// data folders once per process.

#include <gtest/gtest.h>

#include "ModuleHarness.hpp"
#include "helpers/Fixture.hpp"

namespace palvex::extension_testing {
namespace {

using CompanionTest = ExtensionTest;

const FakeFile kImage = FakeFile::path("/home/u/photo.png", "image/png");

TEST_F(CompanionTest, CompanionEntriesSayWhenNoApplicationHandlesTheirScheme) {
  // Only the glimlet companion is installed (it claims its URL scheme).
  const auto applications = home.dataHome() / "applications";
  std::filesystem::create_directories(applications);
  palvex::testing::writeFile(applications / "com.example.Glimlet.desktop",
                             "[Desktop Entry]\nType=Application\nName=Glimlet\nExec=true %u\n"
                             "MimeType=x-scheme-handler/glimlet;\n");
  palvex::testing::writeFile(applications / "mimeinfo.cache",
                             "[MIME Cache]\nx-scheme-handler/glimlet=com.example.Glimlet.desktop;\n");
  Provider provider;
  const Menu image = provider.fileItems({kImage});
  const auto& glimlet = image.find("Palvex::image.editWithGlimlet");
  EXPECT_EQ(glimlet.label.find("Not Installed"), std::string::npos) << glimlet.label;
  const Menu application = provider.fileItems({FakeFile::path("/home/u/tool.desktop", "application/x-desktop")});
  const auto& lockwell = application.find("Palvex::app.protectWithLockwell");
  EXPECT_NE(lockwell.label.find("Not Installed"), std::string::npos) << lockwell.label;
}

}  // namespace
}  // namespace palvex::extension_testing
