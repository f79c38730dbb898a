// How option windows end, asked from request threads: a newer prompt of a
// kind ends the older, a stop ends a prompt and takes its window down, a
// window built for a prompt that has already ended is never shown, and
// prompts of different kinds wait side by side.

#include <gtest/gtest.h>

#include <atomic>

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "palvex/core/l10n/L10n.hpp"
#include "palvex/feedback/widgets/LivePanels.hpp"
#include "palvex/testing/ManualMainQueue.hpp"
#include "palvex/testing/PromptRequest.hpp"
#include "palvex/testing/WidgetTesting.hpp"
#include "palvex/windows/frameoptions/widgets/FrameOptionsWindow.hpp"
#include "palvex/windows/outputmode/widgets/OutputModeWindow.hpp"

namespace palvex {
namespace {

using testing::child;
using testing::noWindowNamed;
using testing::processEventsUntil;
using testing::visibleTopLevels;
using testing::waitForWindow;
using OutputRequest = testing::PromptRequest<std::optional<OutputModeChoice>>;
using FrameRequest = testing::PromptRequest<std::optional<FrameOptions>>;

class OptionPromptsTest : public ::testing::Test {
 protected:
  L10n::ScopedTestMode keys;
  // Counts the windows that were built, whether or not they were shown, so a test can tell "never
  // built" from "built and hidden".
  std::atomic<int> opened = 0;

  // With a poster from ManualMainQueue, a test decides when the work meant for the main thread
  // runs. Without one, `postToMain` stays empty and the requests are served while the test
  // processes events.
  LivePanels::Options options(PostToMain post = {}) {
    LivePanels::Options made;
    made.postToMain = std::move(post);
    made.openOutputMode = [this](const auto& prompt, std::int64_t count, OutputModeKind kind) {
      ++opened;
      openOutputModePrompt(prompt, count, kind);
    };
    made.openFrameOptions = [this](const auto& prompt, double duration, const FrameOptions& defaults) {
      ++opened;
      openFrameOptionsPrompt(prompt, duration, defaults);
    };
    return made;
  }

  // The panels are captured by reference and used for as long as the request runs. Tests declare
  // them before the request, so they are destroyed after it.
  static OutputRequest askOutput(LivePanels& panels, std::int64_t count) {
    return OutputRequest([&panels, count](std::stop_token stop) {
      return panels.promptOutputMode(count, OutputModeKind::images, stop);
    });
  }
};

TEST_F(OptionPromptsTest, ANewerPromptOfTheSameKindEndsTheOlderWithNothing) {
  LivePanels panels(options());
  auto first = askOutput(panels, 1);
  auto* older = waitForWindow<QDialog>("output");
  ASSERT_TRUE(older);
  auto second = askOutput(panels, 2);
  EXPECT_EQ(first.wait(), std::nullopt);
  // Both windows have the same object name, so finding one is not enough. The wait ends when a
  // single window is left and it isn't the older one.
  ASSERT_TRUE(processEventsUntil([&] {
    const auto shown = visibleTopLevels<QDialog>("output");
    return shown.size() == 1 && shown.first() != older;
  }));
  auto* newer = visibleTopLevels<QDialog>("output").first();
  // The count doubles as a mark of whose window this is: the first request asked with 1, the
  // second with 2.
  EXPECT_EQ(child<QLabel>(newer, "output.title")->text(), "output.title.images %lld(2)");
  child<QPushButton>(newer, "output.continue")->click();
  EXPECT_EQ(second.wait(), (OutputModeChoice{OutputMode::keepBoth, false}));
  EXPECT_TRUE(noWindowNamed("output"));
}

TEST_F(OptionPromptsTest, AStoppedRequestGetsNothingAndItsWindowGoes) {
  LivePanels panels(options());
  auto request = askOutput(panels, 1);
  ASSERT_TRUE(waitForWindow<QDialog>("output"));
  // Asks the request to end from outside, with the window open and no button pressed.
  request.stop.request_stop();
  EXPECT_EQ(request.wait(), std::nullopt);
  EXPECT_TRUE(noWindowNamed("output"));
}

TEST_F(OptionPromptsTest, TheCloseBoxAnswersNothingOnce) {
  LivePanels panels(options());
  auto request = askOutput(panels, 1);
  auto* panel = waitForWindow<QDialog>("output");
  ASSERT_TRUE(panel);
  // Continue and the close box at once: the first wins, the second finds nothing pending.
  panel->close();
  // click() also works on a button whose window is hidden, so this really is a second attempt to
  // answer. It must not turn the empty answer into a choice.
  child<QPushButton>(panel, "output.continue")->click();
  EXPECT_EQ(request.wait(), std::nullopt);
  EXPECT_TRUE(noWindowNamed("output"));
}

TEST_F(OptionPromptsTest, APromptStoppedBeforeItsWindowIsBuiltNeverShowsOne) {
  // Declared before the panels, so it is destroyed after them and the poster they hold stays
  // usable throughout.
  testing::ManualMainQueue main;
  LivePanels panels(options(main.poster()));
  auto request = askOutput(panels, 1);
  // Without this wait the stop could arrive before the presentation was queued at all, which would
  // be a different case from the one tested here.
  ASSERT_TRUE(main.awaitQueued(1));
  // The stop lands in the same turn as the presentation: before it runs.
  request.stop.request_stop();
  // The request has to be answered while its presentation is still held in the queue. The asking
  // thread must not depend on the main queue to get away.
  EXPECT_TRUE(processEventsUntil([&] { return request.answered(); }));
  EXPECT_EQ(request.answer.get(), std::nullopt);
  // Now the outdated presentation runs. It has to notice that its prompt is over, so the count of
  // built windows stays at zero.
  main.runPending();
  testing::processPendingEvents();
  EXPECT_EQ(opened, 0);
  EXPECT_TRUE(visibleTopLevels<QDialog>("output").isEmpty());
}

TEST_F(OptionPromptsTest, TwoPromptsOfAKindInOneTurnLeaveOnlyTheNewerWindow) {
  testing::ManualMainQueue main;
  LivePanels panels(options(main.poster()));
  auto first = askOutput(panels, 1);
  ASSERT_TRUE(main.awaitQueued(1));
  auto second = askOutput(panels, 2);
  // Both presentations must be waiting before the queue runs, or they would be handled in separate
  // turns and the newer prompt would replace a window already on screen.
  ASSERT_TRUE(main.awaitQueued(2));
  main.runPending();
  EXPECT_TRUE(processEventsUntil([&] { return first.answered(); }));
  EXPECT_EQ(first.answer.get(), std::nullopt);
  // Lets pending window events settle before the windows are counted, so that a leftover of the
  // first prompt would show up.
  testing::processPendingEvents();
  const auto shown = visibleTopLevels<QDialog>("output");
  ASSERT_EQ(shown.size(), 1);
  EXPECT_EQ(child<QLabel>(shown.first(), "output.title")->text(), "output.title.images %lld(2)");
  QTest::keyClick(shown.first(), Qt::Key_Escape);
  // Work posted while the window closes also lands in the manual queue, and nothing else would run
  // it.
  main.runPending();
  EXPECT_TRUE(processEventsUntil([&] { return second.answered(); }));
  EXPECT_EQ(second.answer.get(), std::nullopt);
}

TEST_F(OptionPromptsTest, PromptsOfDifferentKindsWaitSideBySide) {
  LivePanels panels(options());
  auto output = askOutput(panels, 4);
  // The frame prompt gets {5, 100} as its defaults. Nothing is edited, so Return has to answer
  // exactly these values.
  FrameRequest frames([&panels](std::stop_token stop) { return panels.promptFrameOptions(10, {5, 100}, stop); });
  auto* outputPanel = waitForWindow<QDialog>("output");
  auto* framesPanel = waitForWindow<QDialog>("frames");
  ASSERT_TRUE(outputPanel && framesPanel);
  QTest::keyClick(child<QLineEdit>(framesPanel, "frames.interval"), Qt::Key_Return);
  EXPECT_EQ(frames.wait(), (FrameOptions{5, 100}));
  // Finishing one kind must leave the other alone: the output request is still unanswered and its
  // window still open.
  EXPECT_FALSE(output.answered());
  EXPECT_TRUE(outputPanel->isVisible());
  child<QPushButton>(outputPanel, "common.cancel")->click();
  EXPECT_EQ(output.wait(), std::nullopt);
}

}  // namespace
}  // namespace palvex
