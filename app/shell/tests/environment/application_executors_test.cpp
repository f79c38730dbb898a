/*
 * Builds the application's executor registry over a temporary container, a companion registry with
 * the live locator and default hooks, then looks executors up by identifier and compares what they
 * report with fixed lists. A lookup gives null when nothing is filed under an identifier. The
 * tests treat that as a failure, except for the picture limits, where it means the action is
 * skipped. The last test needs no registry and checks how template names are resolved.
 */
#include <gtest/gtest.h>

#include <set>

#include "palvex/core/catalogue/ActionRegistry.hpp"
#include "palvex/executors/images/ImageExecutors.hpp"
#include "palvex/pipeline/LiveCompanionLocator.hpp"
#include "palvex/shell/ApplicationExecutors.hpp"
#include "palvex/testing/TestEnvironment.hpp"

namespace palvex {
namespace {

TEST(ApplicationExecutorsTest, EveryFamilyIsFiledAndScriptActionsGetARunner) {
  testing::TempDir container;
  // Declared after the container and before the registry: locals are destroyed in reverse order,
  // so the registry goes first and the temporary folder last.
  const CompanionAppRegistry companions(std::make_shared<LiveCompanionLocator>());
  const ExecutorRegistry registry =
      applicationExecutors(FileURL::path(container.path().string(), true), companions, ExecutorHooks{});

  // One action of each family, and the three rename identifiers that share one executor kind.
  for (const char* id : {"file.copyPath", "background.newFile", "file.hash", "file.openWith", "open.terminal",
                         "file.trash", "folder.createSymlink", "rename.batch", "rename.smart", "rename.smartBatch",
                         "background.hideAll", "background.unhideAll"}) {
    SCOPED_TRACE(id);
    const auto executor = registry[ActionID(id)];
    ASSERT_NE(executor, nullptr);
    EXPECT_EQ(executor->actionID(), ActionID(id));
  }
  // Every filed identifier is an action of the catalogue.
  for (const ActionID& id : registry.identifiers()) {
    // Checked in this direction alone: an executor under an identifier unknown to the catalogue
    // fails, a catalogue action without an executor does not.
    EXPECT_NE(ActionRegistry::builtIn().find(id), nullptr) << id.rawValue();
  }
  // Nothing here sets up a script under this identifier and the container is new, so the lookup
  // has to answer for the identifier by itself. The executor must also carry the whole identifier,
  // not just its prefix.
  const ActionID script("custom.6F9619FF-8B86-D011-B42D-00C04FC964FF");
  ASSERT_NE(registry[script], nullptr);
  EXPECT_EQ(registry[script]->actionID(), script);
}

TEST(ApplicationExecutorsTest, EachActionTakesTheInputsItCanWorkOn) {
  // Folders where the action works on folders; any item only where names
  // alone are used; regular files everywhere else.
  testing::TempDir container;
  const CompanionAppRegistry companions(std::make_shared<LiveCompanionLocator>());
  const ExecutorRegistry registry =
      applicationExecutors(FileURL::path(container.path().string(), true), companions, ExecutorHooks{});
  // An identifier found in neither set is expected to take regular files, so an executor filed
  // later with wider inputs fails here until it is added to one of them.
  const std::set<std::string> anyItem = {"file.copyPath", "background.copyPath", "file.copyName",
                                         "file.info",     "file.trash",          "folder.createSymlink"};
  const std::set<std::string> filesAndFolders = {"file.compress",
                                                 "file.copyTo",
                                                 "file.moveTo",
                                                 "rename.batch",
                                                 "folder.copyTree",
                                                 "folder.calculateSize",
                                                 "file.calculateTotalSize",
                                                 "file.openWith",
                                                 "open.terminal",
                                                 "open.editor",
                                                 "open.app",
                                                 "extensions.screenshot",
                                                 "app.protectWithLockwell",
                                                 "app.showPackageContents",
                                                 "background.newFile",
                                                 "background.openFavorite",
                                                 "background.addToFavorites",
                                                 "background.hideAll",
                                                 "background.unhideAll"};
  for (const ActionID& id : registry.identifiers()) {
    SCOPED_TRACE(id.rawValue());
    // The first set wins. For example, file.trash gives anyItem, rename.batch is found in the
    // second set and gives filesAndFolders, and file.hash is in neither and gives regularFiles.
    const AcceptedInputs expected = anyItem.contains(id.rawValue())           ? AcceptedInputs::anyItem
                                    : filesAndFolders.contains(id.rawValue()) ? AcceptedInputs::filesAndFolders
                                                                              : AcceptedInputs::regularFiles;
    EXPECT_EQ(registry[id]->acceptedInputs(), expected);
  }
  // rename.batch takes folders too and rename.smart does not, so the answer has to follow the
  // identifier and not the rename family.
  EXPECT_EQ(registry[ActionID("rename.smart")]->acceptedInputs(), AcceptedInputs::regularFiles);
  EXPECT_EQ(registry[ActionID("custom.6F9619FF-8B86-D011-B42D-00C04FC964FF")]->acceptedInputs(),
            AcceptedInputs::filesAndFolders);
}

TEST(ApplicationExecutorsTest, PictureActionsRunWithTheirLimits) {
  testing::TempDir container;
  const CompanionAppRegistry companions(std::make_shared<LiveCompanionLocator>());
  const ExecutorRegistry registry =
      applicationExecutors(FileURL::path(container.path().string(), true), companions, ExecutorHooks{});
  // Counts the limits that have an executor: the loop skips the rest and would otherwise pass on
  // an empty registry.
  int filed = 0;
  for (const ImageActionLimit& limit : imageActionLimits) {
    SCOPED_TRACE(std::string(limit.actionID));
    const auto executor = registry[ActionID(std::string(limit.actionID))];
    // The other picture actions join the registry as they are built.
    if (!executor) continue;
    ++filed;
    EXPECT_EQ(executor->maxConcurrency(), limit.maxConcurrency);
  }
  EXPECT_GE(filed, 8);
  // The count does not tell which actions are filed, so these four are required by name.
  for (const char* id : {"image.compress", "image.batchResize", "image.convert", "image.stripMetadata"}) {
    EXPECT_NE(registry[ActionID(id)], nullptr) << id;
  }
}

TEST(ApplicationExecutorsTest, TheAudioActionsAreFiledOneRequestAtATime) {
  const testing::TempDir container;
  const CompanionAppRegistry companions(std::make_shared<LiveCompanionLocator>());
  const ExecutorRegistry registry =
      applicationExecutors(FileURL::path(container.path().string(), true), companions, ExecutorHooks{});
  for (const char* id : {"video.extractAudio", "video.batchExtractAudio", "audio.convert", "audio.batchConvert"}) {
    SCOPED_TRACE(id);
    const auto executor = registry[ActionID(id)];
    ASSERT_NE(executor, nullptr);
    EXPECT_EQ(executor->maxConcurrency(), 1);
  }
}

TEST(ApplicationExecutorsTest, BundledTemplatesAreFilesOfTheTemplatesFolderOnly) {
  for (const char* name : {"blank.docx", "blank.xlsx"}) {
    SCOPED_TRACE(name);
    const auto file = bundledTemplateFile(name);
    ASSERT_TRUE(file);
    EXPECT_EQ(file->lastPathComponent(), name);
  }
  // The first three name no file in a folder, the next two are paths and not plain names, and the
  // last is a plain name with no template behind it. The fourth is refused although it ends in the
  // name of a real template, so looking at the last component alone would not do.
  for (const char* name : {"", ".", "..", "../data/Templates/blank.docx", "/etc/passwd", "missing.odt"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(bundledTemplateFile(name), std::nullopt);
  }
}

}  // namespace
}  // namespace palvex
