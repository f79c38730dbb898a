#pragma once

// The records the menu editor page draws: one row per enabled action of the
// scene, one section per menu group, and the two pieces of removal state
// (the removal waiting for the user's answer, the last removal that can
// still be undone from its toast). Plain values, built by the view model.

#include <string>
#include <vector>

#include "palvex/core/catalogue/Action.hpp"
#include "palvex/core/catalogue/Context.hpp"
#include "palvex/core/menu/MenuConfiguration.hpp"

namespace palvex {

// One enabled action of the scene being edited.
struct ActionRowModel {
  ActionDefinition definition;
  MenuGroup group = MenuGroup::common;
  std::string summary;         // the quick options in a few words, localised; may be empty
  bool hasParameters = false;  // the row offers its quick-options button
  bool isUnavailable = false;  // an application or tool it needs is missing

  const ActionID& id() const { return definition.id; }
  // The user's own name for a script action, the localised name otherwise.
  std::string title() const;
  // The badge text key of an unavailable row: "menuEditor.row.toolMissing"
  // for an action that needs only a command-line tool,
  // "menuEditor.row.appMissing" otherwise. Its hint is the key plus ".hint".
  std::string unavailableKey() const;
  bool operator==(const ActionRowModel&) const = default;
};

// One section of the page: a group's enabled rows and the disabled actions
// it offers to add back, both in stored order.
struct GroupRowModel {
  MenuGroup group = MenuGroup::common;
  std::string title;  // localised
  std::vector<ActionRowModel> rows;
  std::vector<ActionDefinition> addable;

  bool operator==(const GroupRowModel&) const = default;
};

// A removal waiting for the user's confirmation.
struct RemoveConfirmation {
  MenuScene scene;
  ActionDefinition action;
  bool operator==(const RemoveConfirmation&) const = default;
};

// The last confirmed removal, with the whole configuration from just before it.
struct RemovalToast {
  ActionDefinition action;
  MenuScene scene;
  MenuConfiguration snapshot;
  bool operator==(const RemovalToast&) const = default;
};

// The name shown for an action: a script action's name as the user wrote
// it, a built-in action's localised name.
std::string actionTitle(const ActionDefinition& definition);

}  // namespace palvex
