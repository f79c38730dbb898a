// The permissions page, its repair notice and the "Files extension" dialog,
// over scripted models, driven with QTest.

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

#include "palvex/core/l10n/L10n.hpp"
#include "palvex/feedback/widgets/StatusChip.hpp"
#include "palvex/pages/permissions/ExtensionCommands.hpp"
#include "palvex/pages/permissions/NotificationStatusKey.hpp"
#include "palvex/pages/permissions/widgets/ExtensionRepairBox.hpp"
#include "palvex/pages/permissions/widgets/FilesExtensionDialog.hpp"
#include "palvex/pages/permissions/widgets/OutcomeLine.hpp"
#include "palvex/pages/permissions/widgets/PermissionsPage.hpp"
#include "palvex/testing/ScriptedModels.hpp"
#include "palvex/testing/TestEnvironment.hpp"
#include "palvex/testing/WidgetTesting.hpp"

namespace palvex {
namespace {

using testing::child;
using testing::ScriptedModels;

// Answers the restart confirmation that is open now.
void answerConfirmation(const char* button) {
  // The click that opens the box must return before this runs, so the confirmation has to open
  // without blocking. A failed ASSERT leaves only this function; the calling test goes on.
  QMessageBox* box = nullptr;
  ASSERT_TRUE(testing::processEventsUntil([&] {
    const auto open = testing::visibleTopLevels<QMessageBox>("permissions.restart.confirm");
    box = open.isEmpty() ? nullptr : open.back();
    return box != nullptr;
  }));
  QTest::mouseClick(child<QPushButton>(box, button), Qt::LeftButton);
  // Waits until the box is gone, otherwise a second confirmation in the same test could find the
  // old one still visible.
  testing::processEventsUntil([&] { return testing::visibleTopLevels<QMessageBox>().isEmpty(); });
}

class PermissionsPageTest : public ::testing::Test {
 protected:
  // In test mode the widgets show their text keys, so the expectations name keys and do not depend
  // on a language.
  L10n::ScopedTestMode keys;
  ScriptedModels models;

  // The page works on the fixture's models by reference, so it has to be destroyed before them;
  // the tests keep it in a local variable for that.
  std::unique_ptr<PermissionsPage> makePage() {
    auto page = std::make_unique<PermissionsPage>(*models.extension, *models.permissions);
    page->resize(640, 720);
    page->show();
    return page;
  }
};

// Nothing posted is run here, so the listing and the notification status are still unknown. The
// page must then say "checking" and offer no repair.
TEST_F(PermissionsPageTest, BeforeTheFirstListingShowsStateWithoutRepair) {
  auto page = makePage();
  EXPECT_EQ(page->extensionChip()->textLabel()->text(), "permissions.extension.disabled");
  EXPECT_EQ(page->repairBox(), nullptr);
  EXPECT_EQ(page->notificationStatus()->text(), "permissions.notifications.checking");
  EXPECT_EQ(page->findChild<QPushButton*>("permissions.openSystemSettings"), nullptr);  // no settings app here
  QTest::mouseClick(child<QPushButton>(page.get(), "permissions.extension.show"), Qt::LeftButton);
  EXPECT_EQ(models.dialogsOpened, 1);

  models.installed = true;
  // The chip follows at once, without runPosted(), because the extension status does not pass
  // through the main thread queue.
  models.extension->refresh();
  EXPECT_EQ(page->extensionChip()->textLabel()->text(), "permissions.extension.enabled");
}

// Each of the three states shows what helps: the install command while the
// module is not installed (a restart cannot help then, so no restart
// notice), the restart notice while Files has not loaded it, nothing while
// it is on.
TEST_F(PermissionsPageTest, TheExtensionRowFollowsTheThreeStates) {
  struct Case {
    const char* name;
    bool installed;
    bool loaded;
    std::string listing;
    const char* chip;
    bool installLine;
    const char* message;  // none: no notice
  };
  const std::string own = ScriptedModels::line('+', ScriptedModels::ownPath);
  // The listing decides only which message an installed but unloaded module gets: any stale copy
  // gives the stale text, an empty listing the unregistered one. The same old copy brings no
  // notice while the module is not installed.
  const std::vector<Case> cases = {
      {"not installed, nothing listed", false, false, "", "permissions.extension.disabled", true, nullptr},
      {"not installed, an old copy still loaded", false, false, ScriptedModels::line('-', "/old/x.so"),
       "permissions.extension.disabled", true, nullptr},
      {"installed, Files started before", true, false, own + ScriptedModels::line('-', "/proc/42"),
       "permissions.extension.notLoaded", false, "permissions.repair.message.stale"},
      {"installed, nothing listed yet", true, false, "", "permissions.extension.notLoaded", false,
       "permissions.repair.message.unregistered"},
      {"installed, Files runs an old copy", true, false, own + ScriptedModels::line('-', "/old/x.so"),
       "permissions.extension.notLoaded", false, "permissions.repair.message.stale"},
      {"on", true, true, own, "permissions.extension.enabled", false, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    models.installed = c.installed;
    models.loaded = c.loaded;
    // Refreshed before the page is made, so the page starts from this case and not from the
    // previous one; the models live on through the whole loop.
    models.extension->refresh();
    models.listings = {c.listing};
    auto page = makePage();
    // The page asked for the listing by itself when it was made and shown; this delivers the
    // answer.
    models.runPosted();
    EXPECT_EQ(page->extensionChip()->textLabel()->text(), c.chip);
    EXPECT_EQ(page->installLine() != nullptr, c.installLine);
    if (c.installLine) {
      auto* command = child<QLineEdit>(page.get(), "permissions.extension.installCommand");
      // Only the two ends are compared, because the source path between them depends on the build
      // and the destination on the environment.
      EXPECT_TRUE(command->text().startsWith("sudo install -D -m 0644 "));
      EXPECT_TRUE(command->text().endsWith(QString::fromLatin1("libpalvex-nautilus.so")));
      EXPECT_TRUE(command->isReadOnly());
    }
    if (!c.message) {
      EXPECT_EQ(page->repairBox(), nullptr);
      continue;
    }
    ASSERT_NE(page->repairBox(), nullptr);
    EXPECT_EQ(page->repairBox()->message()->text(), c.message);
  }
}

// The row follows the state while the page shows: installed meanwhile, then
// loaded once Files was restarted.
TEST_F(PermissionsPageTest, TheExtensionRowChangesWithTheState) {
  // An empty listing already calls for a repair, but the notice is held back while the module is
  // not installed. That is why it appears below after the extension refresh alone, with no new
  // listing.
  models.listings = {""};
  auto page = makePage();
  models.runPosted();
  EXPECT_NE(page->installLine(), nullptr);
  EXPECT_EQ(page->repairBox(), nullptr);
  models.installed = true;
  models.loaded = false;
  models.extension->refresh();
  EXPECT_EQ(page->extensionChip()->textLabel()->text(), "permissions.extension.notLoaded");
  EXPECT_EQ(page->installLine(), nullptr);
  ASSERT_NE(page->repairBox(), nullptr);
  models.loaded = true;
  models.extension->refresh();
  EXPECT_EQ(page->extensionChip()->textLabel()->text(), "permissions.extension.enabled");
  // The notice may go only once events are processed, so this waits for it instead of checking
  // straight away.
  EXPECT_TRUE(testing::processEventsUntil([&] { return page->repairBox() == nullptr; }));
}

TEST_F(PermissionsPageTest, RepairAsksFirstThenKeepsItsOutcome) {
  models.installed = true;
  models.loaded = false;
  models.extension->refresh();
  // The page takes the first listing, with the old copy. The second answers the listing at the end
  // of the repair and shows the own copy alone.
  models.listings = {ScriptedModels::line('-', "/old/x.so"), ScriptedModels::line('+', ScriptedModels::ownPath)};
  auto page = makePage();
  models.runPosted();
  ExtensionRepairBox* box = page->repairBox();
  ASSERT_NE(box, nullptr);

  QTest::mouseClick(box->repairButton(), Qt::LeftButton);
  // Cancelling must leave everything as it was: no repair starts and Files is not ended.
  answerConfirmation("common.cancel");
  EXPECT_FALSE(models.permissions->isRepairing());
  EXPECT_TRUE(models.terminated.empty());

  QTest::mouseClick(box->repairButton(), Qt::LeftButton);
  answerConfirmation("permissions.restart.confirm.action");
  EXPECT_TRUE(models.permissions->isRepairing());
  // The repair stays open until runPosted(), which gives the time to see the disabled button and
  // the busy indicator.
  EXPECT_FALSE(box->repairButton()->isEnabled());
  EXPECT_FALSE(box->busyIndicator()->isHidden());
  models.runPosted();
  // Files restarted: it loads the module.
  models.loaded = true;
  models.extension->refresh();

  // One entry for two clicks: only the confirmed one restarted Files.
  EXPECT_EQ(models.terminated, std::vector<std::string>{"com.tomsel.palvex.finder"});
  EXPECT_FALSE(models.permissions->needsExtensionRepair());
  // The rest of the test goes on using box, so it must be the very same widget and not a new one
  // with equal content.
  ASSERT_EQ(page->repairBox(), box);  // kept for its outcome
  EXPECT_TRUE(box->repairButton()->isEnabled());
  EXPECT_TRUE(box->busyIndicator()->isHidden());
  // With no stale copy listed any more, the kept box shows the unregistered text, although no
  // repair is needed.
  EXPECT_EQ(box->message()->text(), "permissions.repair.message.unregistered");
  ASSERT_NE(box->outcomeLine(), nullptr);
  EXPECT_EQ(box->outcomeLine()->textLabel()->text(), "permissions.repair.done");

  // A repair whose add fails ends failed.
  models.exitCodes["-a"] = 1;
  QTest::mouseClick(box->repairButton(), Qt::LeftButton);
  answerConfirmation("permissions.restart.confirm.action");
  EXPECT_EQ(box->outcomeLine(), nullptr);  // gone while it runs
  models.runPosted();
  ASSERT_NE(box->outcomeLine(), nullptr);
  EXPECT_EQ(box->outcomeLine()->textLabel()->text(), "permissions.repair.failed");
}

TEST_F(PermissionsPageTest, NotificationRowShowsTheStatusAndOpensSettings) {
  // The command and the status are set before the page is made: the page then has its settings
  // button, which is absent without a command, and its first refresh reads denied.
  models.settingsCommand = std::vector<std::string>{"/usr/bin/gnome-control-center", "notifications"};
  models.notifications = NotificationAuthorization::denied;
  auto page = makePage();
  models.runPosted();
  EXPECT_EQ(page->notificationStatus()->text(), "permissions.notifications.denied");
  QTest::mouseClick(child<QPushButton>(page.get(), "permissions.openSystemSettings"), Qt::LeftButton);
  EXPECT_EQ(models.launched, std::vector<std::vector<std::string>>{*models.settingsCommand});
  EXPECT_EQ(child<QLabel>(page.get(), "permissions.files.state")->text(), "permissions.notNeeded");
  EXPECT_EQ(child<QLabel>(page.get(), "permissions.reset.state")->text(), "permissions.notNeeded");
}

TEST(NotificationStatusKeyTest, EveryStatusHasItsText) {
  // No value means the status has not been read yet, which is different from notDetermined, where
  // it was read and the user has not been asked. Three statuses share the allowed text.
  const std::vector<std::pair<std::optional<NotificationAuthorization>, std::string>> cases = {
      {std::nullopt, "permissions.notifications.checking"},
      {NotificationAuthorization::authorized, "permissions.notifications.allowed"},
      {NotificationAuthorization::provisional, "permissions.notifications.allowed"},
      {NotificationAuthorization::ephemeral, "permissions.notifications.allowed"},
      {NotificationAuthorization::denied, "permissions.notifications.denied"},
      {NotificationAuthorization::notDetermined, "permissions.notifications.notAsked"},
  };
  for (const auto& [status, key] : cases) {
    SCOPED_TRACE(key);
    EXPECT_EQ(notificationStatusKey(status), key);
  }
}

TEST(ExtensionCommandsTest, PathsAreQuotedForTheShell) {
  // A path of plain characters stays bare; others go into single quotes, within which the shell
  // expands nothing, so $(reboot) remains text. A quote inside closes the string, adds an escaped
  // quote and opens it again: /it's/here becomes '/it'\''s/here'. An empty path becomes '' so that
  // the argument does not vanish.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"/usr/lib/nautilus/extensions-4/palvex-nautilus.so", "/usr/lib/nautilus/extensions-4/palvex-nautilus.so"},
      {"/home/me/My Build/palvex-nautilus.so", "'/home/me/My Build/palvex-nautilus.so'"},
      {"/tmp/$(reboot)`x`;rm -rf ~", "'/tmp/$(reboot)`x`;rm -rf ~'"},
      {"/it's/here", "'/it'\\''s/here'"},
      {"/tab\there", "'/tab\there'"},
      {"", "''"},
  };
  for (const auto& [path, quoted] : cases) {
    SCOPED_TRACE(path);
    EXPECT_EQ(ExtensionCommands::shellQuoted(path), quoted);
  }
  // Each path is quoted on its own: the source stays bare while the destination with a space gets
  // quotes.
  EXPECT_EQ(ExtensionCommands::install("build/palvex-nautilus.so", "/ext dir/palvex-nautilus.so"),
            "sudo install -D -m 0644 build/palvex-nautilus.so '/ext dir/palvex-nautilus.so'");
  EXPECT_EQ(ExtensionCommands::remove("/ext/palvex-nautilus.so"), "sudo rm -f /ext/palvex-nautilus.so");
}

TEST_F(PermissionsPageTest, DialogShowsWhereTheModuleGoesAndRunsNothingButTheRestart) {
  testing::TempDir dir;
  // The space in the folder name forces quoting in both commands. The variable has to be set
  // before the dialog is made, since the dialog shows the destination from its start.
  testing::ScopedEnv folder("PALVEX_NAUTILUS_EXTDIR", (dir / "ext folder").string());
  // The module path is passed in, so the expected command does not depend on what was built on
  // this machine.
  FilesExtensionDialog dialog(*models.extension, *models.permissions, nullptr, "/build/libpalvex-nautilus.so");
  dialog.show();
  const std::string destination = (dir / "ext folder" / "libpalvex-nautilus.so").string();
  EXPECT_EQ(dialog.location()->text().toStdString(), destination);
  EXPECT_EQ(dialog.state()->text(), "extensionDialog.missing");
  EXPECT_EQ(dialog.installCommand()->text().toStdString(),
            "sudo install -D -m 0644 /build/libpalvex-nautilus.so '" + destination + "'");
  EXPECT_TRUE(dialog.installCommand()->isReadOnly());
  QTest::mouseClick(child<QPushButton>(&dialog, "extensionDialog.copyRemove"), Qt::LeftButton);
  EXPECT_EQ(QApplication::clipboard()->text().toStdString(), "sudo rm -f '" + destination + "'");
  // Showing the dialog and copying a command must not touch the destination.
  EXPECT_FALSE(std::filesystem::exists(destination));

  // The state comes from the scripted model and not from the disk, so it can change although no
  // file was installed.
  models.installed = true;
  models.loaded = false;
  models.extension->refresh();
  EXPECT_EQ(dialog.state()->text(), "extensionDialog.notLoaded");
  models.loaded = true;
  models.extension->refresh();
  EXPECT_EQ(dialog.state()->text(), "extensionDialog.installed");

  QTest::mouseClick(dialog.restartButton(), Qt::LeftButton);
  answerConfirmation("permissions.restart.confirm.action");
  // The button stays disabled until the posted end of the restart has run, so a second restart
  // cannot be asked for meanwhile.
  EXPECT_FALSE(dialog.restartButton()->isEnabled());
  models.runPosted();
  EXPECT_TRUE(dialog.restartButton()->isEnabled());
  EXPECT_EQ(models.terminated, std::vector<std::string>{"com.tomsel.palvex.finder"});
}

TEST(PermissionsScreenshotTest, PageInEachStateAndDialog) {
  struct Case {
    const char* name;
    bool installed;
    bool loaded;
    std::string listing;
  };
  const std::string own = ScriptedModels::line('+', ScriptedModels::ownPath);
  const std::vector<Case> cases = {
      {"permissions-extension-notInstalled", false, false, ""},
      {"permissions", true, false,
       own + ScriptedModels::line('-', "/usr/lib/x86_64-linux-gnu/nautilus/extensions-4/libpalvex-nautilus.so "
                                       "(deleted)")},
      {"permissions-extension-on", true, true, own},
  };
  for (const Case& c : cases) {
    // Each case gets fresh models, so no listing or state carries over into the next picture.
    ScriptedModels models;
    models.installed = c.installed;
    models.loaded = c.loaded;
    models.extension->refresh();
    models.listings = {c.listing};
    models.settingsCommand = std::vector<std::string>{"/usr/bin/gnome-control-center", "notifications"};
    PermissionsPage page(*models.extension, *models.permissions);
    page.resize(660, 760);
    page.show();
    // Without this the pictures would show the page before its listing and notification status had
    // arrived.
    models.runPosted();
    testing::saveScreenshots(page, c.name);
    // The dialog is pictured only in the two states without a loaded module; c.installed tells
    // their file names apart.
    if (c.loaded) continue;
    FilesExtensionDialog dialog(*models.extension, *models.permissions, nullptr,
                                "/home/me/palvex/build/extension/libpalvex-nautilus.so");
    dialog.show();
    testing::saveScreenshots(dialog, c.installed ? "extension-dialog" : "extension-dialog-notInstalled");
  }
}

}  // namespace
}  // namespace palvex
