// The output-mode panel, asked from a request thread through the live panels.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTest>

#include "palvex/core/l10n/L10n.hpp"
#include "palvex/feedback/widgets/LivePanels.hpp"
#include "palvex/testing/PromptRequest.hpp"
#include "palvex/testing/WidgetTesting.hpp"
#include "palvex/windows/outputmode/widgets/OutputModeWindow.hpp"

namespace palvex {
namespace {

using testing::child;
using testing::noWindowNamed;
using testing::waitForWindow;
using Request = testing::PromptRequest<std::optional<OutputModeChoice>>;

// Asks through LivePanels, so a test covers the whole way from the asking thread to the window and
// back.
class OutputModeWindowTest : public ::testing::Test {
 protected:
  L10n::ScopedTestMode keys;
  LivePanels panels{[] {
    LivePanels::Options options;
    options.openOutputMode = [](const auto& prompt, std::int64_t count, OutputModeKind kind) {
      openOutputModePrompt(prompt, count, kind);
    };
    return options;
  }()};

  Request ask(std::int64_t count, OutputModeKind kind) {
    return Request([this, count, kind](std::stop_token stop) { return panels.promptOutputMode(count, kind, stop); });
  }
};

// Each case opens a fresh panel, performs one action on it and compares the answer. An empty
// expectation stands for a dismissed panel.
TEST_F(OutputModeWindowTest, AnswersTheChosenRowAndTheToggle) {
  struct Case {
    std::string name;
    OutputModeKind kind;
    std::function<void(QDialog*)> act;
    std::optional<OutputModeChoice> expected;
    std::string title;
  };
  // Makes an action that clicks the button with the given object name. Only the pointer is kept,
  // which is fine for string literals, as they live as long as the program.
  const auto press = [](const char* key) { return [key](QDialog* panel) { child<QPushButton>(panel, key)->click(); }; };
  const std::vector<Case> cases = {
      {"Continue untouched", OutputModeKind::images, press("output.continue"),
       OutputModeChoice{OutputMode::keepBoth, false}, "output.title.images %lld(3)"},
      {"overwrite, remembered, Return", OutputModeKind::videos,
       [](QDialog* panel) {
         auto* overwrite = child<QRadioButton>(panel, "output.overwrite");
         auto* keepBoth = child<QRadioButton>(panel, "output.keepBoth");
         // The panel opens with the focus on the first row; arrows move between rows.
         EXPECT_TRUE(testing::processEventsUntil([&] { return keepBoth->hasFocus(); }));
         // In a group of radio buttons an arrow key moves the focus and the choice together, so
         // the second row is chosen without a click.
         QTest::keyClick(keepBoth, Qt::Key_Down);
         EXPECT_TRUE(overwrite->isChecked());
         child<QCheckBox>(panel, "output.remember")->click();
         // Sent to the row that now has the focus, not to the Continue button, which must be taken
         // all the same.
         QTest::keyClick(overwrite, Qt::Key_Return);
       },
       OutputModeChoice{OutputMode::overwrite, true}, "output.title.videos %lld(3)"},
      {"a click on the explanation", OutputModeKind::images,
       [](QDialog* panel) {
         auto* detail = child<QLabel>(panel, "output.overwrite.detail");
         // The label lets mouse events through, so on screen the row gets this click. QTest
         // delivers straight to the widget it is given, hence the parent is named here. The
         // label's geometry is in the parent's coordinates, so its centre needs no conversion.
         QTest::mouseClick(detail->parentWidget(), Qt::LeftButton, {}, detail->geometry().center());
         EXPECT_TRUE(child<QRadioButton>(panel, "output.overwrite")->isChecked());
         child<QPushButton>(panel, "output.continue")->click();
       },
       OutputModeChoice{OutputMode::overwrite, false}, "output.title.images %lld(3)"},
      {"Cancel", OutputModeKind::images, press("common.cancel"), std::nullopt, "output.title.images %lld(3)"},
      {"Escape", OutputModeKind::images, [](QDialog* panel) { QTest::keyClick(panel, Qt::Key_Escape); }, std::nullopt,
       "output.title.images %lld(3)"},
      {"close box", OutputModeKind::images, [](QDialog* panel) { panel->close(); }, std::nullopt,
       "output.title.images %lld(3)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto request = ask(3, c.kind);
    auto* panel = waitForWindow<QDialog>("output");
    ASSERT_TRUE(panel);
    EXPECT_EQ(panel->windowTitle(), "output.windowTitle");
    EXPECT_EQ(child<QLabel>(panel, "output.title")->text().toStdString(), c.title);
    // These two checks also guard against carried-over state: the second case ends with overwrite
    // chosen and remember ticked, and the third must open without either.
    EXPECT_TRUE(child<QRadioButton>(panel, "output.keepBoth")->isChecked());
    EXPECT_FALSE(child<QCheckBox>(panel, "output.remember")->isChecked());
    c.act(panel);
    EXPECT_EQ(request.wait(), c.expected);
    // An answer alone isn't enough. The window has to be gone as well, or the next case could find
    // the old one.
    EXPECT_TRUE(noWindowNamed("output"));
  }
}

// Counts the Return and Enter presses that reach a widget.
class ReturnSpy final : public QObject {
 public:
  // Qt calls the filter installed last first, so the spy sees a key before the widget's older
  // filters and before the widget itself.
  explicit ReturnSpy(QWidget* widget) { widget->installEventFilter(this); }
  int presses = 0;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::KeyPress) {
      const int key = static_cast<QKeyEvent*>(event)->key();
      if (key == Qt::Key_Return || key == Qt::Key_Enter) ++presses;
    }
    // Lets each event through, so that watching a widget doesn't change how it behaves.
    return false;
  }
};

// Return and Enter take Continue wherever the focus is: a check box or radio
// button never gets them (some desktops' themes let them press the focused
// button: "remember" would be ticked, a chosen row would swallow the key).
TEST_F(OutputModeWindowTest, ReturnTakesContinueFromEveryControl) {
  // `focus` names the control that has the focus when the key is pressed, and `chooseOverwrite`
  // says whether the second row is chosen before that. Keeping them apart shows that the answer
  // follows the chosen row and not the focus.
  struct Case {
    std::string name;
    const char* focus;
    bool chooseOverwrite;
    Qt::Key key;
    OutputModeChoice expected;
  };
  const std::vector<Case> cases = {
      {"first row", "output.keepBoth", false, Qt::Key_Return, {OutputMode::keepBoth, false}},
      {"second row, chosen", "output.overwrite", true, Qt::Key_Return, {OutputMode::overwrite, false}},
      {"remember", "output.remember", false, Qt::Key_Return, {OutputMode::keepBoth, false}},
      {"remember, Enter", "output.remember", true, Qt::Key_Enter, {OutputMode::overwrite, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto request = ask(2, OutputModeKind::images);
    auto* panel = waitForWindow<QDialog>("output");
    ASSERT_TRUE(panel);
    // Done before the focus moves. In the last case the focus goes on to the check box, and the
    // choice has to survive that.
    if (c.chooseOverwrite) child<QRadioButton>(panel, "output.overwrite")->click();
    auto* focus = child<QAbstractButton>(panel, c.focus);
    focus->setFocus(Qt::TabFocusReason);
    // Focus can arrive late, once the window is active. Without it the key press would prove
    // nothing, so the test stops here.
    ASSERT_TRUE(testing::processEventsUntil([&] { return focus->hasFocus(); }));
    ReturnSpy spy(focus);
    // A keypad Enter carries the keypad modifier on a real keyboard. Including it keeps the test
    // from passing on a key that no user can send.
    QTest::keyClick(focus, c.key, c.key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
    // Zero means the key was taken before it got to the control. A correct answer alone wouldn't
    // show that, because the check box could have been toggled on the way.
    EXPECT_EQ(spy.presses, 0);
    EXPECT_EQ(request.wait(), std::optional<OutputModeChoice>(c.expected));
    EXPECT_TRUE(noWindowNamed("output"));
  }
}

TEST(OutputModeScreenshots, Panel) {
  // Nobody waits for this prompt. It exists because the window has to be bound to one, and it is
  // used at the end to take the window down.
  const auto prompt = std::make_shared<PendingPrompt<OutputModeChoice>>();
  QDialog* panel = openOutputModePrompt(prompt, 12, OutputModeKind::images);
  testing::processPendingEvents();
  // The fixed-width content must not make the panel wider than the screen's usable area.
  EXPECT_LE(panel->width(), panel->screen()->availableGeometry().width());
  testing::saveScreenshots(*panel, "output-mode");
  // The default button with the focus shows it, on its accent fill.
  auto* proceed = child<QPushButton>(panel, "output.continue");
  proceed->setFocus(Qt::TabFocusReason);
  EXPECT_TRUE(testing::processEventsUntil([&] { return proceed->hasFocus(); }));
  testing::saveScreenshots(*panel, "output-mode-continue-focused");
  // No button was pressed, so the panel would otherwise stay open beyond this test.
  prompt->closeWindow();
}

}  // namespace
}  // namespace palvex
