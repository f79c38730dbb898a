#pragma once

// The program's widget style: Fusion, with check box and radio button
// indicators drawn from the palette so that they read on the dark palette as
// on the light one (Fusion derives their outline from the window colour,
// which leaves them dark on near-black). Main thread.

#include <QProxyStyle>

namespace palvex {

class PalvexStyle final : public QProxyStyle {
 public:
  PalvexStyle();

  void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget = nullptr) const override;
};

}  // namespace palvex
