#pragma once

// The menu preview: a panel 240 pixels wide that draws the top-level rows of
// a composed menu the way the file manager's context menu looks (no icons,
// no separator lines, a chevron for an entry with a submenu), or an empty
// text when the menu has nothing. Titles are outside text: drawn literally,
// on one line, elided. It follows the desktop's light or dark preference,
// read through `systemIsDark` at every paint, not the application's own
// appearance. A row under the pointer is drawn highlighted; clicks do
// nothing. Main thread.

#include <functional>
#include <vector>

#include <QWidget>

#include "palvex/core/menu/MenuModel.hpp"
#include "palvex/pages/menueditor/MenuPreviewRows.hpp"

namespace palvex {

class MenuPreviewPanel final : public QWidget {
  Q_OBJECT

 public:
  static constexpr int panelWidth = 240;
  static constexpr int rowHeight = 24;

  explicit MenuPreviewPanel(std::function<bool()> systemIsDark, QWidget* parent = nullptr);

  void setModel(const MenuModel& model);
  const std::vector<MenuPreviewRow>& rows() const { return rows_; }
  bool isDark() const;
  // The row under the pointer; -1 for none.
  int hoveredRow() const { return hovered_; }

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  std::function<bool()> systemIsDark_;
  std::vector<MenuPreviewRow> rows_;
  int hovered_ = -1;
};

}  // namespace palvex
