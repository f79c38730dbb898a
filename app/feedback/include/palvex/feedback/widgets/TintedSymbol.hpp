#pragma once

// A symbol drawn in one colour of the current palette (it follows light and
// dark), in a square of `size` pixels. Decoration only. Main thread.

#include <string>

#include <QPalette>
#include <QWidget>

namespace palvex {

class TintedSymbol : public QWidget {
  Q_OBJECT

 public:
  TintedSymbol(std::string symbol, int size, QPalette::ColorRole role, QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::string symbol_;
  int size_;
  QPalette::ColorRole role_;
};

}  // namespace palvex
