/*
 * Describes the pages of the main window in one table and sorts them into sidebar groups. The
 * lookups by page index into that table, while the way back from a raw value searches it. Title
 * keys are built from the raw values, so changing a raw value also changes the translation key
 * that is looked up.
 */
#include "palvex/shell/NavigationItem.hpp"

namespace palvex {

namespace {

struct ItemInfo {
  NavigationItem item;
  std::string_view rawValue;
  std::string_view symbol;
  NavigationGroup group;
};

// The rows must stand in the order of the enum's values, because info() uses the value as the
// index. A row out of place would give a page the name, symbol and group of another.
constexpr std::array<ItemInfo, 9> kItems = {{
    {NavigationItem::contextMenu, "contextMenu", "contextualmenu.and.cursorarrow", NavigationGroup::menu},
    {NavigationItem::newFile, "newFile", "doc.badge.plus", NavigationGroup::menu},
    {NavigationItem::favoriteLocations, "favoriteLocations", "folder", NavigationGroup::extensions},
    {NavigationItem::customActions, "customActions", "terminal", NavigationGroup::extensions},
    {NavigationItem::preferences, "preferences", "gearshape", NavigationGroup::settings},
    {NavigationItem::permissions, "permissions", "checkmark.shield", NavigationGroup::settings},
    {NavigationItem::tools, "tools", "wrench.and.screwdriver", NavigationGroup::settings},
    {NavigationItem::products, "products", "star.square.on.square", NavigationGroup::settings},
    {NavigationItem::about, "about", "info.circle", NavigationGroup::settings},
}};

// Each group's pages in display order. They repeat the group column of kItems, so a page that
// changes group must be changed in both places. They are constants with static storage because
// items() returns a span that only points at them.
constexpr std::array<NavigationItem, 2> kMenuItems = {NavigationItem::contextMenu, NavigationItem::newFile};
constexpr std::array<NavigationItem, 2> kExtensionItems = {NavigationItem::favoriteLocations,
                                                           NavigationItem::customActions};
constexpr std::array<NavigationItem, 5> kSettingsItems = {NavigationItem::preferences, NavigationItem::permissions,
                                                          NavigationItem::tools, NavigationItem::products,
                                                          NavigationItem::about};

// There is no range check: a new page needs its row in kItems before it is passed here.
const ItemInfo& info(NavigationItem item) { return kItems[static_cast<std::size_t>(item)]; }

}  // namespace

std::string_view rawValue(NavigationItem item) { return info(item).rawValue; }

std::optional<NavigationItem> navigationItemFromRawValue(std::string_view text) {
  for (const auto& entry : kItems) {
    if (entry.rawValue == text) return entry.item;
  }
  return std::nullopt;
}

std::string titleKey(NavigationItem item) { return "sidebar." + std::string(rawValue(item)); }
std::string_view symbol(NavigationItem item) { return info(item).symbol; }
NavigationGroup group(NavigationItem item) { return info(item).group; }

std::string_view rawValue(NavigationGroup group) {
  switch (group) {
    case NavigationGroup::menu:
      return "menu";
    case NavigationGroup::extensions:
      return "extensions";
    case NavigationGroup::settings:
      return "settings";
  }
  return "";
}

// The menu group, for example, gives "sidebar.group.menu".
std::string titleKey(NavigationGroup group) { return "sidebar.group." + std::string(rawValue(group)); }

std::span<const NavigationItem> items(NavigationGroup group) {
  switch (group) {
    case NavigationGroup::menu:
      return kMenuItems;
    case NavigationGroup::extensions:
      return kExtensionItems;
    case NavigationGroup::settings:
      return kSettingsItems;
  }
  return {};
}

}  // namespace palvex
