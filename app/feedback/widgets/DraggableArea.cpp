/*
 * Lets a window be moved by dragging its background: a left press in a window marked movable is
 * held as pending, and the first mouse move after it hands the drag to the window system. The mark
 * is a dynamic property of the window, so every area inside it reads the same one.
 */
#include "palvex/feedback/widgets/DraggableArea.hpp"

#include <QMouseEvent>
#include <QVBoxLayout>
#include <QWindow>

namespace palvex {

namespace {

constexpr const char* kMovableProperty = "palvexMovableByBackground";

}  // namespace

DraggableArea::DraggableArea(QWidget* content, QWidget* parent) : QWidget(parent), content_(content) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(content_);
}

void DraggableArea::setMovableByBackground(QWidget& window, bool movable) {
  window.setProperty(kMovableProperty, movable);
}

// A window that was never marked has no such property, which reads as false.
bool DraggableArea::isMovableByBackground(const QWidget& window) { return window.property(kMovableProperty).toBool(); }

bool DraggableArea::isDraggable() const { return isMovableByBackground(*window()); }

void DraggableArea::startWindowMove(QWindow& window) { window.startSystemMove(); }

void DraggableArea::mousePressEvent(QMouseEvent* event) {
  pendingMove_ = event->button() == Qt::LeftButton && isDraggable();
  if (pendingMove_) {
    // Taking the press makes the drag that follows come here too.
    event->accept();
  } else {
    QWidget::mousePressEvent(event);
  }
}

void DraggableArea::mouseMoveEvent(QMouseEvent* event) {
  if (!pendingMove_) {
    QWidget::mouseMoveEvent(event);
    return;
  }
  // Cleared before the hand-over, so one press starts at most one move.
  pendingMove_ = false;
  event->accept();
  if (QWindow* handle = window()->windowHandle()) startWindowMove(*handle);
}

void DraggableArea::mouseReleaseEvent(QMouseEvent* event) {
  const bool tookPress = pendingMove_;
  pendingMove_ = false;
  if (tookPress) {
    event->accept();
  } else {
    QWidget::mouseReleaseEvent(event);
  }
}

}  // namespace palvex
