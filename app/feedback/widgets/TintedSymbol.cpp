/*
 * A fixed square widget that draws a symbol in a palette role's colour, looked up at each paint so
 * that it follows palette changes.
 */
#include "palvex/feedback/widgets/TintedSymbol.hpp"

#include <QPainter>

#include "palvex/feedback/widgets/SymbolIcon.hpp"

namespace palvex {

TintedSymbol::TintedSymbol(std::string symbol, int size, QPalette::ColorRole role, QWidget* parent)
    : QWidget(parent), symbol_(std::move(symbol)), size_(size), role_(role) {
  setFixedSize(size, size);
  // Clicks go to the widget beneath the symbol.
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

void TintedSymbol::paintEvent(QPaintEvent*) {
  const QPixmap pixmap = tintedSymbol(symbol_, palette().color(role_), QSize(size_, size_), devicePixelRatioF());
  QPainter painter(this);
  painter.drawPixmap(QRect(0, 0, size_, size_), pixmap);
}

}  // namespace palvex
