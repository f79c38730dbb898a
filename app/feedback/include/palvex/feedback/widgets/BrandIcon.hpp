#pragma once

// The application's own icon in a square of `size` pixels: the application's
// window icon, or the theme icon "com.tomsel.palvex" when none is set,
// stretched to the square with smooth scaling. Decoration only: screen
// readers skip it. Empty when neither icon exists. Main thread.

#include <QWidget>

namespace palvex {

class BrandIcon : public QWidget {
  Q_OBJECT

 public:
  explicit BrandIcon(int size, QWidget* parent = nullptr);

  // The icon it draws, looked up again on every call.
  static QIcon applicationIcon();

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  int size_;
};

}  // namespace palvex
