/*
 * Drives the application delegate through launching, request URLs, commands and quitting, inside a
 * temporary home with a quiet environment. Time moves only when a test advances the manual
 * scheduler, so the delay before the first window can be checked to the millisecond. Effects are
 * read from the captured log, the main window, the tray and the quit question. Work that ends
 * elsewhere, such as the inbox's lookup or the closing of a dialog, is waited for and not assumed
 * to be done when the call returns.
 */
#include "palvex/shell/widgets/AppDelegate.hpp"

#include <gtest/gtest.h>

#include "QuietEnvironment.hpp"

#include <QApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "palvex/core/channel/RequestChannel.hpp"
#include "palvex/pipeline/ActionExecutor.hpp"
#include "palvex/platform/Scheduler.hpp"
#include "palvex/shell/AppEnvironment.hpp"
#include "palvex/shell/widgets/MainWindow.hpp"
#include "palvex/shell/widgets/StatusBarController.hpp"
#include "palvex/support/Cancellation.hpp"
#include "palvex/support/Log.hpp"
#include "palvex/testing/ChildProcess.hpp"
#include "palvex/testing/TestEnvironment.hpp"
#include "palvex/testing/WidgetTesting.hpp"

namespace palvex {
namespace {

using namespace std::chrono_literals;

const std::string kRequest = "palvex://request?id=8F2C56D1-2B0A-4E7C-9B1D-3C5E7A9F1B2D";

// Member order matters: container_ is computed from scratch_, and environment_ comes last so that
// it is destroyed before the scheduler, the log capture and the folders it was built on.
class AppDelegateTest : public ::testing::Test {
 protected:
  AppDelegateTest() {
    AppEnvironment::Options options = testing::quietEnvironmentOptions(scheduler_);
    environment_ = testing::makeQuietEnvironment(container_, scheduler_, std::move(options));
  }

  // Follows the order of a real start: launching is finished first, then the request URLs from the
  // same arguments are opened. Without such URLs, open gets an empty list.
  std::unique_ptr<AppDelegate> launch(const std::vector<std::string>& arguments,
                                      AppDelegate::Mode mode = AppDelegate::Mode::application) {
    auto delegate = std::make_unique<AppDelegate>(AppDelegate::Dependencies{*qApp, *environment_, scheduler_, mode},
                                                  parseLaunchArguments(arguments));
    delegate->finishLaunching();
    delegate->open(parseLaunchArguments(arguments).requestURLs);
    return delegate;
  }

  static bool windowShown(const AppDelegate& delegate) {
    // The null check comes first because a background launch has no window until something asks
    // for one.
    return delegate.mainWindow() != nullptr && delegate.mainWindow()->isVisible();
  }

  bool logged(const std::string& message) const {
    for (const auto& record : logs_.records()) {
      // The whole message has to match, not a part of it.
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
    // Holds for this table because both cases with arguments start in the background. A case with
    // an argument such as --show would need an expectation of its own.
    EXPECT_EQ(logged("Launched in background"), c.arguments.size() > 0);
    // Stops one millisecond short of the delay, the last moment at which a request URL can still
    // keep the window away. The step below then reaches the delay exactly.
    scheduler_->advance(AppDelegate::firstShowDelay - 1ms);
    EXPECT_FALSE(windowShown(*delegate));
    if (c.urlWithinTheDelay) delegate->handleURL(*c.urlWithinTheDelay);
    scheduler_->advance(1ms);
    EXPECT_EQ(windowShown(*delegate), c.shown);
    EXPECT_NE(delegate->statusBar(), nullptr);
    // The log is shared by all cases. Without this, the fourth case would still find the
    // background message of the third.
    logs_.clear();
  }
}

TEST_F(AppDelegateTest, ARequestURLIsLoggedAndHandedToTheInboxAndAnythingElseIsIgnored) {
  auto delegate = launch({"--background"});
  // The identifier is valid and only the host differs, so this shows that the host is checked as
  // well.
  EXPECT_FALSE(delegate->handleURL("palvex://other?id=8F2C56D1-2B0A-4E7C-9B1D-3C5E7A9F1B2D"));
  EXPECT_FALSE(delegate->receivedRequestURL());
  EXPECT_TRUE(delegate->handleURL(kRequest));
  EXPECT_TRUE(delegate->receivedRequestURL());
  EXPECT_TRUE(logged("Request URL received 8F2C56D1-2B0A-4E7C-9B1D-3C5E7A9F1B2D"));
  // The inbox looked for it (once the start-up clean-up released it): it is
  // missing, which the inbox reports.
  EXPECT_TRUE(palvex::testing::waitUntil(
      [&] { return logged("Request 8F2C56D1-2B0A-4E7C-9B1D-3C5E7A9F1B2D missing or expired"); }));
}

TEST_F(AppDelegateTest, CommandsOpenPagesShowTheWindowAndUnknownActionsAreRefused) {
  auto delegate = launch({"--background"});
  EXPECT_TRUE(delegate->performAction("preferences"));
  ASSERT_TRUE(windowShown(*delegate));
  MainWindow* window = delegate->mainWindow();
  // Closing must hide the window and not delete it, as the pointer is compared and used again
  // below.
  window->close();
  EXPECT_FALSE(windowShown(*delegate));
  delegate->activate();
  // The same window comes back.
  EXPECT_EQ(delegate->mainWindow(), window);
  EXPECT_TRUE(windowShown(*delegate));
  EXPECT_FALSE(delegate->performAction("Show"));
  EXPECT_FALSE(delegate->performAction("format-disk"));
}

TEST_F(AppDelegateTest, ATestHostHasNoTrayAndNoWindow) {
  auto delegate = launch({}, AppDelegate::Mode::testHost);
  scheduler_->advance(1s);
  // Time passing, an activation and the show command each get a chance to bring up a window or a
  // tray icon, and none may.
  delegate->activate();
  delegate->perform(LaunchCommand::show);
  EXPECT_EQ(delegate->statusBar(), nullptr);
  EXPECT_EQ(delegate->mainWindow(), nullptr);
  EXPECT_FALSE(logged("Launched in background"));
}

// Runs until its request is stopped, counting the requests it holds.
class HoldingExecutor final : public ActionExecutor {
 public:
  explicit HoldingExecutor(std::atomic<int>& held) : held_(held) {}
  ActionID actionID() const override { return ActionID("test.hold"); }
  ActionOutcome execute(const ActionRequest&, const ExecutionContext&, std::stop_token stop) const override {
    // Counted before the wait, so a test that sees the number rise knows the request is running.
    ++held_;
    std::mutex mutex;
    std::condition_variable_any never;
    std::unique_lock lock(mutex);
    // The predicate stays false and nobody notifies, so only the stop token ends this wait. It
    // takes condition_variable_any, as the plain condition variable has no wait with a stop token.
    never.wait(lock, stop, [] { return false; });
    throw CancellationError();
  }

 private:
  std::atomic<int>& held_;
};

TEST_F(AppDelegateTest, QuitAsksFirstWhileActionsRunWithCancelAsTheDefault) {
  std::atomic<int> held{0};
  // Replaced before the delegate is made, because the delegate is handed this environment and has
  // to see the requests it runs.
  environment_ = testing::makeQuietEnvironment(container_, scheduler_, testing::quietEnvironmentOptions(scheduler_),
                                               ExecutorRegistry({std::make_shared<HoldingExecutor>(held)}));
  int quits = 0;
  auto delegate = std::make_unique<AppDelegate>(
      AppDelegate::Dependencies{*qApp, *environment_, scheduler_, AppDelegate::Mode::application, [&] { ++quits; }},
      parseLaunchArguments(std::vector<std::string>{"--background"}));
  delegate->finishLaunching();

  // With nothing running a quit asks nothing.
  delegate->perform(StatusBarCommand::quit());
  EXPECT_EQ(quits, 1);
  EXPECT_EQ(delegate->quitQuestion(), nullptr);

  const auto runOneMore = [&] {
    ActionRequest request;
    request.id = UUID::random();
    request.actionID = ActionID("test.hold");
    request.context = PalvexContext::files({FileURL::path("/tmp/input.txt")}, FileKind::generic, SelectionMode::single);
    request.createdAt = std::chrono::system_clock::now();
    request.sourceVersion = "1.0";
    // The count is noted first and then waited for, so the request has really started when this
    // returns.
    const int before = held;
    environment_->execute(request);
    ASSERT_TRUE(testing::processEventsUntil([&] { return held == before + 1; }));
  };
  struct Case {
    int running;
    bool fromDesktopEntry;  // the desktop entry's "quit", else the tray menu's
    const char* question;
    const char* screenshot;
  };
  for (const Case& c : {Case{1, false, "1 action is running. Quit and stop it?", "quit-question"},
                        Case{2, true, "2 actions are running. Quit and stop them?", "quit-question-several"}}) {
    SCOPED_TRACE(c.question);
    while (held < c.running) runOneMore();
    const auto ask = [&] {
      if (c.fromDesktopEntry) {
        EXPECT_TRUE(delegate->performAction("quit"));
      } else {
        delegate->perform(StatusBarCommand::quit());
      }
      // A QPointer turns null when the box is deleted, which is how the waits below notice that
      // the question is gone.
      return QPointer<QMessageBox>(delegate->quitQuestion());
    };
    quits = 0;
    QPointer<QMessageBox> box = ask();
    ASSERT_TRUE(box);
    ASSERT_TRUE(testing::processEventsUntil([&] { return box->isVisible(); }));
    EXPECT_EQ(box->objectName(), "app.quit.running");
    EXPECT_EQ(box->text().toStdString(), c.question);
    auto* confirm = testing::child<QPushButton>(box, QStringLiteral("app.quit.confirm"));
    auto* cancel = testing::child<QPushButton>(box, QStringLiteral("common.cancel"));
    ASSERT_TRUE(confirm && cancel);
    EXPECT_EQ(confirm->text(), "Quit");
    EXPECT_EQ(box->defaultButton(), cancel);
    testing::saveScreenshots(*box, c.screenshot);
    // Asked again, the same question comes to the front.
    EXPECT_EQ(ask(), box);

    // Return takes the default: the program keeps running.
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    // The key is delivered at once, but the box may be deleted later from the event loop, hence
    // the wait.
    QApplication::sendEvent(box, &press);
    ASSERT_TRUE(testing::processEventsUntil([&] { return !box; }));
    EXPECT_EQ(quits, 0);
    EXPECT_EQ(held, c.running);

    // Confirmed, it quits.
    box = ask();
    ASSERT_TRUE(box);
    testing::child<QPushButton>(box, QStringLiteral("app.quit.confirm"))->click();
    ASSERT_TRUE(testing::processEventsUntil([&] { return !box; }));
    EXPECT_EQ(quits, 1);
  }
  // Two requests are still held, so the delegate is taken down while actions run. The environment
  // running them goes later, with the fixture.
  delegate.reset();
}

}  // namespace
}  // namespace palvex
