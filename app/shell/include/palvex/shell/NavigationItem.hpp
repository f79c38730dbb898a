#pragma once

// The nine pages of the main window and the three sidebar groups they stand
// in. Whatever asks for a page (the tray menu, the settings command, the
// environment's hooks) names it by a NavigationItem.

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace palvex {

enum class NavigationItem {
  contextMenu,
  newFile,
  favoriteLocations,
  customActions,
  preferences,
  permissions,
  tools,
  products,
  about,
};

enum class NavigationGroup { menu, extensions, settings };

inline constexpr std::array<NavigationItem, 9> allNavigationItems = {
    NavigationItem::contextMenu, NavigationItem::newFile,     NavigationItem::favoriteLocations,
    NavigationItem::customActions, NavigationItem::preferences, NavigationItem::permissions,
    NavigationItem::tools,       NavigationItem::products,    NavigationItem::about,
};
inline constexpr std::array<NavigationGroup, 3> allNavigationGroups = {
    NavigationGroup::menu, NavigationGroup::extensions, NavigationGroup::settings};

// "contextMenu", "newFile", … as stored and as the page's identifier.
std::string_view rawValue(NavigationItem item);
// The page of a raw value, compared exactly; none for any other text.
std::optional<NavigationItem> navigationItemFromRawValue(std::string_view text);
// "sidebar." and the raw value.
std::string titleKey(NavigationItem item);
// The symbol name of the page's icon.
std::string_view symbol(NavigationItem item);
NavigationGroup group(NavigationItem item);

std::string_view rawValue(NavigationGroup group);
// "sidebar.group." and the raw value.
std::string titleKey(NavigationGroup group);
// The group's pages, in sidebar order.
std::span<const NavigationItem> items(NavigationGroup group);

}  // namespace palvex
