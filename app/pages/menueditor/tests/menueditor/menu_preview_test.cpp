// The menu preview: for one container (collapsing on, recent and old uses,
// script actions inline, a companion that is not installed) its rows for
// three scenes equal the top-level entries the built file-manager module
// gives for the same selections; an empty menu; the dark look from the
// desktop's preference; and the page recomposing while the preview is open.

#include "palvex/pages/menueditor/widgets/MenuPreviewPanel.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>

#include <QFrame>
#include <QImage>
#include <QVBoxLayout>

#include "ModuleHarness.hpp"
#include "helpers/EditorFixture.hpp"
#include "palvex/core/l10n/L10n.hpp"
#include "palvex/pages/menueditor/MenuEditorViewModel.hpp"
#include "palvex/pages/menueditor/widgets/MenuEditorPage.hpp"
#include "palvex/testing/PrivateSessionBus.hpp"
#include "palvex/testing/WidgetTesting.hpp"

namespace palvex {
namespace {

using namespace std::chrono_literals;
using testing::EditorFixture;
using testing::EditorFixtureOptions;

// Cuts the module's menu down to what a preview row holds: the label and whether a submenu
// follows. The contents of the submenus are left out of the comparison.
std::vector<MenuPreviewRow> moduleRows(const extension_testing::Menu& menu) {
  std::vector<MenuPreviewRow> rows;
  for (const auto& entry : menu.entries()) rows.push_back(MenuPreviewRow{entry.label, !entry.submenu.empty()});
  return rows;
}

// Makes one line per row, with " >" for a submenu, so a failed comparison reads as a difference
// between two menus, including the order of the rows.
std::string describe(const std::vector<MenuPreviewRow>& rows) {
  std::string text;
  for (const auto& row : rows) text += row.title + (row.hasSubmenu ? " >" : "") + "\n";
  return text;
}

// The target covers files and folders, so the same script can turn up in the folder case and in
// the image case.
CustomAction scriptAction(const std::string& name) {
  CustomAction action;
  action.id = UUID::random();
  action.name = name;
  action.target = CustomActionTarget::filesAndFolders;
  action.createdAt = action.modifiedAt = std::chrono::system_clock::now();
  return action;
}

TEST(MenuPreviewTest, RowsEqualTheModulesTopLevelEntries) {
  // Comes before the fixture and the provider, so that both find the private session bus from the
  // start.
  testing::usePrivateSessionBus();
  EditorFixtureOptions options;
  options.sharedContainer = true;
  options.desktopApplications = true;
  EditorFixture fixture(options);
  AppEnvironment& environment = fixture.environment();
  environment.settings().update([](AppSettings& settings) { settings.collapseRarelyUsed = true; });
  environment.customActions().add(scriptAction("Resize for Web"));
  environment.customActions().add(scriptAction("Upload"));
  const auto& registry = ActionRegistry::builtIn();
  // Inline display puts the scripts at the top level, where the comparison can see them by name.
  // In a submenu they would be hidden behind one row.
  environment.actionPreferences().setCustomActionsInline(true, *registry.find(ActionID("extensions.customActions")));
  const auto now = std::chrono::system_clock::now();
  // One day against ninety days gives the collapsing both fresh and old uses to weigh. The time is
  // read once, so the ages are exact and do not drift during the setup.
  for (const char* recent : {"image.rotate", "image.ocr", "file.copyPath"})
    environment.actionPreferences().recordUse(ActionID(recent), std::nullopt, now - 24h);
  for (const char* old : {"image.compress", "image.crop"})
    environment.actionPreferences().recordUse(ActionID(old), std::nullopt, now - 24h * 90);

  MenuEditorViewModel model(environment, fixture.clock());
  // The module reads the documents the stores have just written.
  extension_testing::Provider provider;
  const std::string home = std::getenv("HOME");

  struct Case {
    const char* name;
    EditorArea area;
    // A function and not a finished menu, so the module is asked inside the loop, right after the
    // model has composed the same scene.
    std::function<extension_testing::Menu()> module;
  };
  const std::vector<Case> cases = {
      {"background", EditorArea::background,
       [&] { return provider.backgroundItems(extension_testing::FakeFile::folder(home)); }},
      {"folder", EditorArea::folder,
       [&] { return provider.fileItems({extension_testing::FakeFile::folder(home)}); }},
      {"image", EditorArea::file,
       [&] { return provider.fileItems({extension_testing::FakeFile::path(home + "/sample.jpg", "image/jpeg")}); }},
  };
  bool sawMore = false;
  bool sawMark = false;
  for (const Case& check : cases) {
    SCOPED_TRACE(check.name);
    model.select(check.area);
    const auto preview = menuPreviewRows(model.previewModel());
    const auto module = moduleRows(check.module());
    EXPECT_EQ(describe(preview), describe(module));
    for (const auto& row : preview) {
      if (row.title.find(L10n::string("menu.companion.notInstalled")) != std::string::npos) sawMark = true;
      if (row.title == "Upload") {
        EXPECT_FALSE(row.hasSubmenu);
      }
    }
    // The preview rows keep no identifiers, so the collapsed entry is looked for in the composed
    // items, by the end of its identifier.
    const auto composed = model.previewModel().flatItems();
    for (const auto& item : composed)
      if (item.id.ends_with(".more")) sawMore = true;
  }
  // The container really exercises the collapse and the companion mark.
  EXPECT_TRUE(sawMore);
  EXPECT_TRUE(sawMark);
}

TEST(MenuPreviewTest, AnEmptyMenuShowsItsTextAndTheDesktopsPreferenceSetsTheLook) {
  // The panel gets a function that reads this variable by reference. Changing it between two
  // renderings must be enough for the new look, without a new panel or a new model.
  bool dark = false;
  MenuPreviewPanel panel([&] { return dark; });
  // The model does have a section, but one without items. That counts as an empty menu, so no rows
  // come out and the panel shows its text instead.
  panel.setModel(MenuModel{{MenuSectionModel{MenuGroup::common, {}}}});
  EXPECT_TRUE(panel.rows().empty());
  EXPECT_EQ(panel.sizeHint().width(), MenuPreviewPanel::panelWidth);
  panel.resize(panel.sizeHint());

  struct Case {
    bool dark;
    bool expectDarkPixel;
  };
  for (const Case& check : {Case{false, false}, Case{true, true}}) {
    SCOPED_TRACE(check.dark);
    dark = check.dark;
    QImage image(panel.size(), QImage::Format_ARGB32);
    // Transparent has a lightness of 0 and would pass for dark. In the light case an unpainted
    // panel therefore fails, since the sampled pixel has to reach 0.5.
    image.fill(Qt::transparent);
    panel.render(&image);
    const QColor background = image.pixelColor(panel.width() / 2, 2);
    EXPECT_EQ(background.lightnessF() < 0.5, check.expectDarkPixel);
  }
}

TEST(MenuPreviewTest, TheOpenPreviewFollowsEveryStoreChange) {
  L10n::ScopedTestMode texts;
  EditorFixture fixture;
  // The last dependency answers for the desktop and prefers dark, which the isDark check near the
  // end picks up.
  MenuEditorPage page(MenuEditorPage::Dependencies{fixture.environment(), fixture.clock(), {}, [] { return true; }});
  page.resize(720, 600);
  // Shown before the area is chosen, because showing the page may itself select an area and a kind
  // from the snapshot.
  page.show();
  page.viewModel().select(EditorArea::folder);
  page.viewModel().setPreviewOpen(true);
  ASSERT_NE(page.preview(), nullptr);
  const auto before = page.preview()->rows();
  ASSERT_FALSE(before.empty());
  EXPECT_EQ(before.front().title, "action.file.copyPath");

  // Changed in the store and not through the view model, as another part of the program might do
  // it. No event loop runs before the next check, so the page has to recompose within this call.
  // One disabled action has to cost exactly one row.
  fixture.environment().menuConfiguration().setEnabled(false, ActionID("file.copyPath"), MenuScene::folder());
  ASSERT_FALSE(page.preview()->rows().empty());
  EXPECT_NE(page.preview()->rows().front().title, "action.file.copyPath");
  EXPECT_EQ(page.preview()->rows().size(), before.size() - 1);
  EXPECT_TRUE(page.preview()->isDark());

  // Closing the popup by itself closes the preview in the view model.
  page.previewPopup()->hide();
  EXPECT_FALSE(page.viewModel().isPreviewOpen());
}

// Draws the image menu for the screenshots and checks nothing itself. Collapsing is on, so the
// picture can include the collapsed entry.
TEST(MenuPreviewScreenshots, FolderMenu) {
  EditorFixture fixture;
  fixture.environment().settings().update([](AppSettings& settings) { settings.collapseRarelyUsed = true; });
  MenuEditorViewModel model(fixture.environment(), fixture.clock());
  model.select(EditorArea::file);
  model.select(FileKind::image);
  MenuPreviewPanel panel([] { return false; });
  panel.setModel(model.previewModel());
  QFrame frame;
  // The same object name and the same margins as the popup the page builds, so the picture matches
  // the real one.
  frame.setObjectName(QStringLiteral("menuEditor.preview.popup"));
  auto* layout = new QVBoxLayout(&frame);
  layout->setContentsMargins(8, 8, 8, 8);
  panel.setParent(&frame);
  layout->addWidget(&panel);
  frame.adjustSize();
  testing::saveScreenshots(frame, "menu-preview");
  // Both objects live on the stack and the frame is destroyed first. As its child the panel would
  // be deleted by the frame and then destroyed a second time.
  panel.setParent(nullptr);
}

}  // namespace
}  // namespace palvex
