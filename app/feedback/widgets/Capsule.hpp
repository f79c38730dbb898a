#pragma once

// Pieces the toast panel and the undo toast share: the capsule they are drawn
// in, their capsule-shaped button, the white they draw on it, and the way they
// fit outside text (file names) into a few lines. Main thread.

#include <optional>

#include <QColor>
#include <QLabel>
#include <QMargins>
#include <QPushButton>
#include <QString>
#include <QWidget>

#include "palvex/feedback/widgets/ElidingLabel.hpp"

class QFont;
class QPainter;
class QRectF;

namespace palvex {

// `text` broken into at most `maxLines` lines of at most `width` pixels,
// joined by '\n'; what does not fit ends the last line with "…". Breaks at
// word boundaries where it can and anywhere in a long word.
QString elideToLines(const QString& text, const QFont& font, int width, int maxLines);

// White at `opacity` (0 to 1), the colour of the notices' texts and buttons.
QColor whiteAt(double opacity);

// Fills `rect` with a capsule: a rounded rectangle whose short sides are half circles.
void fillCapsule(QPainter& painter, const QRectF& rect, const QColor& fill);

// A widget filled with a capsule (fully rounded ends) of one colour.
class CapsuleFrame : public QWidget {
 public:
  explicit CapsuleFrame(QColor fill, QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QColor fill_;
};

// A borderless button drawn as a capsule behind its text; with a hover fill
// it takes that fill while the pointer is over it.
class CapsuleButton : public QPushButton {
 public:
  CapsuleButton(const QString& text, const QFont& font, QColor textColor, QColor fill, std::optional<QColor> hoverFill,
                QMargins padding, QWidget* parent = nullptr);

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  // The fill drawn now.
  QColor currentFill() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  QColor textColor_;
  QColor fill_;
  std::optional<QColor> hoverFill_;
  QMargins padding_;
  bool hovered_ = false;
};

}  // namespace palvex
