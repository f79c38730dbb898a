// The frame-options panel, asked from a request thread through the live
// panels and driven with the keyboard.

#include <gtest/gtest.h>

#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTest>

#include "palvex/core/l10n/L10n.hpp"
#include "palvex/feedback/widgets/LivePanels.hpp"
#include "palvex/testing/PromptRequest.hpp"
#include "palvex/testing/WidgetTesting.hpp"
#include "palvex/windows/frameoptions/widgets/FrameOptionsWindow.hpp"

namespace palvex {
namespace {

using testing::child;
using testing::noWindowNamed;
using testing::processEventsUntil;
using testing::waitForWindow;
using Request = testing::PromptRequest<std::optional<FrameOptions>>;

// Asks for frame options the way a request does, from a thread that waits, while the test's own
// thread runs the panel and types into it. ask() starts the request, waitForWindow picks up the
// panel it opens, and request.wait() gives the answer once a key has closed the panel. The
// screenshot test needs no waiting thread and opens the panel directly on a prompt of its own.
LivePanels framePanels() {
  LivePanels::Options options;
  options.openFrameOptions = [](const auto& prompt, double duration, const FrameOptions& defaults) {
    openFrameOptionsPrompt(prompt, duration, defaults);
  };
  return LivePanels(options);
}

class FrameOptionsWindowTest : public ::testing::Test {
 protected:
  // Declared before `panels` so that texts are already keys when a panel opens.
  L10n::ScopedTestMode keys;
  LivePanels panels = framePanels();

  Request ask(double duration, FrameOptions defaults) {
    // The values are captured by copy because ask() returns while the request is still running.
    // The stop token is passed on so that the request can be called off.
    return Request([this, duration, defaults](std::stop_token stop) {
      return panels.promptFrameOptions(duration, defaults, stop);
    });
  }
};

TEST_F(FrameOptionsWindowTest, TypedChoicesAreCheckedAsTheyAreTypedAndReturnStarts) {
  auto request = ask(125, {5, 100});
  auto* panel = waitForWindow<QDialog>("frames");
  ASSERT_TRUE(panel);
  EXPECT_EQ(panel->windowTitle(), "frames.title");
  auto* interval = child<QLineEdit>(panel, "frames.interval");
  auto* presets = child<QComboBox>(panel, "frames.limit");
  auto* custom = child<QLineEdit>(panel, "frames.limit.custom");
  auto* status = child<QLabel>(panel, "frames.status");
  auto* start = child<QPushButton>(panel, "frames.start");
  // The focus may arrive only after some event rounds, so it is awaited rather than checked once.
  EXPECT_TRUE(processEventsUntil([&] { return interval->hasFocus(); }));
  EXPECT_EQ(interval->text(), "5");
  EXPECT_EQ(presets->currentData().toInt(), 100);
  EXPECT_FALSE(custom->isEnabled());
  // 125 s at one frame per 5 s.
  EXPECT_EQ(status->text(), "frames.projected %lld(25)");

  // Typing replaces the selected default.
  QTest::keyClicks(interval, "2,5");
  EXPECT_EQ(status->text(), "frames.invalid");
  EXPECT_FALSE(start->isEnabled());
  // Return must not get round the disabled Start button: the request has to stay open.
  QTest::keyClick(interval, Qt::Key_Return);
  EXPECT_FALSE(request.answered());

  // The refused text is no longer selected, so typing would add to it; it is cleared first.
  interval->clear();
  QTest::keyClicks(interval, "2.5");
  // 0 is the data of the custom entry, and choosing it unlocks the field for a typed limit.
  presets->setCurrentIndex(presets->findData(0));
  EXPECT_TRUE(custom->isEnabled());
  // One above the cap of 500.
  QTest::keyClicks(custom, "501");
  EXPECT_EQ(status->text(), "frames.tooMany %lld(500)");
  EXPECT_FALSE(start->isEnabled());
  presets->setCurrentIndex(presets->findData(200));
  EXPECT_EQ(custom->text(), "501");  // kept, and no longer counted
  // 125 s at 2.5 s gives 50 frames, which is within the limit of 200.
  EXPECT_EQ(status->text(), "frames.projected %lld(50)");
  EXPECT_TRUE(start->isEnabled());
  QTest::keyClick(interval, Qt::Key_Return);
  EXPECT_EQ(request.wait(), (FrameOptions{2.5, 200}));
  EXPECT_TRUE(noWindowNamed("frames"));
}

TEST_F(FrameOptionsWindowTest, OddDefaultsOpenOnTheCustomLimit) {
  // 150 is no preset, so the panel opens on custom with the number filled in. The duration of 0
  // stands for an unknown one and projects 0 frames.
  auto request = ask(0, {0.5, 150});
  auto* panel = waitForWindow<QDialog>("frames");
  ASSERT_TRUE(panel);
  EXPECT_EQ(child<QLineEdit>(panel, "frames.interval")->text(), "0.5");
  EXPECT_EQ(child<QComboBox>(panel, "frames.limit")->currentData().toInt(), 0);
  EXPECT_EQ(child<QLineEdit>(panel, "frames.limit.custom")->text(), "150");
  EXPECT_EQ(child<QLabel>(panel, "frames.status")->text(), "frames.projected %lld(0)");
  // Escape must release the waiting request with no answer, although the fields hold a valid
  // choice.
  QTest::keyClick(panel, Qt::Key_Escape);
  EXPECT_EQ(request.wait(), std::nullopt);
}

TEST(FrameOptionsScreenshots, Panel) {
  // Nobody waits on this prompt; it only gives the panel something to be bound to, and closeWindow
  // below takes the panel down.
  const auto prompt = std::make_shared<PendingPrompt<FrameOptions>>();
  QDialog* panel = openFrameOptionsPrompt(prompt, 754, {5, 100});
  child<QComboBox>(panel, "frames.limit")->setCurrentIndex(2);
  testing::processPendingEvents();
  EXPECT_LE(panel->width(), panel->screen()->availableGeometry().width());
  testing::saveScreenshots(*panel, "frame-options");
  prompt->closeWindow();
}

}  // namespace
}  // namespace palvex
