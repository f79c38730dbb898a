#pragma once

// A rounded card that holds a group of widgets. Two looks: the surface
// colour of the palette with a hairline border (a group of a settings form),
// and the dark translucent fill of the notices (the progress panel), the same
// in both palettes. The colours are read from the application's palette each
// time the card is drawn, so it follows light and dark. Main thread.

#include <QWidget>

namespace palvex {

class Card : public QWidget {
 public:
  enum class Style {
    surface,  // the palette's base colour, a separator line, 8-pixel corners
    notice,   // the notices' background, no border, 10-pixel corners
  };

  explicit Card(Style style, QWidget* parent = nullptr);

  Style cardStyle() const { return style_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  Style style_;
};

}  // namespace palvex
