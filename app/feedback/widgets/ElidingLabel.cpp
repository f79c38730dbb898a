/*
 * Shows one line of text shortened with an ellipsis to the label's width, while keeping the full
 * text aside so that each resize can elide it afresh.
 */
#include "palvex/feedback/widgets/ElidingLabel.hpp"

#include <algorithm>

#include <QFontMetrics>

namespace palvex {

QString singleLineText(const QString& text) {
  QString line = text;
  for (QChar& c : line) {
    // Control characters and the two Unicode line and paragraph separators.
    if (c.category() == QChar::Other_Control || c.category() == QChar::Separator_Line ||
        c.category() == QChar::Separator_Paragraph) {
      c = QLatin1Char(' ');
    }
  }
  return line;
}

ElidingLabel::ElidingLabel(const QString& text, QWidget* parent, Qt::TextElideMode mode)
    : QLabel(parent), mode_(mode) {
  setTextFormat(Qt::PlainText);
  setWordWrap(false);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  setFullText(text);
}

void ElidingLabel::setFullText(const QString& text) {
  fullText_ = singleLineText(text);
  updateShownText();
  updateGeometry();
}

// Measured on the full text, not the shown one: otherwise a label once shortened would never ask
// for its room back.
QSize ElidingLabel::sizeHint() const {
  const QFontMetrics metrics(font());
  const QMargins margins = contentsMargins();
  return QSize(metrics.horizontalAdvance(fullText_) + margins.left() + margins.right() + 1,
               metrics.height() + margins.top() + margins.bottom());
}

QSize ElidingLabel::minimumSizeHint() const {
  const QFontMetrics metrics(font());
  const QSize full = sizeHint();
  // The label may shrink to about one wide letter and the ellipsis, but a shorter text asks for no
  // more than it needs.
  return QSize(std::min(full.width(), metrics.horizontalAdvance(QStringLiteral("W…"))), full.height());
}

void ElidingLabel::resizeEvent(QResizeEvent* event) {
  QLabel::resizeEvent(event);
  updateShownText();
}

void ElidingLabel::updateShownText() {
  const QString shown = QFontMetrics(font()).elidedText(fullText_, mode_, contentsRect().width());
  // Setting a label's text can set off another layout pass, so an unchanged text is left alone.
  if (shown != text()) QLabel::setText(shown);
}

}  // namespace palvex
