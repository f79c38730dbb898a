#pragma once

// One group of a settings form or page: a header line, a box holding the
// rows, and a footer line under the box. The header (caption font, medium
// weight) and the footer (caption font, wrapping) are plain text in the
// palette's secondary text colour, and follow a change of palette; an empty
// header is left out and an empty footer hidden until it gets a text.
//
// A row is a title on the leading side and its control on the trailing side,
// or one widget across the whole box. Main thread.

#include <QWidget>

class QLabel;
class QVBoxLayout;

namespace palvex {

class FormSection : public QWidget {
 public:
  // How the box is drawn; each style has its own padding and row spacing.
  enum class Style {
    card,    // a rounded card of the palette's base colour (Card::Style::surface)
    filled,  // the style's panel frame, filled with the palette's base colour
    framed,  // the style's panel frame over the window colour, tight to its content
  };

  // `header` and `footer` are already looked up.
  explicit FormSection(Style style, const QString& header = {}, const QString& footer = {}, QWidget* parent = nullptr);

  Style sectionStyle() const { return style_; }
  // The box and the layout of its rows, for content of a shape of its own.
  QWidget* box() const { return box_; }
  QVBoxLayout* rows() const { return rows_; }
  QLabel* footer() const { return footer_; }

  // A row of `title` and `control` (none leaves the title alone); returns the
  // row. A control that takes the focus gets the title as its buddy and, when
  // it has none, as its accessible name.
  QWidget* addRow(const QString& title, QWidget* control);
  // A widget across the whole row.
  void addWide(QWidget* widget);
  void setFooter(const QString& footer);

 private:
  Style style_;
  QWidget* box_ = nullptr;
  QVBoxLayout* rows_ = nullptr;
  QLabel* footer_ = nullptr;
};

}  // namespace palvex
