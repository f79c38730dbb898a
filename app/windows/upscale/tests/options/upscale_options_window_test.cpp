// The upscale-options window asked from a request thread through the live
// host panels and driven on the (offscreen) main thread.

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QToolButton>

#include "palvex/core/l10n/L10n.hpp"
#include "palvex/feedback/widgets/LivePanels.hpp"
#include "palvex/testing/PromptRequest.hpp"
#include "palvex/testing/WidgetTesting.hpp"
#include "palvex/windows/upscale/widgets/UpscaleOptionsWindow.hpp"

namespace palvex {
namespace {

using testing::child;
using testing::processEventsUntil;
using testing::visibleTopLevels;
using E = UpscaleEngine;
using Answer = std::optional<UpscaleOptions>;

// The panels are captured by reference and must outlive the request. The other arguments are
// copied, since the call runs on the request's thread and may outlast them. The empty braces are
// the remembered settings, so no test here depends on recall.
struct Request : testing::PromptRequest<Answer> {
  Request(LivePanels& panels, std::vector<E> engines, UpscaleOptions defaults,
          std::vector<CustomUpscaleModel> customs = {})
      : PromptRequest([&panels, engines, defaults, customs](std::stop_token stop) {
          return panels.promptUpscaleOptions(engines, defaults, customs, {}, stop);
        }) {}
};

// `other` is a window already known to the caller; a test passes the first panel to get the one
// that replaces it.
QDialog* waitForPanel(QDialog* other = nullptr) { return testing::waitForWindow<QDialog>("upscale.options", other); }

class UpscaleOptionsWindowTest : public ::testing::Test {
 protected:
  // Texts appear as their keys, with any arguments in brackets, so the checks do not depend on a
  // translation.
  L10n::ScopedTestMode keys;
  // Declared before the panels, whose callback reads it through `this`: members are destroyed in
  // reverse order, so it is still there while the panels go. It is read when a window opens, so a
  // test must set it before making its request.
  std::function<void()> openTools;
  LivePanels panels{[this] {
    LivePanels::Options options;
    options.openUpscaleOptions = [this](const auto& prompt, const auto& engines, const auto& defaults,
                                        const auto& customs, const auto& settings) {
      openUpscaleOptionsPrompt(prompt, engines, defaults, customs, settings, openTools);
    };
    return options;
  }()};
};

TEST_F(UpscaleOptionsWindowTest, ChoicesAreMadeWithTheKeyboardAndReturnAnswersThem) {
  CustomUpscaleModel mine;
  mine.id = "mine";
  mine.name = "Mine & <b>yours</b>";
  mine.engine = E::realcugan;
  mine.scales = {2};
  mine.denoiseLevels = {-1, 0};
  // Two engines are installed, so the other two rows must be disabled, and the custom model
  // belongs to the engine that is chosen later.
  Request request(panels, {E::realesrgan, E::realcugan}, UpscaleOptions::photo4(), {mine});
  QDialog* panel = waitForPanel();
  ASSERT_TRUE(panel);
  EXPECT_TRUE(panel->windowFlags() & Qt::WindowStaysOnTopHint);
  auto* esrgan = child<QRadioButton>(panel, "upscale.engine.realesrgan");
  auto* waifu = child<QRadioButton>(panel, "upscale.engine.waifu2x");
  EXPECT_TRUE(esrgan->isChecked());
  EXPECT_FALSE(waifu->isEnabled());
  EXPECT_TRUE(waifu->text().endsWith("upscale.notInstalled"));
  // The opening model has a single denoise level, so there is nothing to choose.
  EXPECT_FALSE(child<QComboBox>(panel, "upscale.denoise")->isEnabled());
  EXPECT_TRUE(panel->findChildren<QPushButton*>("upscale.openTools").isEmpty());  // no hook: no link

  // The engine's row, then its model and scale.
  child<QRadioButton>(panel, "upscale.engine.realcugan")->click();
  auto* models = child<QComboBox>(panel, "upscale.model");
  // Two built-in models and the custom one.
  EXPECT_EQ(models->count(), 3);
  // The name holds an ampersand and tags on purpose: they must reach the list as typed, neither
  // dropped nor escaped.
  EXPECT_EQ(models->itemText(2), "upscale.customModel.title %@(Mine & <b>yours</b>)");
  models->setFocus();
  QTest::keyClick(models, Qt::Key_Down);  // "pro" to "se"
  EXPECT_EQ(models->currentData().toString(), "se");
  child<QAbstractButton>(panel, "upscale.scale.4")->click();
  child<QCheckBox>(panel, "upscale.compressAfter")->click();
  auto* denoise = child<QComboBox>(panel, "upscale.denoise");
  EXPECT_TRUE(denoise->isEnabled());
  // Return is pressed in a combo box, not on the Upscale button, to show that it submits from
  // there too.
  QTest::keyClick(denoise, Qt::Key_Return);
  const Answer answer = request.wait();
  ASSERT_TRUE(answer);
  // Starts from the engine's defaults and changes just what the test touched, so the comparison
  // also proves that the denoise level survived the change of model and scale.
  UpscaleOptions expected = UpscaleEngines::defaultOptions(E::realcugan);
  expected.model = "se";
  expected.scale = 4;
  expected.compressAfter = true;
  EXPECT_EQ(*answer, expected);
}

TEST_F(UpscaleOptionsWindowTest, TheToolsLinkShowsOnlyWithTheHookAndAMissingEngine) {
  int opened = 0;
  // The hook is set for both halves, so the first shows that a complete set of engines is enough
  // to hide the link.
  openTools = [&] { ++opened; };
  {
    Request all(panels, {E::realesrgan, E::realcugan, E::waifu2x, E::srmd}, UpscaleOptions::photo4());
    QDialog* panel = waitForPanel();
    ASSERT_TRUE(panel);
    EXPECT_TRUE(panel->findChildren<QPushButton*>("upscale.openTools").isEmpty());
    QTest::keyClick(panel, Qt::Key_Escape);
    EXPECT_EQ(all.wait(), std::nullopt);
  }
  // With no engine installed the window still opens on the defaults' engine, but its choice cannot
  // be submitted.
  Request none(panels, {}, UpscaleOptions::photo4());
  QDialog* panel = waitForPanel();
  ASSERT_TRUE(panel);
  auto* link = child<QPushButton>(panel, "upscale.openTools");
  QTest::mouseClick(link, Qt::LeftButton);
  EXPECT_EQ(opened, 1);
  // Following the link must not answer or close the prompt.
  EXPECT_TRUE(panel->isVisible());
  EXPECT_FALSE(child<QPushButton>(panel, "upscale.run")->isEnabled());
  QTest::keyClick(panel, Qt::Key_Return);  // nothing to submit
  EXPECT_FALSE(none.answered());
  // The request is still open after the ignored Return; closing the window is what gives it an
  // answer, and that answer is none.
  panel->close();
  EXPECT_EQ(none.wait(), std::nullopt);
}

TEST_F(UpscaleOptionsWindowTest, ANewerPromptEndsTheOlderAndStoppingClosesTheWindow) {
  Request first(panels, {E::srmd}, UpscaleEngines::defaultOptions(E::srmd));
  QDialog* firstPanel = waitForPanel();
  ASSERT_TRUE(firstPanel);
  // One built-in model and no custom ones leave nothing to pick.
  EXPECT_FALSE(child<QComboBox>(firstPanel, "upscale.model")->isEnabled());
  Request second(panels, {E::srmd}, UpscaleEngines::defaultOptions(E::srmd));
  // No key or click reached the first window; the second request alone ended it.
  EXPECT_EQ(first.wait(), std::nullopt);
  QDialog* secondPanel = waitForPanel(firstPanel);
  ASSERT_TRUE(secondPanel);
  second.stop.request_stop();
  EXPECT_EQ(second.wait(), std::nullopt);
  // The answer can arrive before the window is gone, so events are processed until no such window
  // is visible.
  EXPECT_TRUE(processEventsUntil([] { return visibleTopLevels<QDialog>("upscale.options").isEmpty(); }));
}

// In the real texts, for the eye.
TEST(UpscaleOptionsWindowScreenshots, InBothPalettes) {
  // This test does not use the fixture, so the key mode is off and the window shows its real
  // wording.
  LivePanels::Options options;
  options.openUpscaleOptions = [](const auto& prompt, const auto& engines, const auto& defaults, const auto& customs,
                                  const auto& settings) {
    // An empty hook is enough to make the tools link appear, as srmd is missing from the engines
    // below.
    openUpscaleOptionsPrompt(prompt, engines, defaults, customs, settings, [] {});
  };
  LivePanels panels(options);
  Request request(panels, {E::realesrgan, E::realcugan, E::waifu2x}, UpscaleEngines::defaultOptions(E::realcugan));
  QDialog* panel = waitForPanel();
  ASSERT_TRUE(panel);
  testing::saveScreenshots(*panel, "upscale");
  // Ends the prompt, so the request has its answer before the panels it refers to are destroyed.
  QTest::keyClick(panel, Qt::Key_Escape);
  EXPECT_EQ(request.wait(), std::nullopt);
}

}  // namespace
}  // namespace palvex
