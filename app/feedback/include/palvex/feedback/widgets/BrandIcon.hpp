#pragma once

// The application's own icon in a square of `size` pixels: the application's
// window icon, or the theme icon "com.tomsel.palvex" when none is set (the
// copy compiled into the program where the theme has none), stretched to the
// square with smooth scaling. Decoration only: screen readers skip it. Main
// thread.

#include <optional>

#include <QColor>
#include <QWidget>

namespace palvex {

class BrandIcon : public QWidget {
  Q_OBJECT

 public:
  explicit BrandIcon(int size, QWidget* parent = nullptr);

  // The icon it draws, looked up again on every call.
  static QIcon applicationIcon();
  // The one-colour form for the tray, named "com.tomsel.palvex-symbolic"
  // whether it comes from the theme or is the compiled-in copy. Drawn in
  // `panelForeground` when the panel said which colour its icons take;
  // otherwise in the text colour of the application's palette when it is
  // drawn (light on the dark palette) inside a ring of the opposite
  // lightness, since a panel may be dark while the desktop is light (and
  // the other way round): the glyph shows on a panel of any colour.
  static QIcon trayIcon(std::optional<QColor> panelForeground = std::nullopt);

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  int size_;
};

}  // namespace palvex
