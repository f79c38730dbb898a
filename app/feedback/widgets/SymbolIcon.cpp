#include "palvex/feedback/widgets/SymbolIcon.hpp"

#include <QDir>
#include <QStandardPaths>

#include "palvex/core/catalogue/SymbolIcons.hpp"

namespace palvex {

namespace {

void prepareIconTheme() {
  // Desktop platforms list the icon folders of the data directories; the
  // offscreen platform lists none, and no theme icon would ever be found.
  static const bool searchPathsComplete = [] {
    QStringList paths = QIcon::themeSearchPaths();
    const auto count = paths.size();
    for (const QString& data : QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation)) {
      const QString icons = QDir(data).filePath(QStringLiteral("icons"));
      if (!paths.contains(icons) && QDir(icons).exists()) paths.push_back(icons);
    }
    if (paths.size() != count) QIcon::setThemeSearchPaths(paths);
    return true;
  }();
  (void)searchPathsComplete;
  if (QIcon::fallbackThemeName().isEmpty()) QIcon::setFallbackThemeName(QStringLiteral("Adwaita"));
  if (QIcon::themeName().isEmpty() || QIcon::themeName() == QStringLiteral("hicolor")) {
    QIcon::setThemeName(QStringLiteral("Adwaita"));
  }
}

}  // namespace

QIcon themeIcon(std::string_view name) {
  prepareIconTheme();
  return QIcon::fromTheme(QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())));
}

QIcon symbolIcon(std::string_view symbol) {
  const auto name = themeIconName(symbol);
  if (!name) return {};
  return themeIcon(*name);
}

}  // namespace palvex
