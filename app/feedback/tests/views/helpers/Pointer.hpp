#pragma once

// Pointer input for view tests, delivered through the application as the
// platform would deliver it: a press or release that a widget ignores goes on
// to its parent.

#include <QColor>
#include <QEvent>
#include <QImage>
#include <QPoint>

class QWidget;

namespace palvex::testing {

void sendMouse(QWidget& widget, QEvent::Type type, QPoint position, Qt::MouseButton button = Qt::LeftButton);
void click(QWidget& widget, QPoint position);
void sendEnter(QWidget& widget);
void sendLeave(QWidget& widget);

// How many pixels of `image` are within `tolerance` of `color` in each
// channel (alpha ignored).
int countPixelsNear(const QImage& image, const QColor& color, int tolerance = 24);

// `over` at `opacity` on top of `under`.
QColor blended(const QColor& under, const QColor& over, double opacity);

}  // namespace palvex::testing
