#include "palvex/shell/widgets/AppDelegate.hpp"

#include <gtest/gtest.h>

#include "QuietEnvironment.hpp"

#include <QApplication>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "palvex/core/channel/RequestChannel.hpp"
#include "palvex/platform/Scheduler.hpp"
#include "palvex/shell/AppEnvironment.hpp"
#include "palvex/shell/widgets/MainWindow.hpp"
#include "palvex/shell/widgets/StatusBarController.hpp"
#include "palvex/support/Log.hpp"
#include "palvex/testing/TestEnvironment.hpp"
#include "palvex/testing/WidgetTesting.hpp"

namespace palvex {
namespace {

using namespace std::chrono_literals;

const std::string kRequest = "palvex://request?id=8F2C56D1-2B0A-4E7C-9B1D-3C5E7A9F1B2D";

class AppDelegateTest : public ::testing::Test {
 protected:
  AppDelegateTest() {
    AppEnvironment::Options options = testing::quietEnvironmentOptions(scheduler_);
    environment_ = testing::makeQuietEnvironment(container_, scheduler_, std::move(options));
  }

  std::unique_ptr<AppDelegate> launch(const std::vector<std::string>& arguments,
                                      AppDelegate::Mode mode = AppDelegate::Mode::application) {
    auto delegate = std::make_unique<AppDelegate>(AppDelegate::Dependencies{*qApp, *environment_, scheduler_, mode},
                                                  parseLaunchArguments(arguments));
    delegate->finishLaunching();
    delegate->open(parseLaunchArguments(arguments).requestURLs);
    return delegate;
  }

  static bool windowShown(const AppDelegate& delegate) {
    return delegate.mainWindow() != nullptr && delegate.mainWindow()->isVisible();
  }

  bool logged(const std::string& message) const {
    for (const auto& record : logs_.records()) {
      if (record.message == message) return true;
    }
    return false;
  }

  testing::ScopedHome home_;
  testing::TempDir scratch_;
  FileURL container_ = FileURL::path((scratch_.path() / "container").string(), true);
  LogCapture logs_;
  std::shared_ptr<ManualScheduler> scheduler_ = std::make_shared<ManualScheduler>();
  std::unique_ptr<AppEnvironment> environment_;
};

TEST_F(AppDelegateTest, TheWindowComesUpAfterANormalLaunchUnlessARequestURLArrivedFirst) {
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    std::optional<std::string> urlWithinTheDelay;
    bool shown;
  };
  const std::vector<Case> cases = {
      {"normal launch", {}, std::nullopt, true},
      {"background launch", {"--background"}, std::nullopt, false},
      {"launched by a request URL", {kRequest}, std::nullopt, false},
      {"a request URL within the delay", {}, kRequest, false},
      {"a URL that is no request URL", {}, "palvex://request?id=nope", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto delegate = launch(c.arguments);
    EXPECT_EQ(logged("Launched in background"), c.arguments.size() > 0);
    scheduler_->advance(AppDelegate::firstShowDelay - 1ms);
    EXPECT_FALSE(windowShown(*delegate));
    if (c.urlWithinTheDelay) delegate->handleURL(*c.urlWithinTheDelay);
    scheduler_->advance(1ms);
    EXPECT_EQ(windowShown(*delegate), c.shown);
    EXPECT_NE(delegate->statusBar(), nullptr);
    logs_.clear();
  }
}

TEST_F(AppDelegateTest, ARequestURLIsLoggedAndHandedToTheInboxAndAnythingElseIsIgnored) {
  auto delegate = launch({"--background"});
  EXPECT_FALSE(delegate->handleURL("palvex://other?id=8F2C56D1-2B0A-4E7C-9B1D-3C5E7A9F1B2D"));
  EXPECT_FALSE(delegate->receivedRequestURL());
  EXPECT_TRUE(delegate->handleURL(kRequest));
  EXPECT_TRUE(delegate->receivedRequestURL());
  EXPECT_TRUE(logged("Request URL received 8F2C56D1-2B0A-4E7C-9B1D-3C5E7A9F1B2D"));
  // The inbox looked for it on its own thread: it is missing, which the inbox reports.
  environment_->requestInbox()->waitForPasses();
  EXPECT_TRUE(logged("Request 8F2C56D1-2B0A-4E7C-9B1D-3C5E7A9F1B2D missing or expired"));
}

TEST_F(AppDelegateTest, CommandsOpenPagesShowTheWindowAndUnknownActionsAreRefused) {
  auto delegate = launch({"--background"});
  EXPECT_TRUE(delegate->performAction("preferences"));
  ASSERT_TRUE(windowShown(*delegate));
  MainWindow* window = delegate->mainWindow();
  window->close();
  EXPECT_FALSE(windowShown(*delegate));
  delegate->activate();
  // The same window comes back.
  EXPECT_EQ(delegate->mainWindow(), window);
  EXPECT_TRUE(windowShown(*delegate));
  EXPECT_FALSE(delegate->performAction("Show"));
  EXPECT_FALSE(delegate->performAction("format-disk"));
}

TEST_F(AppDelegateTest, ATestHostHasNoTrayNoUpdaterAndNoWindow) {
  auto delegate = launch({}, AppDelegate::Mode::testHost);
  scheduler_->advance(1s);
  delegate->activate();
  delegate->perform(LaunchCommand::show);
  EXPECT_EQ(delegate->statusBar(), nullptr);
  EXPECT_EQ(delegate->mainWindow(), nullptr);
  EXPECT_FALSE(delegate->updater().isRunning());
  EXPECT_FALSE(logged("Launched in background"));
}

}  // namespace
}  // namespace palvex
