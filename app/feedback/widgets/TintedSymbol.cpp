#include "TintedSymbol.hpp"

#include <QColor>
#include <QPainter>

#include "palvex/feedback/widgets/SymbolIcon.hpp"

namespace palvex {

QPixmap tintedSymbol(std::string_view symbol, const QColor& color, const QSize& size, qreal devicePixelRatio) {
  QPixmap pixmap = symbolIcon(symbol).pixmap(size, devicePixelRatio);
  if (pixmap.isNull()) return pixmap;
  // Symbolic theme icons are one grey shape; the legacy coloured ones Qt falls
  // back to without an SVG icon engine become a silhouette. Either way only
  // the opacity of each pixel is kept.
  QPainter painter(&pixmap);
  painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
  painter.fillRect(QRectF(QPointF(0, 0), pixmap.deviceIndependentSize()), color);
  return pixmap;
}

}  // namespace palvex
