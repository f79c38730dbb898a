#include "palvex/feedback/widgets/SymbolIcon.hpp"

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
