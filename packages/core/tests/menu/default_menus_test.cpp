/*
 * Compares the built-in default menus with a table written out by hand, scene by scene. The
 * configuration from DefaultMenuConfiguration::make() is turned into short lines by describe(),
 * and those are matched with the lines golden() holds under the scene's key. Because vectors of
 * strings are compared, the order of groups, the order of placements and their on or off state all
 * count. A deliberate change to a default menu therefore has to be made in the table as well.
 */
#include "palvex/core/menu/MenuConfiguration.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace palvex {
namespace {

// The built-in menus, one line per group: "<group>: <placements>", a hidden
// placement marked with a leading "-".
const std::map<std::string, std::vector<std::string>>& golden() {
  // Built once, on the first call, and shared by reference afterwards. Neighbouring string
  // literals without a comma between them form one string, so a long group is continued on the
  // next row and needs the space at the end of the first piece. A comma starts the next group;
  // leaving one out would glue two groups into a single line and fail the comparison. A scene
  // without some group has no line for it, as "file.pdf.single" has none for "typed".
  static const std::map<std::string, std::vector<std::string>> menus{
      {"background",
       {"operations: background.newFile open.terminal open.editor background.copyPath background.openFavorite "
        "background.addToFavorites background.hideAll background.unhideAll",
        "extensions: extensions.screenshot extensions.customActions"}},
      {"folder",
       {"common: file.copyPath file.copyTo file.moveTo file.compress file.info",
        "folder: open.terminal open.app folder.calculateSize folder.copyTree -folder.createSymlink",
        "extensions: extensions.screenshot extensions.customActions"}},
      {"file.generic.single",
       {"common: file.copyPath file.copyName file.copyTo file.moveTo file.openWith open.app file.compress "
        "-file.hash file.info",
        "typed: document.convert document.toPDF archive.joinWithFendra",
        "extensions: extensions.screenshot extensions.customActions"}},
      {"file.generic.multiple",
       {"common: rename.batch rename.smartBatch file.copyPath file.copyTo file.moveTo file.compress "
        "file.calculateTotalSize -file.hash -file.trash",
        "typed: document.convert document.toPDF", "extensions: extensions.customActions"}},
      {"file.image.single",
       {"common: file.copyPath file.copyName file.copyTo file.moveTo file.openWith open.app -file.compress "
        "-file.hash file.info",
        "typed: image.compress image.resize image.crop image.removeBackground image.upscale image.convert "
        "image.rotate image.stripMetadata image.ocr image.readQRCode image.toPDF rename.smart",
        "extensions: image.editWithGlimlet extensions.customActions"}},
      {"file.image.multiple",
       {"common: rename.batch rename.smartBatch file.copyPath file.copyTo file.moveTo file.compress "
        "file.calculateTotalSize -file.hash -file.trash",
        "typed: image.batchCompress image.batchResize image.removeBackground image.upscale image.batchConvert "
        "image.stripMetadata image.toPDF",
        "extensions: extensions.customActions"}},
      {"file.video.single",
       {"common: file.copyPath file.copyName file.copyTo file.moveTo file.openWith open.app -file.compress "
        "-file.hash file.info",
        "typed: video.convert video.compress video.extractAudio video.toGIF video.cover media.transcribe "
        "video.frames video.info rename.smart",
        "extensions: extensions.customActions"}},
      {"file.video.multiple",
       {"common: rename.batch rename.smartBatch file.copyPath file.copyTo file.moveTo file.compress "
        "file.calculateTotalSize -file.hash -file.trash",
        "typed: video.batchConvert video.batchCompress video.batchExtractAudio media.transcribe video.merge "
        "video.batchFrames",
        "extensions: extensions.customActions"}},
      {"file.audio.single",
       {"common: file.copyPath file.copyName file.copyTo file.moveTo file.openWith open.app -file.compress "
        "-file.hash file.info",
        "typed: audio.convert audio.cover media.transcribe audio.info rename.smart",
        "extensions: extensions.customActions"}},
      {"file.audio.multiple",
       {"common: rename.batch rename.smartBatch file.copyPath file.copyTo file.moveTo file.compress "
        "file.calculateTotalSize -file.hash -file.trash",
        "typed: audio.batchConvert audio.merge media.transcribe", "extensions: extensions.customActions"}},
      {"file.pdf.single",
       {"common: file.copyPath file.copyName file.copyTo file.moveTo file.openWith open.app -file.compress "
        "-file.hash file.info",
        "extensions: extensions.customActions"}},
      {"file.pdf.multiple",
       {"common: rename.batch rename.smartBatch file.copyPath file.copyTo file.moveTo file.compress "
        "file.calculateTotalSize -file.hash -file.trash",
        "typed: pdf.merge pdf.batchCompress", "extensions: extensions.customActions"}},
      {"file.archive.single",
       {"common: file.copyPath file.copyName file.copyTo file.moveTo file.openWith open.app -file.compress "
        "-file.hash file.info",
        "typed: archive.extractTo -archive.extractHere -archive.extractToFolder archive.info "
        "archive.openWithFendra",
        "extensions: extensions.customActions"}},
      {"file.archive.multiple",
       {"common: rename.batch rename.smartBatch file.copyPath file.copyTo file.moveTo file.compress "
        "file.calculateTotalSize -file.hash -file.trash",
        "typed: archive.extractTo -archive.extractHere -archive.extractToFolder",
        "extensions: extensions.customActions"}},
      {"file.application.single",
       {"common: file.copyPath file.copyName file.openWith open.app -file.compress -file.hash file.info",
        "typed: app.showPackageContents app.protectWithLockwell", "extensions: extensions.customActions"}},
      {"file.application.multiple",
       {"common: rename.batch rename.smartBatch file.copyPath file.copyTo file.moveTo file.compress "
        "file.calculateTotalSize -file.hash -file.trash",
        "extensions: extensions.customActions"}},
      {"file.developer.single",
       {"common: file.copyPath file.copyName file.copyTo file.moveTo file.openWith open.app file.compress "
        "-file.hash file.info",
        "typed: document.convert", "extensions: extensions.screenshot extensions.customActions"}},
      {"file.developer.multiple",
       {"common: rename.batch rename.smartBatch file.copyPath file.copyTo file.moveTo file.compress "
        "file.calculateTotalSize -file.hash -file.trash",
        "typed: document.convert", "extensions: extensions.customActions"}},
  };
  return menus;
}

std::vector<std::string> describe(const std::vector<MenuGroupConfiguration>& groups) {
  std::vector<std::string> lines;
  for (const auto& group : groups) {
    // No space follows the colon because each placement brings its own in front. An enabled
    // open.app followed by a disabled folder.createSymlink reads "folder: open.app
    // -folder.createSymlink", and a group without placements is just "folder:".
    std::string line = std::string(rawValue(group.group)) + ":";
    for (const auto& placement : group.placements)
      line += (placement.isEnabled ? " " : " -") + placement.actionID.rawValue();
    lines.push_back(line);
  }
  return lines;
}

TEST(DefaultMenus, EveryScene) {
  const auto defaults = DefaultMenuConfiguration::make();
  EXPECT_EQ(defaults.schemaVersion, 1);
  // Eighteen is background and folder plus eight file kinds in two selection modes, 2 + 8 * 2.
  // Both sizes are checked because the loop below walks allCases() alone and would not notice a
  // surplus entry in the table or in the configuration.
  ASSERT_EQ(golden().size(), 18u);
  EXPECT_EQ(defaults.scenes.size(), 18u);
  for (const auto& scene : MenuScene::allCases()) {
    // The key is looked for before at() is used, since at() throws on a missing key and the
    // failure would then not name the scene. A new scene without a row in the table stops here.
    ASSERT_EQ(golden().count(scene.key()), 1u) << scene.key();
    EXPECT_EQ(describe(defaults.groups(scene)), golden().at(scene.key())) << scene.key();
  }
  // Building the defaults a second time must give an equal configuration, so nothing that differs
  // from call to call may enter the comparison.
  EXPECT_EQ(DefaultMenuConfiguration::make(), defaults);
}

}  // namespace
}  // namespace palvex
