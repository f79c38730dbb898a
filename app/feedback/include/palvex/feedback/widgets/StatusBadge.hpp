#pragma once

// A short status word on a tinted, rounded background ("Installed", "New"):
// the text of a text key in the caption font, 6 pixels of padding left and
// right and 2 above and below, on a rectangle with 4-pixel corners filled with
// its colour at 10 % opacity. An accent badge is drawn in the accent colour, a
// neutral one in the secondary text colour. The colours are read from the
// current palette whenever the badge is drawn. Main thread.

#include <string_view>

#include <QLabel>

namespace palvex {

class StatusBadge : public QLabel {
  Q_OBJECT

 public:
  enum class Style { accent, neutral };

  // Shows the text of `textKey`.
  explicit StatusBadge(std::string_view textKey, Style style = Style::accent, QWidget* parent = nullptr);

  Style badgeStyle() const { return style_; }
  // The colour of the text; the background is this colour at 10 % opacity.
  QColor color() const;
  QColor backgroundColor() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  Style style_;
};

}  // namespace palvex
