/*
 * Gathers what the menu composer needs into one options value. Hidden actions come from several
 * places and are joined in a single set, so an action is left out as soon as one of them names it.
 * The remaining fields are copied over from the sources and the application facts unchanged.
 */
#include "palvex/core/menu/MenuComposeSources.hpp"

#include "palvex/core/catalogue/FeatureFlags.hpp"

namespace palvex {

MenuComposeOptions makeMenuComposeOptions(const MenuComposeSources& sources, const ActionRegistry& registry,
                                          const MenuApplicationFacts& facts) {
  std::set<ActionID> hidden = FeatureFlags::hiddenActions();
  if (!sources.smartRenameEnabled) hidden.insert(ActionID("rename.smart"));
  if (!sources.smartBatchRenameEnabled) hidden.insert(ActionID("rename.smartBatch"));
  hidden.insert(sources.companionHidden.begin(), sources.companionHidden.end());
  hidden.insert(facts.unavailable.begin(), facts.unavailable.end());
  // Actions whose tools are missing join the same set; duplicates do no harm there.
  hidden.merge(registry.actionsRequiringMissingTools(sources.installedTools));

  MenuComposeOptions options;
  options.showIcons = sources.showIcons;
  options.locations = sources.locations;
  options.hiddenActions = std::move(hidden);
  options.applications = facts.applications;
  options.newFileTemplates = sources.newFileTemplates;
  options.openApps = sources.openApps;
  options.installedTools = sources.installedTools;
  options.collapseRarelyUsed = sources.collapseRarelyUsed;
  options.missingCompanions = facts.missingCompanions;
  options.now = sources.now;
  return options;
}

}  // namespace palvex
