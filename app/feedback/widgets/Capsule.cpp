/*
 * Draws capsule shapes for a plain frame and a push button, and breaks text into a limited number
 * of lines. Both widgets paint through fillCapsule with their whole rectangle. The button picks
 * its fill at each paint from a hover flag that the enter and leave events set.
 */
#include "Capsule.hpp"

#include <algorithm>

#include <QFontMetrics>
#include <QPainter>
#include <QStringList>
#include <QTextLayout>

namespace palvex {

// Adding 0.5 rounds to the nearest step: 0.5 gives 127.5 + 0.5 = 128. The opacity must lie within
// 0 to 1, as QColor takes alpha from 0 to 255.
QColor whiteAt(double opacity) { return QColor(255, 255, 255, static_cast<int>(opacity * 255 + 0.5)); }

void fillCapsule(QPainter& painter, const QRectF& rect, const QColor& fill) {
  // Half the shorter side makes the ends full half circles: 80 by 20 gets a radius of 10.
  const qreal radius = std::min(rect.width(), rect.height()) / 2.0;
  painter.setRenderHint(QPainter::Antialiasing);
  // Pen, brush and antialiasing stay changed on return, so a caller sets its own pen before
  // drawing text.
  painter.setPen(Qt::NoPen);
  painter.setBrush(fill);
  painter.drawRoundedRect(rect, radius, radius);
}

QString elideToLines(const QString& text, const QFont& font, int width, int maxLines) {
  const QFontMetrics metrics(font);
  if (maxLines <= 1) return metrics.elidedText(text, Qt::ElideRight, width);

  QTextLayout layout(text, font);
  QTextOption option;
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout.setTextOption(option);
  QStringList lines;
  layout.beginLayout();
  for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
    // The width has to be set before textLength() is read, as it decides where the line breaks.
    line.setLineWidth(width);
    // With maxLines 3, two lines are wrapped and the third gets all that remains.
    if (lines.size() == maxLines - 1) {
      // The last line takes the rest of the text and ends elided when it overflows.
      lines.push_back(metrics.elidedText(text.mid(line.textStart()), Qt::ElideRight, width));
      break;
    }
    // A wrapped line can end in the blank it broke at, which is cut off before the newline is
    // added.
    QString piece = text.mid(line.textStart(), line.textLength());
    while (!piece.isEmpty() && piece.back().isSpace()) piece.chop(1);
    lines.push_back(piece);
  }
  layout.endLayout();
  return lines.join(QLatin1Char('\n'));
}

CapsuleFrame::CapsuleFrame(QColor fill, QWidget* parent) : QWidget(parent), fill_(fill) {}

void CapsuleFrame::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  fillCapsule(painter, QRectF(rect()), fill_);
}

CapsuleButton::CapsuleButton(const QString& text, const QFont& font, QColor textColor, QColor fill,
                             std::optional<QColor> hoverFill, QMargins padding, QWidget* parent)
    : QPushButton(parent), textColor_(textColor), fill_(fill), hoverFill_(hoverFill), padding_(padding) {
  // "&" would otherwise mark a mnemonic and vanish.
  setText(QString(text).replace(QLatin1Char('&'), QStringLiteral("&&")));
  setFont(font);
  setFlat(true);
  setCursor(Qt::PointingHandCursor);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize CapsuleButton::sizeHint() const {
  const QFontMetrics metrics(font());
  // Measures what is drawn: "Q&&A" is stored but shows as "Q&A".
  QString shown = text();
  shown.replace(QStringLiteral("&&"), QStringLiteral("&"));
  return QSize(metrics.horizontalAdvance(shown) + padding_.left() + padding_.right(),
               metrics.height() + padding_.top() + padding_.bottom());
}

QSize CapsuleButton::minimumSizeHint() const { return sizeHint(); }

// Without a hover colour the normal fill stays under the pointer too.
QColor CapsuleButton::currentFill() const { return hovered_ && hoverFill_ ? *hoverFill_ : fill_; }

void CapsuleButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  fillCapsule(painter, QRectF(rect()), currentFill());
  painter.setPen(textColor_);
  painter.setFont(font());
  // The mnemonic flag turns the doubled "&" from the constructor back into one.
  painter.drawText(rect().marginsRemoved(padding_), Qt::AlignCenter | Qt::TextShowMnemonic, text());
}

void CapsuleButton::enterEvent(QEnterEvent* event) {
  // Set before update(), so that the repaint it schedules sees the new state.
  hovered_ = true;
  update();
  QPushButton::enterEvent(event);
}

void CapsuleButton::leaveEvent(QEvent* event) {
  hovered_ = false;
  update();
  QPushButton::leaveEvent(event);
}

}  // namespace palvex
