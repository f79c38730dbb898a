#pragma once

// A state in a capsule ("Running", "Not found"): a 7-pixel dot of its colour,
// 5 pixels of space, then the text in the secondary font; padding 8 left and
// right and 3 above and below, on a capsule of the colour at 10 % opacity. The
// text is shown as plain text as given, in the primary text colour for a
// prominent chip and in the secondary one otherwise. Main thread.

#include <QColor>
#include <QWidget>

class QLabel;

namespace palvex {

class StatusChip : public QWidget {
  Q_OBJECT

 public:
  enum class Prominence { regular, prominent };

  StatusChip(const QString& text, const QColor& color, Prominence prominence = Prominence::regular,
             QWidget* parent = nullptr);

  QLabel* textLabel() const { return text_; }
  QColor color() const { return color_; }
  // The colour the text is drawn in, from the current palette.
  QColor textColor() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QColor color_;
  QLabel* text_;
};

}  // namespace palvex
