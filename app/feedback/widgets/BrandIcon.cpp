#include "palvex/feedback/widgets/BrandIcon.hpp"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QGuiApplication>
#include <QIconEngine>
#include <QImage>
#include <QPainter>
#include <QPalette>

#include <algorithm>
#include <utility>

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

// The tray glyph: the shape filled with one colour and, unless the panel
// named the colour of its icons, ringed with the opposite lightness. The
// shape is drawn a ring's width smaller, so that the ring fits the square.
class TrayGlyphEngine final : public QIconEngine {
 public:
  TrayGlyphEngine(QIcon shape, QString name, std::optional<QColor> panelForeground)
      : shape_(std::move(shape)), name_(std::move(name)), panelForeground_(panelForeground) {}

  QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
    return scaledPixmap(size, mode, state, 1.0);
  }

  QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal scale) override {
    const QSize pixels(qRound(size.width() * scale), qRound(size.height() * scale));
    if (pixels.isEmpty()) return {};
    const QColor fill = panelForeground_ ? *panelForeground_ : paletteColour(mode);
    const int ring = panelForeground_ ? 0 : std::max(1, qRound(std::min(pixels.width(), pixels.height()) / 16.0));
    const QSize inner = pixels - QSize(2 * ring, 2 * ring);
    if (inner.isEmpty()) return {};
    QImage shape = shape_.pixmap(inner, 1.0, QIcon::Normal, state).toImage();
    if (shape.isNull()) return {};
    shape = shape.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const QPoint at((pixels.width() - shape.width()) / 2, (pixels.height() - shape.height()) / 2);

    QImage glyph(pixels, QImage::Format_ARGB32_Premultiplied);
    glyph.fill(Qt::transparent);
    QPainter painter(&glyph);
    if (ring > 0) {
      // The shape grown by the ring's width in every direction, then given
      // the ring's colour.
      QImage halo(pixels, QImage::Format_ARGB32_Premultiplied);
      halo.fill(Qt::transparent);
      QPainter grow(&halo);
      for (int dy = -ring; dy <= ring; ++dy) {
        for (int dx = -ring; dx <= ring; ++dx) {
          if (dx * dx + dy * dy <= ring * ring + ring) grow.drawImage(at + QPoint(dx, dy), shape);
        }
      }
      grow.setCompositionMode(QPainter::CompositionMode_SourceIn);
      grow.fillRect(halo.rect(), ringColour(fill));
      grow.end();
      painter.drawImage(0, 0, halo);
    }
    QPainter tint(&shape);
    tint.setCompositionMode(QPainter::CompositionMode_SourceIn);
    tint.fillRect(shape.rect(), fill);
    tint.end();
    painter.drawImage(at, shape);
    painter.end();

    QPixmap result = QPixmap::fromImage(glyph);
    result.setDevicePixelRatio(scale);
    return result;
  }

  void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override {
    const qreal scale = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    painter->drawPixmap(rect, scaledPixmap(rect.size(), mode, state, scale));
  }
  QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override { return size; }
  QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override {
    return shape_.availableSizes(mode, state);
  }
  QString iconName() override { return name_; }
  bool isNull() override { return shape_.isNull(); }
  QString key() const override { return QStringLiteral("palvex.trayGlyph"); }
  QIconEngine* clone() const override { return new TrayGlyphEngine(shape_, name_, panelForeground_); }

 private:
  static QColor paletteColour(QIcon::Mode mode) {
    const QPalette palette = QGuiApplication::palette();
    if (mode == QIcon::Disabled) return palette.color(QPalette::Disabled, QPalette::ButtonText);
    if (mode == QIcon::Selected) return palette.color(QPalette::Active, QPalette::HighlightedText);
    return palette.color(QPalette::Active, QPalette::ButtonText);
  }
  // Black around a light glyph, white around a dark one; slightly see-through,
  // so that the glyph's own colour stays the strongest of the picture.
  static QColor ringColour(const QColor& fill) {
    return fill.lightness() >= 128 ? QColor(0, 0, 0, 217) : QColor(255, 255, 255, 217);
  }

  QIcon shape_;
  QString name_;
  std::optional<QColor> panelForeground_;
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

QIcon BrandIcon::trayIcon(std::optional<QColor> panelForeground) {
  // Named, so that a panel that finds the symbolic icon in the theme tints
  // it for its own background. The pictures sent to a panel that does not
  // go by the panel's own colours where it names them; otherwise the ring
  // keeps the glyph visible whatever the panel's background (a dark panel
  // on a light desktop shows the light palette's dark grey as nothing).
  const QString name = QStringLiteral("com.tomsel.palvex-symbolic");
  QIcon shape = QIcon::fromTheme(name, QIcon(QStringLiteral(":/icons/symbolic/apps/com.tomsel.palvex-symbolic.svg")));
  if (shape.isNull()) return shape;
  return QIcon(new TrayGlyphEngine(std::move(shape), name, panelForeground));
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
