// The menus the module builds for selections and window backgrounds.

#include <gtest/gtest.h>

#include <set>

#include "ModuleHarness.hpp"
#include "helpers/Fixture.hpp"
#include "palvex/core/menu/MenuConfiguration.hpp"

namespace palvex::extension_testing {
namespace {

using MenuTest = ExtensionTest;

const FakeFile kImage = FakeFile::path("/home/u/photo.png", "image/png");
const FakeFile kPDF = FakeFile::path("/home/u/report.pdf", "application/pdf");
const FakeFile kText = FakeFile::path("/home/u/notes.txt", "text/plain");
const FakeFile kFolder = FakeFile::folder("/home/u/Projects");

// A folder that is its own mount point, which is how these tests stand for an external volume.
FakeFile volumeRoot() {
  FakeFile root = FakeFile::folder("/media/u/USB");
  root.mountRoot = "/media/u/USB";
  return root;
}

TEST_F(MenuTest, EachSelectionGetsTheMenuOfItsScene) {
  struct Case {
    std::string label;
    std::vector<FakeFile> files;  // empty: the background of `background`
    std::optional<FakeFile> background;
    std::vector<std::string> present;
    std::vector<std::string> absent;
  };
  // The absent names matter as much as the present ones. Three files of different kinds lose the
  // image and PDF actions and the single-file "file.info", but gain batch rename, compression and
  // total size.
  const Case cases[] = {
      {"single image", {kImage}, {},
       {"Palvex::image.compress", "Palvex::image.convert", "Palvex::image.convert/png", "Palvex::file.copyPath"},
       {"Palvex::rename.batch", "Palvex::file.compress", "Palvex::background.newFile", "Palvex::folder.calculateSize"}},
      {"files of mixed kinds", {kImage, kPDF, kText}, {},
       {"Palvex::rename.batch", "Palvex::file.compress", "Palvex::file.compress/zip", "Palvex::file.calculateTotalSize"},
       {"Palvex::image.compress", "Palvex::image.batchCompress", "Palvex::pdf.merge", "Palvex::file.info"}},
      {"folder", {kFolder}, {},
       {"Palvex::folder.calculateSize", "Palvex::folder.copyTree", "Palvex::file.copyPath"},
       {"Palvex::image.compress", "Palvex::background.newFile", "Palvex::file.calculateTotalSize"}},
      {"background", {}, FakeFile::folder("/home/u"),
       {"Palvex::background.newFile", "Palvex::background.newFile/txt", "Palvex::background.copyPath"},
       {"Palvex::file.copyPath", "Palvex::folder.calculateSize", "Palvex::image.compress"}},
  };
  Provider provider;
  for (const auto& c : cases) {
    // The optional background decides which provider call is made; the empty file list of that
    // case is never passed on.
    const Menu menu = c.background ? provider.backgroundItems(*c.background) : provider.fileItems(c.files);
    ASSERT_FALSE(menu.isNull()) << c.label;
    for (const auto& name : c.present) EXPECT_TRUE(menu.contains(name)) << c.label << ": " << name;
    for (const auto& name : c.absent) EXPECT_FALSE(menu.contains(name)) << c.label << ": " << name;
    // Names are ours and unique (the file manager makes action names of
    // them); every entry has a title; the open-application entry is only for
    // otherwise empty menus.
    const auto names = menu.allNames();
    // A set drops duplicates, so equal sizes mean that no name occurs twice, submenu entries
    // included.
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), names.size()) << c.label;
    for (const auto& name : names) EXPECT_TRUE(name.starts_with("Palvex::")) << c.label << ": " << name;
    EXPECT_FALSE(menu.contains("Palvex::openPalvex")) << c.label;
  }
}

TEST_F(MenuTest, QuickOptionsBecomeASubmenuInTheirOrder) {
  Provider provider;
  const Menu menu = provider.fileItems({kImage});
  const auto& convert = menu.find("Palvex::image.convert");
  std::vector<std::string> children;
  // Names are collected in menu order and compared as a vector below, so a changed order fails
  // too. Each child must be a leaf: submenus go one level deep.
  for (const auto& child : convert.submenu) {
    children.push_back(child.name);
    EXPECT_FALSE(child.label.empty()) << child.name;
    EXPECT_TRUE(child.submenu.empty()) << child.name;
  }
  EXPECT_EQ(children, (std::vector<std::string>{"Palvex::image.convert/jpeg", "Palvex::image.convert/png",
                                                "Palvex::image.convert/heic"}));
  // Top-level entries follow the sections in order; a plain entry has no submenu.
  EXPECT_TRUE(menu.find("Palvex::file.copyPath").submenu.empty());
  const auto top = menu.names();
  // Compares positions in the top-level list: the copy-path entry has to come before the compress
  // entry.
  EXPECT_LT(std::find(top.begin(), top.end(), "Palvex::file.copyPath") - top.begin(),
            std::find(top.begin(), top.end(), "Palvex::image.compress") - top.begin());
}

TEST_F(MenuTest, LocationsThatAreNotLocalFilesGetNoMenu) {
  // The URI is set by hand because its scheme is what is tested. The MIME type is one that does
  // get a menu for a local file, so only the location can be the reason for refusal.
  FakeFile trashed;
  trashed.uri = "trash:///photo.png";
  trashed.mimeType = "image/png";
  FakeFile recent;
  recent.uri = "recent:///";
  recent.isDirectory = true;
  FakeFile remote;
  remote.uri = "sftp://host/home/u/report.pdf";

  Provider provider;
  EXPECT_TRUE(provider.fileItems({trashed}).isNull());
  EXPECT_TRUE(provider.fileItems({kImage, remote}).isNull()) << "one item from elsewhere spoils the selection";
  EXPECT_TRUE(provider.backgroundItems(recent).isNull());
  EXPECT_TRUE(provider.fileItems({}).isNull());
  // The same provider still serves a local image, so the nulls above come from the locations and
  // the empty selection, not from a provider that refuses everything.
  EXPECT_FALSE(provider.fileItems({kImage}).isNull());
}

TEST_F(MenuTest, ExternalVolumesAreServedOnlyWhileTheSettingAllowsIt) {
  {
    // With no settings document written yet, this shows the default: external volumes are served.
    // The block ends this provider before the setting changes.
    Provider provider;
    EXPECT_FALSE(provider.fileItems({volumeRoot()}).isNull());
    EXPECT_FALSE(provider.backgroundItems(volumeRoot()).isNull());
  }
  // Written before the next provider is created, so the test does not depend on a running provider
  // noticing the change.
  writeDocument("settings.json", Json{{"watchesExternalVolumes", false}, {"theme", "dark"}});
  Provider provider;
  EXPECT_TRUE(provider.fileItems({volumeRoot()}).isNull());
  EXPECT_TRUE(provider.backgroundItems(volumeRoot()).isNull());
  // One item on an external volume is enough to refuse the whole selection, even beside a local
  // image.
  EXPECT_TRUE(provider.fileItems({kImage, volumeRoot()}).isNull());
  EXPECT_FALSE(provider.fileItems({kImage}).isNull()) << "the system's own disks are always served";
}

TEST_F(MenuTest, AMenuWithNothingShownOffersToOpenTheApplication) {
  MenuConfiguration configuration = DefaultMenuConfiguration::make();
  // Starts from the default configuration and switches off each placement in every scene, so the
  // result does not depend on which scene the image selects. The loops go by reference; copies
  // would leave the defaults enabled.
  for (auto& [key, groups] : configuration.scenes) {
    for (auto& group : groups) {
      for (auto& placement : group.placements) placement.isEnabled = false;
    }
  }
  writeDocument("menu-configuration.json", Json(configuration));
  FakeApplicationService application;
  Provider provider;

  const Menu menu = provider.fileItems({kImage});
  // Stops the test unless there is exactly one entry, because the lines below index entries()[0].
  ASSERT_EQ(menu.names(), std::vector<std::string>{"Palvex::openPalvex"});
  EXPECT_FALSE(menu.entries()[0].label.empty());
  menu.entries()[0].activate();
  // Activation is counted apart from opened URLs: this entry brings up the application without
  // handing it a request. The two emptiness checks follow the wait, when the click has taken
  // effect.
  EXPECT_TRUE(iterateUntil([&] { return application.activateCalls() == 1; }));
  EXPECT_TRUE(application.openCalls().empty());
  EXPECT_TRUE(entries(requestsFolder()).empty()) << "opening the application writes no request";
}

}  // namespace
}  // namespace palvex::extension_testing
