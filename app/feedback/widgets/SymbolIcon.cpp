#include "palvex/feedback/widgets/SymbolIcon.hpp"

#include <QStandardPaths>

#include "palvex/core/catalogue/SymbolIcons.hpp"

namespace palvex {

QIcon symbolIcon(std::string_view symbol) {
  const auto name = themeIconName(symbol);
  if (!name) return {};
  if (QIcon::fallbackThemeName().isEmpty()) QIcon::setFallbackThemeName(QStringLiteral("Adwaita"));
  if (QIcon::themeName().isEmpty() || QIcon::themeName() == QStringLiteral("hicolor")) {
    QIcon::setThemeName(QStringLiteral("Adwaita"));
    // A platform without a theme of its own (offscreen) searches only Qt's
    // resources, not the desktop's icon folders.
    const QStringList folders =
        QStandardPaths::locateAll(QStandardPaths::GenericDataLocation, QStringLiteral("icons"),
                                  QStandardPaths::LocateDirectory);
    QStringList paths = QIcon::themeSearchPaths();
    for (const QString& folder : folders) {
      if (!paths.contains(folder)) paths.append(folder);
    }
    QIcon::setThemeSearchPaths(paths);
  }
  return QIcon::fromTheme(QString::fromUtf8(name->data(), static_cast<qsizetype>(name->size())));
}

}  // namespace palvex
