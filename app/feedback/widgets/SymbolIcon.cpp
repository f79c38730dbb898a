#include "palvex/feedback/widgets/SymbolIcon.hpp"

#include <utility>

#include <QColor>
#include <QGuiApplication>
#include <QIconEngine>
#include <QPainter>
#include <QPalette>
#include <QStandardPaths>
#include <QStringList>

#include "palvex/core/catalogue/SymbolIcons.hpp"

namespace palvex {

namespace {

void prepareIconTheme() {
  if (QIcon::fallbackThemeName().isEmpty()) QIcon::setFallbackThemeName(QStringLiteral("Adwaita"));
  if (QIcon::themeName().isEmpty() || QIcon::themeName() == QStringLiteral("hicolor")) {
    // A platform that names no theme (offscreen) may not name the folders
    // themes live in either: add the desktop's icon folders.
    QStringList paths = QIcon::themeSearchPaths();
    for (const QString& folder :
         QStandardPaths::locateAll(QStandardPaths::GenericDataLocation, QStringLiteral("icons"),
                                   QStandardPaths::LocateDirectory)) {
      if (!paths.contains(folder)) paths.push_back(folder);
    }
    QIcon::setThemeSearchPaths(paths);
    QIcon::setThemeName(QStringLiteral("Adwaita"));
  }
}

// A symbolic theme icon recoloured, each time it is drawn, with the text
// colour of the application's palette for the mode asked for: the theme's
// symbolic icons are one dark grey, unreadable on the dark palette.
class PaletteSymbolEngine final : public QIconEngine {
 public:
  explicit PaletteSymbolEngine(QIcon shape, QString name = {})
      : shape_(std::move(shape)), name_(name.isEmpty() ? shape_.name() : std::move(name)) {}

  QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
    return scaledPixmap(size, mode, state, 1.0);
  }

  QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal scale) override {
    QPixmap pixmap = shape_.pixmap(size, scale, QIcon::Normal, state);
    if (pixmap.isNull()) return pixmap;
    const QPalette palette = QGuiApplication::palette();
    QColor colour = palette.color(QPalette::Active, QPalette::ButtonText);
    if (mode == QIcon::Disabled) colour = palette.color(QPalette::Disabled, QPalette::ButtonText);
    if (mode == QIcon::Selected) colour = palette.color(QPalette::Active, QPalette::HighlightedText);
    QPainter painter(&pixmap);
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(QRectF(QPointF(0, 0), pixmap.deviceIndependentSize()), colour);
    return pixmap;
  }

  void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override {
    const qreal scale = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    painter->drawPixmap(rect, scaledPixmap(rect.size(), mode, state, scale));
  }

  QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
    return shape_.actualSize(size, mode, state);
  }
  QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override {
    return shape_.availableSizes(mode, state);
  }
  QString iconName() override { return name_; }
  bool isNull() override { return shape_.isNull(); }
  QString key() const override { return QStringLiteral("palvex.paletteSymbol"); }
  QIconEngine* clone() const override { return new PaletteSymbolEngine(shape_, name_); }

 private:
  QIcon shape_;
  QString name_;
};

}  // namespace

QIcon themeIcon(std::string_view name) {
  prepareIconTheme();
  QIcon icon = QIcon::fromTheme(QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())));
  if (icon.isNull() || !name.ends_with("-symbolic")) return icon;
  return QIcon(new PaletteSymbolEngine(std::move(icon)));
}

QIcon symbolIcon(std::string_view symbol) {
  const auto name = themeIconName(symbol);
  if (!name) return {};
  return themeIcon(*name);
}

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
