#pragma once

// The configured context menus: for every menu scene the groups it shows, in
// order, with the actions each group places and whether each is shown. The
// application edits and writes it ("menu-configuration.json"); the file-manager
// extension reads it, brings it up to date with the catalogue and composes
// its menus from it.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "palvex/core/catalogue/Action.hpp"
#include "palvex/core/catalogue/ActionRegistry.hpp"
#include "palvex/core/catalogue/Context.hpp"
#include "palvex/support/Json.hpp"

namespace palvex {

// One action placed in a group; the action identifier is its identity.
struct ActionPlacement {
  ActionPlacement() = default;
  ActionPlacement(ActionID actionID, bool isEnabled) : actionID(std::move(actionID)), isEnabled(isEnabled) {}

  ActionID actionID;
  bool isEnabled = true;  // shown in the menu

  const ActionID& id() const { return actionID; }
  bool operator==(const ActionPlacement&) const = default;
};

// One menu group of a scene with its placements in menu order, shown and
// hidden ones mixed.
struct MenuGroupConfiguration {
  MenuGroupConfiguration() = default;
  MenuGroupConfiguration(MenuGroup group, std::vector<ActionPlacement> placements)
      : group(group), placements(std::move(placements)) {}

  MenuGroup group = MenuGroup::operations;
  std::vector<ActionPlacement> placements;

  // The shown placements, in order.
  std::vector<ActionPlacement> enabled() const;
  // The hidden placements, in order.
  std::vector<ActionPlacement> disabled() const;

  bool operator==(const MenuGroupConfiguration&) const = default;
};

class MenuConfiguration {
 public:
  using Scenes = std::map<std::string, std::vector<MenuGroupConfiguration>, std::less<>>;

  static constexpr std::int64_t currentSchemaVersion = 1;

  MenuConfiguration() = default;
  MenuConfiguration(std::int64_t schemaVersion, Scenes scenes)
      : schemaVersion(schemaVersion), scenes(std::move(scenes)) {}

  // The document layout's version.
  std::int64_t schemaVersion = currentSchemaVersion;
  // Groups by scene key ("background", "folder", "file.<kind>.<selection>").
  // Keys that name no scene are kept and never read.
  Scenes scenes;

  // The groups stored for the scene; an empty list when none are stored.
  const std::vector<MenuGroupConfiguration>& groups(const MenuScene& scene) const;
  // Stores `groups` under the scene's key, replacing what was there.
  void setGroups(std::vector<MenuGroupConfiguration> groups, const MenuScene& scene);

  // Shows or hides the first placement of `action` in the scene (groups in
  // order, placements in order). Showing also moves the placement right after
  // the last other shown placement of its group (to the front when the group
  // shows nothing else). Nothing changes when the scene does not place it.
  void setEnabled(bool enabled, const ActionID& action, const MenuScene& scene);

  // Moves the first placement of `action` in the first `group` of the scene to
  // the shown position `enabledIndex` (a negative index counts as 0; one past
  // the shown placements or more puts it right after the last shown one, or at
  // the front when the group shows nothing). Its shown state is kept. Nothing
  // changes when the scene has no such group or the group no such placement.
  void move(const ActionID& action, const MenuScene& scene, MenuGroup group, std::int64_t enabledIndex);

  // A copy brought up to date for every scene: an empty scene takes the
  // defaults' groups; actions the registry supports for the scene and the
  // scene does not place are appended (shown state and group from the
  // defaults, else hidden in the action's own group); placements of actions
  // the registry does not know are dropped, except script actions ("custom.").
  // Existing placements keep their order and shown state. Keys that name no
  // scene are kept unchanged.
  MenuConfiguration reconciled(const ActionRegistry& registry, const MenuConfiguration& defaults) const;

  bool operator==(const MenuConfiguration&) const = default;
};

// JSON: every key is required; a missing key, a value of the wrong type or an
// unknown group name fails the whole document with DecodingError. Unknown
// keys are ignored.
//   {"schemaVersion": 1,
//    "scenes": {"<scene key>": [{"group": "common",
//                                "placements": [{"actionID": "file.copyPath", "isEnabled": true}]}]}}
void to_json(Json& json, const ActionPlacement& placement);
void from_json(const Json& json, ActionPlacement& placement);
void to_json(Json& json, const MenuGroupConfiguration& group);
void from_json(const Json& json, MenuGroupConfiguration& group);
void to_json(Json& json, const MenuConfiguration& configuration);
void from_json(const Json& json, MenuConfiguration& configuration);

// The built-in menus of all 18 scenes.
struct DefaultMenuConfiguration {
  DefaultMenuConfiguration() = delete;
  // A new value on each call.
  static MenuConfiguration make();
};

}  // namespace palvex

template <>
struct std::hash<palvex::ActionPlacement> {
  std::size_t operator()(const palvex::ActionPlacement& placement) const noexcept;
};

template <>
struct std::hash<palvex::MenuGroupConfiguration> {
  std::size_t operator()(const palvex::MenuGroupConfiguration& group) const noexcept;
};
