// The parameters prompt, asked from a request thread through the live host
// panels and answered on the (offscreen) main thread.

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "palvex/core/l10n/L10n.hpp"
#include "palvex/feedback/widgets/LivePanels.hpp"
#include "palvex/testing/WidgetTesting.hpp"
#include "palvex/windows/scriptparameters/widgets/CustomActionParametersWindow.hpp"

namespace palvex {
namespace {

using testing::child;
using testing::processEventsUntil;
using testing::visibleTopLevels;
using Values = std::map<std::string, std::string>;
using Answer = std::optional<Values>;

CustomActionParameter declared(std::string_view text) {
  auto parameter = CustomActionParameters::parseDeclaration(text);
  EXPECT_TRUE(parameter) << text;
  return parameter.value_or(CustomActionParameter{});
}

// One request thread asking for the parameters; the test thread is the main thread.
struct Request {
  // Stops the prompt itself. It is separate from the stop source that a jthread carries, whose
  // token the thread's function does not take.
  std::stop_source stop;
  std::future<Answer> answer;
  std::jthread thread;
  // Goes up after the promise is set, so a ready answer does not yet mean that this has been
  // counted; join the thread before reading it.
  std::atomic<int> returns{0};

  Request(LivePanels& panels, std::string title, std::vector<CustomActionParameter> parameters, Values values = {}) {
    auto promise = std::make_shared<std::promise<Answer>>();
    answer = promise->get_future();
    // The title, parameters and values are copied because the constructor's arguments are gone
    // while the thread still runs. The panels are held by reference and must outlive the request.
    thread = std::jthread([&, promise, title, parameters, values, token = stop.get_token()] {
      promise->set_value(panels.promptCustomActionParameters(title, parameters, values, token));
      ++returns;
    });
  }
  // A zero wait only polls. Blocking here would stop the main thread from handling the events that
  // the panel needs in order to be answered.
  bool done() { return answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }
  // Keeps the event loop turning until the answer is there. get() uses up the future, so call this
  // once per request.
  Answer wait() {
    EXPECT_TRUE(processEventsUntil([&] { return done(); }));
    return answer.get();
  }
};

// Waits for a visible parameters prompt other than `other`, which lets a test look past an older
// panel that may still be on screen. Returns null after a timeout, so callers assert on the result
// before using it.
QDialog* waitForPanel(QDialog* other = nullptr) {
  QDialog* found = nullptr;
  EXPECT_TRUE(processEventsUntil([&] {
    for (QDialog* panel : visibleTopLevels<QDialog>("customActions.parametersPrompt")) {
      if (panel != other) found = panel;
    }
    return found != nullptr;
  }));
  return found;
}

class ParametersPromptTest : public ::testing::Test {
 protected:
  L10n::ScopedTestMode keys;
  LivePanels panels{[] {
    LivePanels::Options options;
    options.openCustomActionParameters = openCustomActionParametersPrompt;
    return options;
  }()};
  // One parameter for each way a control is built: a number with a range, a choice of two options
  // that shows as segments, a choice of five that needs a menu, a toggle and a text. The last
  // title holds markup to show that it is displayed literally.
  const std::vector<CustomActionParameter> parameters{
      declared("count \"Count\" number 1...10 = 3"),
      declared("mode \"Mode\" choice fast:Fast | slow:Slow = slow"),
      declared("size \"Size\" choice a:Alpha | b:Beta | c:Gamma | d:Delta | e:Epsilon"),
      declared("loud \"Loud\" toggle"),
      declared("name \"<b>Name</b>\" text"),
  };
};

TEST_F(ParametersPromptTest, TypedNumberIsClampedAndReturnRuns) {
  Request request(panels, "Resize & <i>Shrink</i>", parameters, {{"loud", "yes"}, {"gone", "1"}});
  QDialog* panel = waitForPanel();
  ASSERT_TRUE(panel);
  EXPECT_EQ(panel->windowTitle(), "Resize & <i>Shrink</i>");
  auto* count = child<QLineEdit>(panel, "customActions.parameter.count");
  // The number's control is a row around the field, so this also checks that the row passes its
  // focus on to the field.
  EXPECT_EQ(panel->focusWidget(), count);
  EXPECT_EQ(child<QLabel>(panel, "customActions.parameter.count.range")->text(), "1 \u2013 10");
  EXPECT_TRUE(child<QAbstractButton>(panel, "customActions.parameter.mode.slow")->isChecked());
  EXPECT_NE(panel->findChild<QComboBox*>("customActions.parameter.size"), nullptr);  // five options: a menu
  EXPECT_TRUE(child<QCheckBox>(panel, "customActions.parameter.loud")->isChecked());
  bool plainTitle = false;
  // The label is found by its literal text and must be set to plain text, as Qt would otherwise
  // detect the tags and render them. The flag also stays false if no such label exists.
  for (QLabel* label : panel->findChildren<QLabel*>()) {
    if (label->text() == "<b>Name</b>") plainTitle = label->textFormat() == Qt::PlainText;
  }
  EXPECT_TRUE(plainTitle);
  testing::saveScreenshots(*panel, "parameters-prompt");

  count->selectAll();
  QTest::keyClicks(count, "50");
  QTest::keyClick(count, Qt::Key_Return);
  const Answer answer = request.wait();
  ASSERT_TRUE(answer);
  // The typed 50 is clamped to 10, "yes" becomes "true", and the undeclared "gone" is dropped. The
  // size declares no default and answers its first option, "a".
  EXPECT_EQ(*answer, (Values{{"count", "10"}, {"mode", "slow"}, {"size", "a"}, {"loud", "true"}, {"name", ""}}));
  EXPECT_TRUE(processEventsUntil([] { return visibleTopLevels<QDialog>("customActions.parametersPrompt").isEmpty(); }));
}

TEST_F(ParametersPromptTest, EveryOtherEndGivesNothingExactlyOnce) {
  struct Case {
    const char* name;
    std::function<void(QDialog*, Request&)> end;
  };
  // The first three ways act on the panel as a user would; the last ends the request from the
  // asking side without touching the panel.
  const std::vector<Case> cases = {
      {"Escape", [](QDialog* panel, Request&) { QTest::keyClick(panel->focusWidget(), Qt::Key_Escape); }},
      {"Cancel", [](QDialog* panel, Request&) { child<QPushButton>(panel, "common.cancel")->click(); }},
      {"close box", [](QDialog* panel, Request&) { panel->close(); }},
      {"stop token", [](QDialog*, Request& request) { request.stop.request_stop(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Request request(panels, "Action", parameters);
    QDialog* panel = waitForPanel();
    ASSERT_TRUE(panel);
    c.end(panel, request);
    EXPECT_EQ(request.wait(), std::nullopt);
    EXPECT_TRUE(
        processEventsUntil([] { return visibleTopLevels<QDialog>("customActions.parametersPrompt").isEmpty(); }));
    // The answer becomes ready before the counter goes up, so only the join makes the count final.
    request.thread.join();
    EXPECT_EQ(request.returns.load(), 1);
  }
}

TEST_F(ParametersPromptTest, ANewerPromptEndsTheOlderWithNothing) {
  Request first(panels, "First", parameters);
  QDialog* firstPanel = waitForPanel();
  ASSERT_TRUE(firstPanel);
  Request second(panels, "Second", {declared("x \"X\" text")});
  // Nobody touched the first panel: opening the second prompt is what ends the first request.
  EXPECT_EQ(first.wait(), std::nullopt);
  // The first panel is passed only to be compared with and skipped, never dereferenced, since it
  // may be on its way out by now.
  QDialog* secondPanel = waitForPanel(firstPanel);
  ASSERT_TRUE(secondPanel);
  EXPECT_EQ(secondPanel->windowTitle(), "Second");
  EXPECT_EQ(visibleTopLevels<QDialog>("customActions.parametersPrompt").size(), 1);
  QTest::keyClicks(child<QLineEdit>(secondPanel, "customActions.parameter.x"), "typed");
  child<QPushButton>(secondPanel, "customActions.parameters.run")->click();
  EXPECT_EQ(second.wait(), (Answer{Values{{"x", "typed"}}}));
}

TEST_F(ParametersPromptTest, AStopBeforeThePanelIsBuiltShowsNothing) {
  Request request(panels, "Never", parameters);
  // No events are processed between the request and this stop, so the main thread has had no
  // chance to build the panel.
  request.stop.request_stop();
  EXPECT_EQ(request.wait(), std::nullopt);
  // Gives a panel still queued for building the chance to appear, so that the check below means
  // something.
  testing::processPendingEvents();
  EXPECT_TRUE(visibleTopLevels<QDialog>("customActions.parametersPrompt").isEmpty());
}

TEST_F(ParametersPromptTest, EveryControlIsNamedAndInTheTabChain) {
  Request request(panels, "Action", parameters);
  QDialog* panel = waitForPanel();
  ASSERT_TRUE(panel);
  // QApplication::focusWidget() is null unless a window of the application is active, and the loop
  // below would then end at once.
  QApplication::setActiveWindow(panel);
  QSet<QWidget*> visited;
  // Tab wraps round at the end of the chain, so the step limit ends the walk; the set absorbs the
  // widgets met again.
  for (int step = 0; step < 40 && QApplication::focusWidget(); ++step) {
    visited.insert(QApplication::focusWidget());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  }
  for (QWidget* widget : panel->findChildren<QWidget*>()) {
    if (!(widget->focusPolicy() & Qt::TabFocus) || !widget->isVisible()) continue;
    // Widgets inside a combo box are its own parts; the combo box itself is what Tab must reach.
    if (widget->parentWidget() && widget->parentWidget()->inherits("QComboBox")) continue;
    // Tab enters a button group at its checked button, so the unchecked segments are not expected
    // among the visited widgets.
    if (auto* button = qobject_cast<QAbstractButton*>(widget); button && button->group() && !button->isChecked())
      continue;
    SCOPED_TRACE(widget->objectName().toStdString());
    EXPECT_FALSE(widget->accessibleName().isEmpty());
    EXPECT_TRUE(visited.contains(widget));
  }
  // Ends the request so that its thread can finish and be joined when the test leaves.
  panel->reject();
  EXPECT_EQ(request.wait(), std::nullopt);
}

}  // namespace
}  // namespace palvex
