#pragma once

// The toast on screen: a small frameless window that floats above other
// windows without taking the focus, centred near the bottom of the screen
// under the mouse pointer. It draws a capsule with the notice's symbol, its
// text (at most two lines) and detail (one line), and an Undo button when the
// toast offers one. A toast without Undo lets clicks pass through to whatever
// lies beneath; one with Undo takes them.
//
// Texts are shown as plain text, line breaks in them flattened, and elided so
// that the window is never wider than 480 pixels or the screen's free area.
// Main thread.

#include <functional>
#include <memory>

#include <QList>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QWidget>

#include "palvex/feedback/ToastDisplay.hpp"

class QLabel;

namespace palvex {

class CapsuleButton;
class CapsuleFrame;
class ToastPresenter;

// One screen as placement sees it: its whole area and the part free of panels
// and docks, in global coordinates.
struct ToastScreenArea {
  QRect geometry;
  QRect available;
};

// The free area of the first screen (in the system's order) whose area holds
// `pointer`; else of the first screen (the primary one); without screens
// (0, 0, 1280, 800).
QRect toastArea(const QPoint& pointer, const QList<ToastScreenArea>& screens);
// The top-left corner of a toast of `size` in `area`: centred across, its
// bottom edge 96 pixels above the area's bottom edge.
QPoint toastOrigin(const QSize& size, const QRect& area);
// The part of `area` any toast may cover: centred across and as wide as the
// widest toast, from the top of the tallest one (two lines of text and a
// detail, in this moment's fonts) down to the toasts' bottom edge. Windows
// of ours that float beside toasts keep out of it.
QRect toastLane(const QRect& area);

class ToastPanel final : public QWidget, public ToastDisplay {
  Q_OBJECT

 public:
  // The widest a toast gets, its transparent shadow margin included.
  static constexpr int widest = 480;

  ToastPanel();
  ~ToastPanel() override;

  void showToast(const ToastContent& content, std::function<void()> undoPressed) override;
  void hideToast() override;

 private:
  // Fills the toast and sizes it to fit `area`.
  void layOut(const ToastContent& content, bool offersUndo, const QRect& area);
  void pressUndo();

  CapsuleFrame* capsule_;
  QLabel* icon_;
  QLabel* text_;
  QLabel* detail_;
  CapsuleButton* undo_;
  std::function<void()> undoPressed_;
};

// The application's toast presenter: its timers on the main context, its
// toasts in a ToastPanel. Destroy it before the QApplication.
std::unique_ptr<ToastPresenter> makeApplicationToastPresenter();

}  // namespace palvex
