#include "palvex/pages/menueditor/MenuEditorRows.hpp"

#include "palvex/core/l10n/L10n.hpp"

namespace palvex {

std::string actionTitle(const ActionDefinition& definition) {
  // A script action's "name key" is the name the user gave it, never a key.
  return definition.id.isCustom() ? definition.nameKey : L10n::string(definition.nameKey);
}

std::string ActionRowModel::title() const { return actionTitle(definition); }

std::string ActionRowModel::unavailableKey() const {
  const bool toolOnly = definition.requiredTool.has_value() && definition.requiredApplications.empty();
  return toolOnly ? "menuEditor.row.toolMissing" : "menuEditor.row.appMissing";
}

}  // namespace palvex
