#pragma once

// A group of a settings form: a header line, a framed box of rows (a label on
// the left, its control on the right, or a widget across the whole row) and
// a footer text under the box. Main thread.

#include <string_view>

#include <QCheckBox>
#include <QFrame>
#include <QString>

#include "palvex/feedback/widgets/WidgetText.hpp"

class QAbstractButton;
class QLabel;
class QVBoxLayout;

namespace palvex {

class FormSection final : public QWidget {
 public:
  // `header` and `footer` are already looked up; an empty one is not shown.
  FormSection(const QString& header, const QString& footer, QWidget* parent = nullptr);

  // A row of `label` and `control`; the control's accessible name becomes the
  // label's text when it has none.
  QWidget* addRow(const QString& label, QWidget* control);
  // A widget across the whole row.
  void addWide(QWidget* widget);
  void setFooter(const QString& footer);
  QLabel* footer() const { return footer_; }
  QWidget* box() const { return box_; }

 private:
  QFrame* box_;
  QVBoxLayout* rows_;
  QLabel* footer_;
};

// A switch of a settings row: a check box whose frame reads on the dark
// palette too (Fusion draws it from the window colour, nearly black there).
class SwitchBox final : public QCheckBox {
 public:
  explicit SwitchBox(QWidget* parent = nullptr);

 protected:
  void changeEvent(QEvent* event) override;

 private:
  void followPalette();
};

// A label of plain text in the secondary colour, wrapping.
QLabel* secondaryText(const QString& text, QWidget* parent = nullptr);

}  // namespace palvex
