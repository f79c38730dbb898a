// The delegate's settings pages: the first-start page standing in for every
// page, the permissions and about pages, the Files extension dialog from the
// tray's toggle, and the extension poll while the window shows. The extension
// state and the permission center answer from a script.

#include <gtest/gtest.h>

#include "QuietEnvironment.hpp"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include "palvex/core/l10n/L10n.hpp"
#include "palvex/pages/about/widgets/AboutPage.hpp"
#include "palvex/pages/onboarding/widgets/OnboardingPage.hpp"
#include "palvex/pages/permissions/widgets/FilesExtensionDialog.hpp"
#include "palvex/pages/permissions/widgets/PermissionsPage.hpp"
#include "palvex/platform/Scheduler.hpp"
#include "palvex/shell/AppEnvironment.hpp"
#include "palvex/shell/widgets/AppDelegate.hpp"
#include "palvex/shell/widgets/MainWindow.hpp"
#include "palvex/testing/ScriptedModels.hpp"
#include "palvex/testing/TestEnvironment.hpp"
#include "palvex/testing/WidgetTesting.hpp"

namespace palvex {
namespace {

using namespace std::chrono_literals;

// Runs the delegate and its window over a quiet environment whose extension status and permission
// center come from `models_`. Two manual clocks are in play: `scheduler_` goes to the environment
// and the delegate, while the tests move `models_.scheduler` to drive the extension poll.
class SettingsPagesTest : public ::testing::Test {
 protected:
  // The scripted models have to be in the options before the environment is built from them, and
  // the environment has to exist before the delegate that is built on it.
  SettingsPagesTest() {
    AppEnvironment::Options options = testing::quietEnvironmentOptions(scheduler_);
    options.extensionStatus = models_.extension;
    options.permissions = models_.permissions;
    environment_ = testing::makeQuietEnvironment(container_, scheduler_, std::move(options));
    delegate_ = std::make_unique<AppDelegate>(AppDelegate::Dependencies{*qApp, *environment_, scheduler_},
                                              parseLaunchArguments(std::vector<std::string>{"--background"}));
    delegate_->finishLaunching();
  }
  // The delegate goes before the environment it was built on. Widgets still open are then closed,
  // because `openDialogs` counts over the whole application and a dialog left over would show up
  // in the next test's count.
  ~SettingsPagesTest() override {
    delegate_.reset();
    for (QWidget* widget : QApplication::topLevelWidgets()) widget->close();
  }

  MainWindow& show(NavigationItem item) {
    delegate_->perform(StatusBarCommand::open(item));
    return *delegate_->mainWindow();
  }
  static int openDialogs() { return testing::visibleTopLevels<FilesExtensionDialog>("extensionDialog").size(); }

  L10n::ScopedTestMode keys_;
  testing::ScopedHome home_;
  testing::TempDir scratch_;
  FileURL container_ = FileURL::path((scratch_.path() / "container").string(), true);
  std::shared_ptr<ManualScheduler> scheduler_ = std::make_shared<ManualScheduler>();
  testing::ScriptedModels models_;
  std::unique_ptr<AppEnvironment> environment_;
  std::unique_ptr<AppDelegate> delegate_;
};

TEST_F(SettingsPagesTest, OnboardingStandsInForEveryPageUntilItsButtonIsPressed) {
  MainWindow& window = show(NavigationItem::permissions);
  auto* onboarding = qobject_cast<OnboardingPage*>(window.currentPage());
  ASSERT_NE(onboarding, nullptr);
  // Choosing another page does not end onboarding: the page is looked up again and is still the
  // first-start one, yet the choice is kept for the moment the button is pressed.
  window.select(NavigationItem::about);
  onboarding = qobject_cast<OnboardingPage*>(window.currentPage());
  ASSERT_NE(onboarding, nullptr);

  QTest::mouseClick(onboarding->openButton(), Qt::LeftButton);
  EXPECT_EQ(openDialogs(), 1);
  EXPECT_TRUE(environment_->settings().settings().hasCompletedOnboarding);
  // The selected page replaces the first-start page at once.
  EXPECT_NE(qobject_cast<AboutPage*>(window.currentPage()), nullptr);
  window.select(NavigationItem::permissions);
  EXPECT_NE(qobject_cast<PermissionsPage*>(window.currentPage()), nullptr);

  // One dialog at a time, from the sidebar's footer and from the page.
  QTest::mouseClick(testing::child<QPushButton>(&window, "sidebar.extension.button"), Qt::LeftButton);
  // The dialog from the onboarding button is still open, so a count of one means that neither
  // click added another.
  QTest::mouseClick(testing::child<QPushButton>(&window, "permissions.extension.show"), Qt::LeftButton);
  EXPECT_EQ(openDialogs(), 1);
}

TEST_F(SettingsPagesTest, TrayToggleFallsBackToTheDialogAndTheWindowPollsWhileShown) {
  delegate_->perform(StatusBarCommand::toggleExtension());
  // No real time passes: work the models posted is run by hand, then their clock is moved, and the
  // dialog is expected only after both.
  models_.runPosted();
  models_.scheduler->advance(400ms);
  EXPECT_EQ(openDialogs(), 1);

  // Onboarding is marked done directly; otherwise the first-start page would stand in for the
  // permissions page.
  environment_->settings().update([](AppSettings& settings) { settings.hasCompletedOnboarding = true; });
  MainWindow& window = show(NavigationItem::permissions);
  EXPECT_TRUE(models_.extension->isPolling());
  auto* footer = testing::child<QLabel>(&window, "sidebar.extension");
  EXPECT_EQ(footer->text(), "sidebar.extension.off");
  // Installed while Files runs: the footer offers to restart Files, which
  // asks first.
  models_.installed = true;
  models_.loaded = false;
  // The footer is expected to change once the clock has moved far enough for a poll to read the
  // new script values.
  models_.scheduler->advance(2s);
  EXPECT_EQ(footer->text(), "sidebar.extension.notLoaded");
  QTest::mouseClick(testing::child<QPushButton>(&window, "sidebar.extension.button"), Qt::LeftButton);
  // The question may appear after the click returns, so events are processed until it is visible;
  // the assertion stops the test before `first()` could be called on an empty list.
  ASSERT_TRUE(testing::processEventsUntil(
      [] { return !testing::visibleTopLevels<QMessageBox>("permissions.restart.confirm").isEmpty(); }));
  auto* confirmation = testing::visibleTopLevels<QMessageBox>("permissions.restart.confirm").first();
  testing::child<QPushButton>(confirmation, "permissions.restart.confirm.action")->click();
  models_.runPosted();
  // Comparing the whole list also proves that nothing else was terminated and that it happened
  // once.
  EXPECT_EQ(models_.terminated, std::vector<std::string>{"com.tomsel.palvex.finder"});
  EXPECT_EQ(openDialogs(), 1);
  models_.loaded = true;
  models_.scheduler->advance(2s);
  EXPECT_EQ(footer->text(), "sidebar.extension.on");
  window.close();
  EXPECT_FALSE(models_.extension->isPolling());
}

}  // namespace
}  // namespace palvex
