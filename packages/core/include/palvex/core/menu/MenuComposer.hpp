#pragma once

// Composes the context menu for one selection from the configured menu of its
// scene, the user's action preferences, an action registry and the compose
// options. Pure functions over values: no state, no file access, no locks;
// the same inputs give the same model (apart from the texts' language). The
// file-manager extension calls it on every right-click, so it stays cheap:
// one registry look-up per placement and one text look-up per title.

#include <optional>
#include <vector>

#include "palvex/core/catalogue/Action.hpp"
#include "palvex/core/catalogue/ActionPreferences.hpp"
#include "palvex/core/catalogue/ActionRegistry.hpp"
#include "palvex/core/catalogue/Context.hpp"
#include "palvex/core/menu/MenuConfiguration.hpp"
#include "palvex/core/menu/MenuModel.hpp"

namespace palvex {

struct MenuComposer {
  MenuComposer() = delete;

  // Option words carried by the fixed entries of submenus.
  static constexpr std::string_view otherOption = "other";
  static constexpr std::string_view customNewFileOption = "custom";
  static constexpr std::string_view fromTemplateOption = "fromTemplate";

  // The menu for the context; an empty model means nothing to show.
  static MenuModel compose(const PalvexContext& context, const MenuConfiguration& configuration,
                           const ActionPreferences& preferences, const ActionRegistry& registry,
                           const MenuComposeOptions& options);

  // The entry for one action, or none when it has nothing to offer here.
  // Open-with and script-action placeholders give none (see openAppItems and
  // customActionItems).
  static std::optional<MenuItemModel> item(const ActionDefinition& definition, const PalvexContext& context,
                                           const ActionPreferences& preferences, const MenuComposeOptions& options);

  // The option the menu runs directly for a rememberable action: the
  // remembered or fixed option when it is among `offered`; else null. The
  // result points into `offered`.
  static const QuickOption* directOption(const ActionDefinition& definition, const std::vector<QuickOption>& offered,
                                         const ActionPreferences& preferences);

  // The user's script actions that apply to the context, under the
  // placeholder's placement: inline entries, one submenu, or nothing.
  static std::vector<MenuItemModel> customActionItems(const ActionDefinition& placeholder,
                                                      const PalvexContext& context,
                                                      const ActionPreferences& preferences,
                                                      const ActionRegistry& registry,
                                                      const MenuComposeOptions& options);

  // The open-with candidates of the query: one or two inline "Open in …"
  // entries, one submenu for more, or nothing.
  static std::vector<MenuItemModel> openAppItems(const ActionDefinition& definition, OpenAppQuery query,
                                                 const PalvexContext& context, const MenuComposeOptions& options);

  // A group's entries with its rarely used ones (not among the first five,
  // not used within 30 days of `options.now`, not separators) moved into a
  // trailing "<group>.more" submenu; unchanged for fewer than 7 entries or
  // fewer than 2 rarely used ones.
  static std::vector<MenuItemModel> collapseRarelyUsed(std::vector<MenuItemModel> entries, MenuGroup group,
                                                       const ActionPreferences& preferences,
                                                       const MenuComposeOptions& options);
};

}  // namespace palvex
