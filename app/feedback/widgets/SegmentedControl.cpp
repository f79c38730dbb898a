/*
 * A row of joined, checkable buttons of which at most one is chosen. Each segment goes into both
 * the button group, which keeps the choice exclusive and maps buttons to ids, and the layout,
 * which sets its place. Segments paint themselves and look at their siblings to find out whether
 * they stand at an end of the row. Clicks change the choice through the group, while setCurrent()
 * changes it without signals.
 */
#include "palvex/feedback/widgets/SegmentedControl.hpp"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QSignalBlocker>
#include <QStyleOptionToolButton>
#include <QToolButton>

#include "palvex/feedback/widgets/ButtonStyle.hpp"

namespace palvex {

namespace {

constexpr qreal kRadius = 6;

// One segment: a checkable button that draws itself from the palette. Its
// place among the row's shown segments decides which corners are round.
class Segment final : public QToolButton {
 public:
  explicit Segment(QWidget* parent) : QToolButton(parent) {
    setCheckable(true);
    setFocusPolicy(Qt::StrongFocus);
    setToolButtonStyle(Qt::ToolButtonTextOnly);
    setAutoRaise(false);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // Makes Qt repaint on enter and leave, which the underMouse() test in paintEvent() relies on.
    setAttribute(Qt::WA_Hover);
  }

  QSize sizeHint() const override {
    // Measured in the chosen segment's bolder weight, so choosing never clips.
    QFont chosenFont = font();
    chosenFont.setWeight(QFont::DemiBold);
    const QFontMetrics metrics(chosenFont);
    // Undoes the doubled ampersand of the button text, as paintEvent() does, so that the measured
    // text is the drawn one.
    const QString shown = QString(text()).replace(QStringLiteral("&&"), QStringLiteral("&"));
    // Leaves 12 pixels at each side: a text 30 wide gives 54, while one 15 wide gives 39 and is
    // raised to 44.
    return {std::max(44, metrics.horizontalAdvance(shown) + 24), std::max(26, metrics.height() + 10)};
  }
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPalette& colours = palette();
    const QPalette::ColorGroup group = isEnabled() ? QPalette::Active : QPalette::Disabled;
    // The half-pixel inset puts the one-pixel border on whole pixels, which keeps it sharp under
    // antialiasing.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);

    // The children are listed in the order they were added, which is also their order in the
    // layout. Hidden ones are skipped, so the round corners pass to the next shown segment.
    const Segment* first = nullptr;
    const Segment* last = nullptr;
    for (const QObject* sibling : parentWidget()->children()) {
      const auto* segment = dynamic_cast<const Segment*>(sibling);
      if (segment == nullptr || segment->isHidden()) continue;
      if (first == nullptr) first = segment;
      last = segment;
    }
    QPainterPath shape;
    // A lone segment is both first and last and gets four round corners; a middle one gets none.
    const qreal left = first == this ? kRadius : 0;
    const qreal right = last == this ? kRadius : 0;
    shape.moveTo(box.left() + left, box.top());
    shape.lineTo(box.right() - right, box.top());
    if (right > 0) shape.quadTo(box.topRight(), QPointF(box.right(), box.top() + right));
    shape.lineTo(box.right(), box.bottom() - right);
    if (right > 0) shape.quadTo(box.bottomRight(), QPointF(box.right() - right, box.bottom()));
    shape.lineTo(box.left() + left, box.bottom());
    if (left > 0) shape.quadTo(box.bottomLeft(), QPointF(box.left(), box.bottom() - left));
    shape.lineTo(box.left(), box.top() + left);
    if (left > 0) shape.quadTo(box.topLeft(), QPointF(box.left() + left, box.top()));
    shape.closeSubpath();

    const bool chosen = isChecked();
    QColor fill = chosen ? colours.color(group, QPalette::Highlight) : colours.color(group, QPalette::Button);
    // Dark fills need a stronger lift than light ones for the hover to show: 30 percent against 4.
    if (!chosen && underMouse() && isEnabled()) fill = fill.lighter(fill.lightness() < 128 ? 130 : 104);
    if (!isEnabled() && chosen) fill.setAlphaF(0.45);
    QColor border = colours.color(group, QPalette::Text);
    border.setAlphaF(0.28);
    painter.setPen(QPen(border, 1));
    painter.setBrush(fill);
    painter.drawPath(shape);

    painter.setPen(chosen ? colours.color(group, QPalette::HighlightedText) : colours.color(group, QPalette::ButtonText));
    QFont shownFont = font();
    if (chosen) shownFont.setWeight(QFont::DemiBold);
    painter.setFont(shownFont);
    const QString shown = QString(text()).replace(QStringLiteral("&&"), QStringLiteral("&"));
    painter.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, shown);

    if (hasFocus()) {
      QColor ring = colours.color(QPalette::Active, QPalette::Highlight);
      // The chosen segment is filled with the highlight colour, so a ring of that colour would not
      // be seen on it.
      if (chosen) ring = colours.color(QPalette::Active, QPalette::HighlightedText);
      painter.setPen(QPen(ring, 2));
      painter.setBrush(Qt::NoBrush);
      painter.drawRoundedRect(QRectF(rect()).adjusted(2.5, 2.5, -2.5, -2.5), kRadius - 2, kRadius - 2);
    }
  }

};

}  // namespace

SegmentedControl::SegmentedControl(QWidget* parent) : QWidget(parent), group_(new QButtonGroup(this)) {
  group_->setExclusive(true);
  row_ = new QHBoxLayout(this);
  row_->setContentsMargins(0, 0, 0, 0);
  row_->setSpacing(0);
  setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
}

// An id of -1 makes the group assign a negative id of its own, from -2 down; current() keeps -1
// for no choice.
QAbstractButton* SegmentedControl::addSegment(const QString& text, const QString& objectName, int id,
                                              const QString& accessibleName) {
  auto* segment = new Segment(this);
  segment->setText(mnemonicEscaped(text));
  segment->setObjectName(objectName);
  // Takes the text before escaping, so that screen readers do not get doubled ampersands.
  segment->setAccessibleName(accessibleName.isEmpty() ? text : accessibleName);
  group_->addButton(segment, id);
  row_->addWidget(segment);
  return segment;
}

void SegmentedControl::clear() {
  // buttons() returns a copy of the list, so removing while looping is fine. The buttons are
  // deleted at once, so a slot run by a segment's own signal must not call this.
  for (QAbstractButton* button : group_->buttons()) {
    group_->removeButton(button);
    delete button;
  }
}

// Chooses the segment with this id, or none when no segment has it. Both the group's and the
// buttons' signals are blocked, so listeners hear only of choices made elsewhere.
void SegmentedControl::setCurrent(int id) {
  const QSignalBlocker blocker(group_);
  // Not exclusive for the moment, so that no segment may stay chosen.
  group_->setExclusive(false);
  for (QAbstractButton* button : group_->buttons()) {
    const QSignalBlocker buttonBlocker(button);
    button->setChecked(group_->id(button) == id);
  }
  group_->setExclusive(true);
}

int SegmentedControl::current() const { return group_->checkedId(); }

}  // namespace palvex
