#pragma once

// A container that lets its window be moved by its background. In a window
// marked movable by background, a left-button press on the area or on any
// part of its content that leaves the press to it (labels, empty space; not
// buttons or fields) followed by a drag moves the window through the window
// manager. One press starts at most one move; a release ends the gesture, so
// a drag without a new press moves nothing. In a window not so marked the area
// takes no mouse event: its content has them first, as always, and what the
// content leaves goes on to the area's parent as if the area were not there.
// Main thread.

#include <QWidget>

class QWindow;

namespace palvex {

class DraggableArea : public QWidget {
  Q_OBJECT

 public:
  // Lays `content` out over the whole area (and takes ownership of it).
  explicit DraggableArea(QWidget* content, QWidget* parent = nullptr);

  QWidget* content() const { return content_; }

  // Marks `window` (a top-level widget) as movable by its background, or not.
  // Windows are not, until marked.
  static void setMovableByBackground(QWidget& window, bool movable);
  static bool isMovableByBackground(const QWidget& window);

  // The area is in a window marked movable by background.
  bool isDraggable() const;

 protected:
  // Asks the window manager to move `window` with the pointer.
  virtual void startWindowMove(QWindow& window);

  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  QWidget* content_;
  bool pendingMove_ = false;
};

}  // namespace palvex
