/*
 * Checks the tray icon's controller against a settings store: the icon and its menu come and go
 * with the setting, and the menu is filled each time it is about to open. The tests change the
 * setting through the store, open the menu by emitting its signal, and read entries back by object
 * name. Chosen entries reach the fixture as commands in a list, which is compared whole. The
 * extension state is a plain field that the controller asks for through a callback, so a changed
 * value shows at the next opening.
 */
#include "palvex/shell/widgets/StatusBarController.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include <QAction>
#include <QMenu>
#include <QPointer>
#include <QSystemTrayIcon>

#include "palvex/core/l10n/L10n.hpp"
#include "palvex/platform/Scheduler.hpp"
#include "palvex/stores/SettingsStore.hpp"
#include "palvex/testing/TestEnvironment.hpp"
#include "palvex/testing/WidgetTesting.hpp"

namespace palvex {
namespace {

// Must outlive the controller, since the callbacks it hands out capture `this`; each test
// therefore declares it before the controller. `settings` is built from `container` and `clock`,
// which have to stay declared above it.
struct StatusBarFixture {
  testing::ScopedHome home;
  testing::TempDir container;
  std::shared_ptr<ManualScheduler> clock = std::make_shared<ManualScheduler>();
  SettingsStore settings{FileURL::path(container.path().string(), true),
                         std::make_shared<ConfigurationPublisher>(clock, [] {}),
                         std::make_shared<InMemoryLoginItem>()};
  std::vector<StatusBarCommand> performed;
  FilesExtensionState extensionState = FilesExtensionState::notInstalled;

  StatusBarController::Dependencies dependencies(bool withExtensionState = true) {
    StatusBarController::Dependencies made{settings, [this](const StatusBarCommand& c) { performed.push_back(c); }};
    // Left unset when not asked for, which is how the controller learns that the menu gets no
    // extension row.
    if (withExtensionState) made.extensionState = [this] { return extensionState; };
    return made;
  }
  void showIcon(bool shown) {
    settings.update([shown](AppSettings& s) { s.showMenuBarIcon = shown; });
  }
};

// The menu as it is about to open: the names of its actions, "-" for separators.
QStringList openMenu(QMenu& menu) {
  // The signal stands for the opening, so no popup appears on screen. Reopening rebuilds the
  // entries, so actions taken from an earlier opening must not be used afterwards.
  Q_EMIT menu.aboutToShow();
  QStringList names;
  for (const QAction* action : menu.actions()) {
    names << (action->isSeparator() ? QStringLiteral("-") : action->objectName());
  }
  return names;
}

QAction* action(QMenu& menu, const QString& key) {
  for (QAction* candidate : menu.actions()) {
    if (candidate->objectName() == key) return candidate;
  }
  ADD_FAILURE() << "no entry " << key.toStdString();
  return nullptr;
}

TEST(StatusBarControllerTest, TheIconExistsExactlyWhileTheSettingIsOn) {
  L10n::ScopedTestMode texts;
  StatusBarFixture fx;
  StatusBarController controller(fx.dependencies(), StatusBarController::Installation::install);
  ASSERT_TRUE(controller.isVisible());
  ASSERT_NE(controller.trayIcon(), nullptr);
  EXPECT_TRUE(controller.trayIcon()->isVisible());
  EXPECT_EQ(controller.trayIcon()->toolTip(), QStringLiteral("app.name"));
  EXPECT_FALSE(controller.trayIcon()->icon().isNull());
  EXPECT_EQ(controller.trayIcon()->contextMenu(), controller.menu());

  // Another setting changing leaves the icon and its menu as they are.
  const QPointer<QSystemTrayIcon> first = controller.trayIcon();
  // Kept for comparing addresses while the icon exists; it is not used after the icon is hidden.
  QMenu* firstMenu = controller.menu();
  openMenu(*firstMenu);
  fx.settings.update([](AppSettings& s) { s.showMenuIcons = !s.showMenuIcons; });
  EXPECT_EQ(controller.trayIcon(), first.data());
  EXPECT_EQ(controller.menu(), firstMenu);

  fx.showIcon(false);
  EXPECT_FALSE(controller.isVisible());
  EXPECT_EQ(controller.trayIcon(), nullptr);
  EXPECT_EQ(controller.menu(), nullptr);
  // A `QPointer` that was set becomes null by itself when its object is destroyed, so this tells
  // removal from mere hiding.
  EXPECT_TRUE(first.isNull());

  fx.showIcon(true);
  ASSERT_NE(controller.trayIcon(), nullptr);
  EXPECT_TRUE(controller.trayIcon()->isVisible());
  ASSERT_NE(controller.menu(), nullptr);
  EXPECT_TRUE(controller.menu()->actions().isEmpty()) << "a new icon starts with an empty menu";
}

TEST(StatusBarControllerTest, TrackOnlyFollowsTheSettingWithoutAnIcon) {
  StatusBarFixture fx;
  StatusBarController controller(fx.dependencies(), StatusBarController::Installation::trackOnly);
  // The setting starts on, so the first pass changes nothing and the next two cross it in both
  // directions.
  for (const bool shown : {true, false, true}) {
    SCOPED_TRACE(shown);
    fx.showIcon(shown);
    EXPECT_EQ(controller.isVisible(), shown);
    EXPECT_EQ(controller.trayIcon(), nullptr);
  }
}

TEST(StatusBarControllerTest, StartsHiddenWhenTheSettingIsOff) {
  StatusBarFixture fx;
  // Switched off before the controller exists: the constructor has to read the current value, as
  // no change follows to tell it.
  fx.showIcon(false);
  StatusBarController controller(fx.dependencies(), StatusBarController::Installation::install);
  EXPECT_FALSE(controller.isVisible());
  EXPECT_EQ(controller.trayIcon(), nullptr);
}

TEST(StatusBarControllerTest, TheMenuIsRebuiltOnEveryOpeningAndHandsOverCommands) {
  L10n::ScopedTestMode texts;
  StatusBarFixture fx;
  StatusBarController controller(fx.dependencies(), StatusBarController::Installation::install);
  QMenu& menu = *controller.menu();

  // Eight entries, six actions and two separators; the extension row at index 1 is the one the
  // later openings look at.
  EXPECT_EQ(openMenu(menu), (QStringList{"statusBar.open", "statusBar.extension.notInstalled", "-",
                                         "statusBar.preferences", "statusBar.checkUpdates", "statusBar.about", "-",
                                         "statusBar.quit"}));
  EXPECT_EQ(action(menu, "statusBar.quit")->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Q));
  EXPECT_EQ(action(menu, "statusBar.preferences")->text(), QStringLiteral("statusBar.preferences"));
  EXPECT_TRUE(action(menu, "statusBar.extension.notInstalled")->isEnabled());

  // Installed meanwhile, not loaded by Files yet: the row says so, and
  // choosing it still leads to the setup.
  fx.extensionState = FilesExtensionState::installedNotLoaded;
  QStringList reopened = openMenu(menu);
  EXPECT_EQ(reopened.at(1), QStringLiteral("statusBar.extension.notLoaded"));
  action(menu, "statusBar.extension.notLoaded")->trigger();
  EXPECT_EQ(fx.performed, std::vector<StatusBarCommand>{StatusBarCommand::toggleExtension()});
  // Emptied so that the list compared at the end holds just the commands from the loop.
  fx.performed.clear();

  // On: the row only tells, as a row that cannot be chosen.
  fx.extensionState = FilesExtensionState::on;
  reopened = openMenu(menu);
  EXPECT_EQ(reopened.at(1), QStringLiteral("statusBar.extension.on"));
  EXPECT_EQ(reopened.size(), 8);
  EXPECT_FALSE(action(menu, "statusBar.extension.on")->isEnabled());

  // Triggering a disabled action does nothing in Qt, so six triggers give five commands. Checking
  // for updates and about both open the about page, hence its two entries.
  for (const char* key : {"statusBar.open", "statusBar.extension.on", "statusBar.preferences",
                          "statusBar.checkUpdates", "statusBar.about", "statusBar.quit"}) {
    action(menu, key)->trigger();
  }
  EXPECT_EQ(fx.performed, (std::vector<StatusBarCommand>{
                              StatusBarCommand::open(NavigationItem::contextMenu),
                              StatusBarCommand::open(NavigationItem::preferences), StatusBarCommand::open(NavigationItem::about),
                              StatusBarCommand::open(NavigationItem::about), StatusBarCommand::quit()}));
}

TEST(StatusBarControllerTest, WithoutAnExtensionStateTheMenuHasNoToggle) {
  L10n::ScopedTestMode texts;
  StatusBarFixture fx;
  StatusBarController controller(fx.dependencies(false), StatusBarController::Installation::install);
  // Seven entries instead of eight: the row is left out altogether, with no extra separator in its
  // place.
  EXPECT_EQ(openMenu(*controller.menu()),
            (QStringList{"statusBar.open", "-", "statusBar.preferences", "statusBar.checkUpdates", "statusBar.about",
                         "-", "statusBar.quit"}));
}

}  // namespace
}  // namespace palvex
