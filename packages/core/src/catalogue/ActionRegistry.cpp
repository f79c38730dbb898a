/*
 * Holds action definitions by id together with a separate list of ids that fixes their order. Both
 * must contain the same ids, so additions and removals go through registerAction and
 * unregisterAction. Queries walk the list and return copies, while find returns a pointer into the
 * registry.
 */
#include "palvex/core/catalogue/ActionRegistry.hpp"
#include "palvex/core/catalogue/BuiltInActions.hpp"

#include <algorithm>

namespace palvex {

ActionRegistry::ActionRegistry(const std::vector<ActionDefinition>& definitions) {
  for (const auto& definition : definitions) registerAction(definition);
}

const ActionRegistry& ActionRegistry::builtIn() {
  static const ActionRegistry registry(BuiltInActions::all());
  return registry;
}

// Registering a known id replaces its definition but keeps its place in the order.
void ActionRegistry::registerAction(const ActionDefinition& definition) {
  auto it = definitions_.find(definition.id);
  if (it == definitions_.end()) {
    order_.push_back(definition.id);
    definitions_.emplace(definition.id, definition);
  } else {
    it->second = definition;
  }
}

void ActionRegistry::unregisterAction(const ActionID& id) {
  definitions_.erase(id);
  order_.erase(std::remove(order_.begin(), order_.end(), id), order_.end());
}

// The pointer becomes invalid when the id is unregistered, and shows the new content when it is
// registered again.
const ActionDefinition* ActionRegistry::find(const ActionID& id) const {
  auto it = definitions_.find(id);
  return it == definitions_.end() ? nullptr : &it->second;
}

std::vector<ActionDefinition> ActionRegistry::all() const {
  std::vector<ActionDefinition> result;
  result.reserve(order_.size());
  for (const auto& id : order_) {
    if (const auto* definition = find(id)) result.push_back(*definition);
  }
  return result;
}

std::vector<ActionDefinition> ActionRegistry::definitionsSupporting(const MenuScene& scene) const {
  std::vector<ActionDefinition> result;
  for (const auto& id : order_) {
    const auto* definition = find(id);
    if (definition && definition->supports(scene)) result.push_back(*definition);
  }
  return result;
}

ActionRegistry ActionRegistry::merging(const std::vector<ActionDefinition>& custom) const {
  ActionRegistry copy = *this;
  // Old custom actions go first, so ones missing from the new list do not linger. Walking this
  // registry's list keeps the id reference valid while the copy erases its own. Order A, old
  // custom, B merged with a new custom gives A, B, new custom.
  for (const auto& id : order_) {
    if (id.isCustom()) copy.unregisterAction(id);
  }
  for (const auto& definition : custom) copy.registerAction(definition);
  return copy;
}

std::set<ActionID> ActionRegistry::actionsRequiringMissingTools(const std::set<ExternalToolID>& installed) const {
  std::set<ActionID> missing;
  for (const auto& id : order_) {
    const auto* definition = find(id);
    // Looks at the action's own tool; tools named by single options and required applications are
    // not considered.
    if (definition && definition->requiredTool && !installed.count(*definition->requiredTool)) missing.insert(id);
  }
  return missing;
}

}  // namespace palvex
