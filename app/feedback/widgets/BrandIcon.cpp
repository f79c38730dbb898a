#include "palvex/feedback/widgets/BrandIcon.hpp"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QPainter>

#include "palvex/feedback/widgets/SymbolIcon.hpp"

namespace palvex {

namespace {

// Reports the icon as invisible, which is how the accessibility bridge keeps
// a widget out of what a screen reader reads.
class DecorationAccessible final : public QAccessibleWidget {
 public:
  explicit DecorationAccessible(QWidget* widget) : QAccessibleWidget(widget, QAccessible::Graphic) {}

  QAccessible::State state() const override {
    QAccessible::State state = QAccessibleWidget::state();
    state.invisible = true;
    return state;
  }
  QString text(QAccessible::Text) const override { return {}; }
};

QAccessibleInterface* decorationFactory(const QString& className, QObject* object) {
  if (className == QLatin1String(BrandIcon::staticMetaObject.className()) && object && object->isWidgetType()) {
    return new DecorationAccessible(static_cast<QWidget*>(object));
  }
  return nullptr;
}

}  // namespace

BrandIcon::BrandIcon(int size, QWidget* parent) : QWidget(parent), size_(size) {
  static const bool factoryInstalled = [] {
    QAccessible::installFactory(decorationFactory);
    return true;
  }();
  (void)factoryInstalled;
  setFixedSize(size_, size_);
}

QIcon BrandIcon::applicationIcon() {
  const QIcon window = QApplication::windowIcon();
  if (!window.isNull()) return window;
  return QIcon::fromTheme(QStringLiteral("com.tomsel.palvex"),
                          QIcon(QStringLiteral(":/icons/scalable/apps/com.tomsel.palvex.svg")));
}

QIcon BrandIcon::trayIcon() {
  // Named, so that a panel that finds the symbolic icon in the theme tints
  // it for its own background; drawn in the palette's text colour, so that
  // the pictures sent to a panel that does not are light while the desktop
  // is dark (the shape's own grey is nearly invisible on a dark panel).
  const QString name = QStringLiteral("com.tomsel.palvex-symbolic");
  return paletteTinted(
      QIcon::fromTheme(name, QIcon(QStringLiteral(":/icons/symbolic/apps/com.tomsel.palvex-symbolic.svg"))), name);
}

QSize BrandIcon::sizeHint() const { return {size_, size_}; }

void BrandIcon::paintEvent(QPaintEvent*) {
  const QIcon icon = applicationIcon();
  if (icon.isNull()) return;
  const QPixmap pixmap = icon.pixmap(QSize(size_, size_), devicePixelRatioF());
  QPainter painter(this);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  // Stretched to the square, whatever the shape of the nearest size the icon has.
  const QRect square((width() - size_) / 2, (height() - size_) / 2, size_, size_);
  painter.drawPixmap(square, pixmap);
}

}  // namespace palvex
