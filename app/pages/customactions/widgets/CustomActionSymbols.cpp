/*
 * Turns a symbol name into an icon, first through symbolIcon() and then through the desktop theme,
 * and bases its name checks on that same lookup.
 */
#include "palvex/pages/customactions/widgets/CustomActionSymbols.hpp"

#include <string>

#include "palvex/feedback/widgets/SymbolIcon.hpp"
#include "palvex/pages/customactions/CustomActionIcons.hpp"
#include "palvex/platform/DesktopApplications.hpp"

namespace palvex::CustomActionSymbols {

QIcon icon(std::string_view name) {
  QIcon fromTable = symbolIcon(name);
  if (!fromTable.isNull()) return fromTable;
  return themeIcon(name);
}

// An empty name is refused before any lookup.
bool isDrawable(std::string_view name) { return !name.empty() && !icon(name).isNull(); }

bool isValid(std::string_view name) { return CustomActionIcons::isValid(name, isDrawable); }

void openSymbolBrowser() {
  // A browser that is not found and one that fails to launch both end at the web page.
  if (const auto browser = DesktopApplications::find("gtk3-icon-browser.desktop")) {
    if (DesktopApplications::launch(browser->file)) return;
  }
  DesktopApplications::openWebPage("https://specifications.freedesktop.org/icon-naming-spec/latest/");
}

}  // namespace palvex::CustomActionSymbols
