#include "palvex/feedback/widgets/SymbolIcon.hpp"

#include "palvex/core/catalogue/SymbolIcons.hpp"

namespace palvex {

QIcon symbolIcon(std::string_view symbol) {
  const auto name = themeIconName(symbol);
  if (!name) return {};
  if (QIcon::fallbackThemeName().isEmpty()) QIcon::setFallbackThemeName(QStringLiteral("Adwaita"));
  if (QIcon::themeName().isEmpty() || QIcon::themeName() == QStringLiteral("hicolor")) {
    QIcon::setThemeName(QStringLiteral("Adwaita"));
  }
  return QIcon::fromTheme(QString::fromUtf8(name->data(), static_cast<qsizetype>(name->size())));
}

}  // namespace palvex
