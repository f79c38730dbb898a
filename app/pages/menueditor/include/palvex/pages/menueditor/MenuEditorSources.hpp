#pragma once

// What the menu editor reads and edits, and nothing more: the stores of the
// menus, the actions' preferences, the script actions, the open-with
// applications, the companion monitor and the settings (all observed for
// changes), and the menus the file-manager module would compose from them.
// The program's environment provides it; the page depends on this alone, not
// on the program that builds it. Main thread only.

#include <set>

#include "palvex/core/catalogue/Action.hpp"
#include "palvex/core/catalogue/ActionRegistry.hpp"
#include "palvex/core/catalogue/Context.hpp"
#include "palvex/core/menu/MenuModel.hpp"

namespace palvex {

class ActionPreferenceStore;
class CompanionHandoffMonitor;
class CustomActionStore;
class MenuConfigurationStore;
class OpenAppStore;
class SettingsStore;

class MenuEditorSources {
 public:
  virtual ~MenuEditorSources() = default;

  virtual SettingsStore& settings() const = 0;
  virtual MenuConfigurationStore& menuConfiguration() const = 0;
  virtual ActionPreferenceStore& actionPreferences() const = 0;
  virtual CustomActionStore& customActions() const = 0;
  virtual OpenAppStore& openApps() const = 0;
  virtual CompanionHandoffMonitor& companions() const = 0;

  // The built-in actions plus the script actions enabled now.
  virtual ActionRegistry registry() const = 0;
  // The actions that cannot run here (an application or tool they need is
  // missing).
  virtual std::set<ActionID> unavailableActions() const = 0;
  // The menu the file-manager module would show for the context.
  virtual MenuModel composeMenu(const PalvexContext& context) const = 0;
};

}  // namespace palvex
