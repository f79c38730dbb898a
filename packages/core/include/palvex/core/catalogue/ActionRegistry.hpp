#pragma once

// The ordered catalogue of action definitions.

#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "palvex/core/catalogue/Action.hpp"

namespace palvex {

// Definitions by identifier, in the order in which identifiers were first
// registered. A plain value: every holder has its own copy.
class ActionRegistry {
 public:
  ActionRegistry() = default;
  // Registers the definitions one by one, in order.
  explicit ActionRegistry(const std::vector<ActionDefinition>& definitions);

  // The 72 built-in actions, in catalogue order; made once per process.
  static const ActionRegistry& builtIn();

  // Stores `definition` under its identifier: a new identifier goes to the
  // end of the order, a registered one is replaced in place.
  void registerAction(const ActionDefinition& definition);
  // Removes the identifier and its definition; an unknown identifier changes nothing.
  void unregisterAction(const ActionID& id);

  // The definition registered under `id`, or null.
  const ActionDefinition* find(const ActionID& id) const;
  // Every definition in catalogue order (a new list on each call).
  std::vector<ActionDefinition> all() const;
  // The definitions that belong to `scene`, in catalogue order.
  std::vector<ActionDefinition> definitionsSupporting(const MenuScene& scene) const;
  // A copy without any "custom." identifier, then with `custom` registered in
  // its order (after the built-in actions; a built-in identifier is replaced
  // in place). The receiver is unchanged.
  ActionRegistry merging(const std::vector<ActionDefinition>& custom) const;
  // The identifiers of registered actions whose required tool is not in `installed`.
  std::set<ActionID> actionsRequiringMissingTools(const std::set<ExternalToolID>& installed) const;

  const std::unordered_map<ActionID, ActionDefinition>& definitions() const { return definitions_; }
  const std::vector<ActionID>& order() const { return order_; }

  bool operator==(const ActionRegistry&) const = default;

 private:
  std::unordered_map<ActionID, ActionDefinition> definitions_;
  std::vector<ActionID> order_;
};

}  // namespace palvex
