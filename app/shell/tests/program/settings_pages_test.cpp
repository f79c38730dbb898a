// The delegate's settings pages: the first-start page standing in for every
// page, the permissions and about pages, the Files extension dialog from the
// tray's toggle, and the extension poll while the window shows. The extension
// state and the permission center answer from a script.

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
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

class NoPanels final : public HostPanels {
 public:
  bool confirm(const std::string&, const std::string&, const std::string&, bool, std::stop_token) override {
    return false;
  }
};

class NoConflicts final : public ConflictPrompting {
 public:
  ConflictAnswer decide(const FileURL&, std::int64_t, std::stop_token) override { return {}; }
};

class NoCompanions final : public CompanionLocating {
 public:
  std::optional<FileURL> installedURL(CompanionApp) override { return std::nullopt; }
  std::optional<std::string> installedVersion(CompanionApp) override { return std::nullopt; }
  void open(const std::string&, const FileURL&) override {}
  void open(const std::string&) override {}
  void openApplication(const FileURL&) override {}
};

class SettingsPagesTest : public ::testing::Test {
 protected:
  SettingsPagesTest() {
    AppEnvironment::Options options;
    options.companionMonitor.scheduler = scheduler_;
    options.companionMonitor.probe = [](const std::string&) { return false; };
    options.companionMonitor.open = [] { return false; };
    options.companionMonitor.openWebPage = [](std::string_view) { return false; };
    options.companionMonitor.watchApplications = [](std::function<void()>) { return std::shared_ptr<void>(); };
    options.extensionStatus = models_.extension;
    options.permissions = models_.permissions;
    auto openApps = std::make_shared<OpenAppStore>(
        container_, std::make_shared<ConfigurationPublisher>(scheduler_, [] {}),
        [](std::string_view) { return std::optional<std::filesystem::path>(); },
        [](const std::filesystem::path&) { return std::optional<InstalledApplications::Entry>(); });
    environment_ = std::make_unique<AppEnvironment>(
        container_, std::make_shared<InMemoryLoginItem>(), ExecutorRegistry({}), std::make_shared<NoPanels>(),
        std::make_shared<NoConflicts>(), std::make_shared<InMemoryCredentialStore>(), nullptr, std::move(openApps),
        std::make_shared<NoCompanions>(), [](const ActionFeedback&) {}, std::move(options));
    delegate_ = std::make_unique<AppDelegate>(AppDelegate::Dependencies{*qApp, *environment_, scheduler_},
                                              parseLaunchArguments(std::vector<std::string>{"--background"}));
    delegate_->finishLaunching();
  }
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
  window.select(NavigationItem::about);
  onboarding = qobject_cast<OnboardingPage*>(window.currentPage());
  ASSERT_NE(onboarding, nullptr);

  QTest::mouseClick(onboarding->openButton(), Qt::LeftButton);
  EXPECT_EQ(openDialogs(), 1);
  EXPECT_TRUE(environment_->settings().settings().hasCompletedOnboarding);
  // The page stays until another one is chosen.
  EXPECT_EQ(window.currentPage(), onboarding);
  window.select(NavigationItem::permissions);
  EXPECT_NE(qobject_cast<PermissionsPage*>(window.currentPage()), nullptr);
  window.select(NavigationItem::about);
  EXPECT_NE(qobject_cast<AboutPage*>(window.currentPage()), nullptr);

  // One dialog at a time.
  QTest::mouseClick(testing::child<QPushButton>(&window, "about.checkUpdates"), Qt::LeftButton);
  window.select(NavigationItem::permissions);
  QTest::mouseClick(testing::child<QPushButton>(&window, "permissions.extension.show"), Qt::LeftButton);
  EXPECT_EQ(openDialogs(), 1);
}

TEST_F(SettingsPagesTest, TrayToggleFallsBackToTheDialogAndTheWindowPollsWhileShown) {
  delegate_->perform(StatusBarCommand::toggleExtension());
  models_.runPosted();
  models_.scheduler->advance(400ms);
  EXPECT_EQ(openDialogs(), 1);

  environment_->settings().update([](AppSettings& settings) { settings.hasCompletedOnboarding = true; });
  MainWindow& window = show(NavigationItem::permissions);
  EXPECT_TRUE(models_.extension->isPolling());
  auto* footer = testing::child<QLabel>(&window, "sidebar.extension");
  EXPECT_EQ(footer->text(), "sidebar.extension.off");
  models_.installed = true;
  models_.scheduler->advance(2s);
  EXPECT_EQ(footer->text(), "sidebar.extension.on");
  window.close();
  EXPECT_FALSE(models_.extension->isPolling());
}

}  // namespace
}  // namespace palvex
