/*
 * Paints a menu preview as a rounded panel with one band per row, in a light or dark look, and
 * highlights the row under the pointer. setModel turns the model into rows_, from which size,
 * painting and hit testing all follow. sizeHint, paintEvent and mouseMoveEvent share the same
 * vertical padding and row height, so a change to that geometry must reach all three.
 */
#include "palvex/pages/menueditor/widgets/MenuPreviewPanel.hpp"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include "MenuTexts.hpp"
#include "palvex/core/l10n/L10n.hpp"
#include "palvex/feedback/widgets/DesignConstants.hpp"
#include "palvex/feedback/widgets/SymbolIcon.hpp"

namespace palvex {

namespace {

constexpr int kVerticalPadding = 5;
constexpr int kSidePadding = 12;
constexpr int kEmptyHeight = 22;

struct Look {
  QColor background, border, text, chevron, secondary;
};

// The values follow the field order of Look: background, border, text, chevron, secondary.
Look look(bool dark) {
  if (dark) {
    return {QColor::fromRgbF(0.16f, 0.16f, 0.16f), QColor::fromRgbF(1, 1, 1, 0.12f),
            QColor::fromRgbF(0.93f, 0.93f, 0.93f), QColor::fromRgbF(0.6f, 0.6f, 0.6f),
            QColor::fromRgbF(0.6f, 0.6f, 0.6f)};
  }
  return {QColor::fromRgbF(0.97f, 0.97f, 0.97f), QColor::fromRgbF(0, 0, 0, 0.1f), QColor::fromRgbF(0.1f, 0.1f, 0.1f),
          QColor::fromRgbF(0.45f, 0.45f, 0.45f), QColor::fromRgbF(0.45f, 0.45f, 0.45f)};
}

QFont menuFont() {
  QFont font = PalvexTypography::body();
  // Sized in pixels because the row bands it must fit are in pixels as well.
  font.setPixelSize(13);
  return font;
}

}  // namespace

MenuPreviewPanel::MenuPreviewPanel(std::function<bool()> systemIsDark, QWidget* parent)
    : QWidget(parent), systemIsDark_(std::move(systemIsDark)) {
  setObjectName(QStringLiteral("menuEditor.preview.panel"));
  // Without tracking, move events would arrive just while a button is held and hovering would show
  // nothing.
  setMouseTracking(true);
  // Leaves the corners outside the rounded outline see-through.
  setAttribute(Qt::WA_TranslucentBackground);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void MenuPreviewPanel::setModel(const MenuModel& model) {
  auto rows = menuPreviewRows(model);
  // Unchanged rows return early, which also keeps the current hover.
  if (rows == rows_) return;
  rows_ = std::move(rows);
  // The old index may point at a different row or past the end of the new list.
  hovered_ = -1;
  setAccessibleDescription(QString::number(rows_.size()));
  updateGeometry();
  adjustSize();
  // A new list of equal length leaves the size alone, so the repaint has to be requested
  // explicitly.
  update();
}

// Asked anew at each paint; an empty function counts as light.
bool MenuPreviewPanel::isDark() const { return systemIsDark_ && systemIsDark_(); }

QSize MenuPreviewPanel::sizeHint() const {
  // An empty menu keeps room for its one line of text: 22 + 2 * 5 = 32 pixels high.
  const int content = rows_.empty() ? kEmptyHeight : static_cast<int>(rows_.size()) * rowHeight;
  return {panelWidth, content + 2 * kVerticalPadding};
}

void MenuPreviewPanel::paintEvent(QPaintEvent*) {
  const Look colours = look(isDark());
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // Half the 0.5 pen width on each side, so the border stroke stays inside the widget.
  const QRectF panel = QRectF(rect()).adjusted(0.25, 0.25, -0.25, -0.25);
  QPainterPath outline;
  outline.addRoundedRect(panel, 10, 10);
  painter.fillPath(outline, colours.background);
  painter.setPen(QPen(colours.border, 0.5));
  painter.drawPath(outline);
  painter.setFont(menuFont());

  if (rows_.empty()) {
    painter.setPen(colours.secondary);
    painter.drawText(QRect(kSidePadding, kVerticalPadding, width() - 2 * kSidePadding, kEmptyHeight),
                     Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, QString::fromStdString(L10n::string("menuEditor.preview.empty")));
    return;
  }

  const QFontMetrics metrics(painter.font());
  for (int index = 0; index < static_cast<int>(rows_.size()); ++index) {
    const auto& row = rows_[static_cast<std::size_t>(index)];
    const QRect band(0, kVerticalPadding + index * rowHeight, width(), rowHeight);
    const bool hovered = index == hovered_;
    if (hovered) {
      QPainterPath highlight;
      highlight.addRoundedRect(QRectF(band.adjusted(5, 0, -5, 0)), 5, 5);
      painter.fillPath(highlight, PalvexColor::accent());
    }
    const int chevronWidth = row.hasSubmenu ? 9 : 0;
    // A plain title gives up 24 pixels for the side padding; one with a submenu gives up 41, for
    // the 9 pixel chevron and a gap of 8.
    const int titleWidth = band.width() - 2 * kSidePadding - (row.hasSubmenu ? chevronWidth + 8 : 0);
    painter.setPen(hovered ? QColor(Qt::white) : colours.text);
    painter.drawText(QRect(band.left() + kSidePadding, band.top(), titleWidth, band.height()),
                     Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
                     metrics.elidedText(oneLine(row.title), Qt::ElideRight, titleWidth));
    if (row.hasSubmenu) {
      const QRect mark(band.right() - kSidePadding - chevronWidth, band.top() + (rowHeight - 9) / 2, 9, 9);
      QPen pen(hovered ? QColor(Qt::white) : colours.chevron, 1.6);
      pen.setCapStyle(Qt::RoundCap);
      painter.setPen(pen);
      // Points right: x runs from 2.5 to 6.5 inside the mark, and y goes 0, 4.5, 9, so the tip
      // lies exactly halfway.
      painter.drawPolyline(QPolygonF({QPointF(mark.left() + 2.5, mark.top()), QPointF(mark.right() - 1.5, mark.center().y() + 0.5),
                                      QPointF(mark.left() + 2.5, mark.bottom() + 1)}));
    }
  }
}

void MenuPreviewPanel::mouseMoveEvent(QMouseEvent* event) {
  const int y = static_cast<int>(event->position().y()) - kVerticalPadding;
  // The sign is tested first because integer division rounds toward zero: -3 would otherwise land
  // on row 0 and light it up from the top padding.
  int row = y >= 0 ? y / rowHeight : -1;
  // Covers the bottom padding and an empty menu.
  if (row >= static_cast<int>(rows_.size())) row = -1;
  if (row != hovered_) {
    hovered_ = row;
    update();
  }
}

// No move event arrives once the pointer is outside, so the highlight has to be cleared here.
void MenuPreviewPanel::leaveEvent(QEvent*) {
  if (hovered_ == -1) return;
  hovered_ = -1;
  update();
}

}  // namespace palvex
