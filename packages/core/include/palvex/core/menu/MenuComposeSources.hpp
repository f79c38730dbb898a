#pragma once

// What both programs read to build the options a menu is composed with, and
// the one function that turns it into those options. The file-manager module
// fills the sources from the documents of the "config" folder, the
// application from its stores; both then ask this function, so the menu
// editor's preview hides, marks and collapses exactly what the module does.

#include <set>
#include <string>
#include <vector>

#include "palvex/core/catalogue/Action.hpp"
#include "palvex/core/catalogue/ActionRegistry.hpp"
#include "palvex/core/catalogue/ExternalTool.hpp"
#include "palvex/core/channel/OpenApps.hpp"
#include "palvex/core/menu/LocationChoice.hpp"
#include "palvex/core/menu/MenuModel.hpp"
#include "palvex/core/menu/TemplateChoice.hpp"
#include "palvex/support/Date.hpp"

namespace palvex {

// The configuration side: settings, companion state, favourites, templates,
// open-with applications and installed tools.
struct MenuComposeSources {
  bool showIcons = true;
  bool collapseRarelyUsed = false;
  bool smartRenameEnabled = true;
  bool smartBatchRenameEnabled = true;
  std::set<ActionID> companionHidden;  // what the companion snapshot hides
  std::vector<LocationChoice> locations;
  std::vector<TemplateChoice> newFileTemplates;  // the enabled ones, in order
  OpenApps openApps;
  std::set<ExternalToolID> installedTools;
  Date now{};  // recent use is measured against this
};

// The desktop side: what the installed applications allow.
struct MenuApplicationFacts {
  ApplicationSupplier applications;             // empty: no applications
  std::set<ActionID> unavailable;               // actions whose applications are all missing
  std::set<std::string> missingCompanions;      // companion words without an installed application
};

// The options for composing with `registry`: the feature flags' hidden
// actions, the smart-rename switches, the companion's hidden actions, the
// unavailable actions and the actions whose tool is not installed are all
// hidden; the missing companions are marked; everything else is taken over.
MenuComposeOptions makeMenuComposeOptions(const MenuComposeSources& sources, const ActionRegistry& registry,
                                          const MenuApplicationFacts& facts);

}  // namespace palvex
