/*
 * Plays pointer presses, moves and releases on a label or a button inside a DraggableArea, then
 * compares two counters with a table. CountingArea counts the window moves that would be started,
 * and Window counts the presses its children leave unhandled. Each case builds a new window, marks
 * it as movable or not, shows it, sends its steps to the centre of the target and reads both
 * counters at the end.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QVBoxLayout>

#include "helpers/Pointer.hpp"
#include "palvex/feedback/widgets/DraggableArea.hpp"
#include "palvex/testing/WidgetTesting.hpp"

namespace palvex {
namespace {

// Counts the window moves it would ask the window manager for.
class CountingArea final : public DraggableArea {
 public:
  using DraggableArea::DraggableArea;
  int moves = 0;

 protected:
  // Counting in place of the real call keeps the test independent of a window manager, which would
  // otherwise take over the pointer during a move.
  void startWindowMove(QWindow&) override { ++moves; }
};

// A window that records the presses that reach it.
class Window final : public QWidget {
 public:
  int presses = 0;

 protected:
  void mousePressEvent(QMouseEvent* event) override {
    ++presses;
    event->accept();
  }
};

enum class Target { label, button };
enum class Step { press, rightPress, move, release };

TEST(DraggableAreaTest, APressAndADragOnTheBackgroundMoveAMarkedWindowOnce) {
  struct Case {
    const char* name;
    bool marked;
    Target target;
    std::vector<Step> steps;
    int expectedMoves;
    // A press that no widget takes climbs from the label through the content and the area to the
    // window and is counted there. A press that the area or the button takes stays at 0.
    int expectedWindowPresses;
  };
  // sendMouse marks the left button as held in every move, even after a release. "drag without a
  // press" and "press, release, then drag" therefore give 0 only if the area remembers the press
  // itself and forgets it on release.
  const std::vector<Case> cases = {
      {"press and drag", true, Target::label, {Step::press, Step::move, Step::move, Step::release}, 1, 0},
      {"two gestures", true, Target::label,
       {Step::press, Step::move, Step::release, Step::press, Step::move, Step::release}, 2, 0},
      {"press, release, then drag", true, Target::label, {Step::press, Step::release, Step::move}, 0, 0},
      {"drag without a press", true, Target::label, {Step::move, Step::move}, 0, 0},
      {"right button", true, Target::label, {Step::rightPress, Step::move}, 0, 1},
      {"on a button", true, Target::button, {Step::press, Step::move, Step::release}, 0, 0},
      {"window not marked", false, Target::label, {Step::press, Step::move, Step::release}, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Window window;
    auto* windowLayout = new QVBoxLayout(&window);
    auto* content = new QWidget;
    auto* contentLayout = new QVBoxLayout(content);
    auto* label = new QLabel(QStringLiteral("Converting 3 files"));
    auto* button = new QPushButton(QStringLiteral("Stop"));
    contentLayout->addWidget(label);
    contentLayout->addWidget(button);
    auto* area = new CountingArea(content);
    windowLayout->addWidget(area);
    DraggableArea::setMovableByBackground(window, c.marked);
    window.show();
    // The layout has to give the label and the button their sizes first, because the point below
    // is taken from the target's width and height.
    testing::processPendingEvents();
    EXPECT_EQ(area->isDraggable(), c.marked);

    // The cast gives both branches the type QWidget&; a QLabel and a QPushButton have no common
    // type that the conditional would find by itself.
    QWidget& target = c.target == Target::label ? static_cast<QWidget&>(*label) : *button;
    const QPoint point(target.width() / 2, target.height() / 2);
    for (const Step step : c.steps) {
      switch (step) {
        case Step::press:
          testing::sendMouse(target, QEvent::MouseButtonPress, point);
          break;
        case Step::rightPress:
          testing::sendMouse(target, QEvent::MouseButtonPress, point, Qt::RightButton);
          break;
        case Step::move:
          // Each move goes to the same point, 6 right and 4 below the press. The second move of
          // "press and drag" must not start another window move, so the count stays at 1.
          testing::sendMouse(target, QEvent::MouseMove, point + QPoint(6, 4));
          break;
        case Step::release:
          testing::sendMouse(target, QEvent::MouseButtonRelease, point);
          break;
      }
    }
    EXPECT_EQ(area->moves, c.expectedMoves);
    EXPECT_EQ(window.presses, c.expectedWindowPresses);
    window.hide();
  }
}

}  // namespace
}  // namespace palvex
