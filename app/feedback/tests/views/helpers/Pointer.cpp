/*
 * Builds Qt events by hand and sends them straight to a widget, and gives view tests two colour
 * helpers for judging what was painted. sendEvent returns after the event has been handled, so a
 * test can check the result on the next line without waiting.
 */
#include "helpers/Pointer.hpp"

#include <cstdlib>

#include <QApplication>
#include <QEnterEvent>
#include <QMouseEvent>
#include <QWidget>

namespace palvex::testing {

void sendMouse(QWidget& widget, QEvent::Type type, QPoint position, Qt::MouseButton button) {
  // Buttons held after the event: a press and a move hold the button, a
  // release holds none.
  const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button);
  // Qt reports no changed button for a move and lists the button only among those held, so a
  // default move looks like a drag with the left button.
  const Qt::MouseButton changed = type == QEvent::MouseMove ? Qt::NoButton : button;
  // The position is in the widget's own coordinates, and the global one is derived from it so that
  // the two agree.
  QMouseEvent event(type, QPointF(position), QPointF(widget.mapToGlobal(position)), changed, held, Qt::NoModifier);
  QApplication::sendEvent(&widget, &event);
}

void click(QWidget& widget, QPoint position) {
  sendMouse(widget, QEvent::MouseButtonPress, position);
  sendMouse(widget, QEvent::MouseButtonRelease, position);
}

void sendEnter(QWidget& widget) {
  const QPointF inside(widget.width() / 2.0, widget.height() / 2.0);
  QEnterEvent event(inside, inside, QPointF(widget.mapToGlobal(inside)));
  QApplication::sendEvent(&widget, &event);
}

void sendLeave(QWidget& widget) {
  QEvent event(QEvent::Leave);
  QApplication::sendEvent(&widget, &event);
}

int countPixelsNear(const QImage& image, const QColor& color, int tolerance) {
  int count = 0;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      const QColor pixel = image.pixelColor(x, y);
      // The limit is inclusive: with a tolerance of 24, a red of 100 matches values from 76 to
      // 124, and all three channels must match.
      if (std::abs(pixel.red() - color.red()) <= tolerance && std::abs(pixel.green() - color.green()) <= tolerance &&
          std::abs(pixel.blue() - color.blue()) <= tolerance) {
        ++count;
      }
    }
  }
  return count;
}

QColor blended(const QColor& under, const QColor& over, double opacity) {
  // Adding 0.5 before the cast rounds to the nearest value: 0 under 255 at opacity 0.5 gives
  // 127.5, then 128.
  const auto mix = [opacity](int a, int b) { return static_cast<int>(a * (1 - opacity) + b * opacity + 0.5); };
  return QColor(mix(under.red(), over.red()), mix(under.green(), over.green()), mix(under.blue(), over.blue()));
}

}  // namespace palvex::testing
