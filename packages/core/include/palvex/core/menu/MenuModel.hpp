#pragma once

// The composed context menu: sections of entries, each entry either a submenu
// or an entry that runs an action invocation, and everything besides the
// context, the menu configuration, the preferences and the registry that
// composing needs. Plain values; they are never written to disk or sent to
// another process.

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "palvex/core/catalogue/Action.hpp"
#include "palvex/core/catalogue/Context.hpp"
#include "palvex/core/catalogue/ExternalTool.hpp"
#include "palvex/core/catalogue/Invocation.hpp"
#include "palvex/core/channel/FavoriteLocations.hpp"
#include "palvex/core/channel/NewFileTemplates.hpp"
#include "palvex/core/channel/OpenApps.hpp"
#include "palvex/core/menu/ApplicationChoice.hpp"
#include "palvex/support/Date.hpp"

namespace palvex {

// One menu entry. Identifiers: the action identifier for an entry standing
// for one action; "<action>/<suffix>" for an entry inside an action's submenu
// and for an inline open-with entry; "<group>.more" for the entry holding a
// collapsed group's rarely used entries.
struct MenuItemModel {
  std::string id;
  std::string title;                   // already localised
  std::optional<std::string> symbol;   // symbol name; none when icons are off or the entry has none
  std::optional<ActionInvocation> invocation;  // none for a submenu parent and a separator
  std::vector<MenuItemModel> submenu;  // empty for a plain entry
  bool isSeparator = false;

  bool hasSubmenu() const { return !submenu.empty(); }
  static MenuItemModel separator(std::string id) {
    MenuItemModel item;
    item.id = std::move(id);
    item.isSeparator = true;
    return item;
  }

  bool operator==(const MenuItemModel&) const = default;
};

struct MenuSectionModel {
  MenuGroup group = MenuGroup::operations;
  std::vector<MenuItemModel> items;

  bool operator==(const MenuSectionModel&) const = default;
};

struct MenuModel {
  std::vector<MenuSectionModel> sections;  // in the order of the configured groups

  // True when no section has an item (a model without sections included).
  bool isEmpty() const;
  // Every section's items, section after section, without descending into submenus.
  std::vector<MenuItemModel> flatItems() const;

  bool operator==(const MenuModel&) const = default;
};

// Supplies the applications of an "applications" quick parameter; must be
// callable from the thread that composes.
using ApplicationSupplier = std::function<std::vector<ApplicationChoice>(ApplicationSource, const PalvexContext&)>;

// Everything composing needs besides context, configuration, preferences and
// registry. Whoever builds it sets every field.
struct MenuComposeOptions {
  // A group keeps at least this many leading entries when rarely used ones collapse.
  static constexpr std::size_t alwaysVisibleCount = 5;
  // A use within this many seconds before `now` counts as recent (30 days).
  static constexpr std::chrono::seconds rarelyUsedWindow{2592000};

  bool showIcons = true;
  std::vector<LocationChoice> locations;  // favourite locations, in menu order
  std::set<ActionID> hiddenActions;       // placements of these actions are skipped
  ApplicationSupplier applications;       // empty: no applications
  std::vector<TemplateChoice> newFileTemplates;
  OpenApps openApps;
  std::set<ExternalToolID> installedTools;  // a quick option needing another tool is not offered
  bool collapseRarelyUsed = false;
  std::set<std::string> missingCompanions;  // companion words whose application is not installed
  Date now{};                               // recent use is measured against this
};

}  // namespace palvex
