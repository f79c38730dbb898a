/*
 * Stores which actions each menu scene shows, in which group and order, and lets the user's edits
 * change that. Scenes are looked up by their key, and each holds a list of groups whose placements
 * carry an action and an on or off state. Edits work on a copy of a scene's groups and write it
 * back at the end. Reconciling brings a stored configuration in line with the registry and the
 * defaults, which are built at the end of the file. The JSON functions read and write the same
 * structure and reject malformed input by throwing.
 */
#include "palvex/core/menu/MenuConfiguration.hpp"

#include <algorithm>
#include <unordered_set>


namespace palvex {

namespace {

// One shared empty list lets groups() return a reference for a scene that has no entry.
const std::vector<MenuGroupConfiguration>& emptyGroups() {
  static const std::vector<MenuGroupConfiguration> empty;
  return empty;
}

// Mixes a value into the seed so that the order of the values matters; the same placements in
// another order normally give another hash.
void hashCombine(std::size_t& seed, std::size_t value) {
  seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
}

}  // namespace

// Returns copies in stored order, so changing the result does not change the group.
std::vector<ActionPlacement> MenuGroupConfiguration::enabled() const {
  std::vector<ActionPlacement> result;
  for (const auto& placement : placements)
    if (placement.isEnabled) result.push_back(placement);
  return result;
}

std::vector<ActionPlacement> MenuGroupConfiguration::disabled() const {
  std::vector<ActionPlacement> result;
  for (const auto& placement : placements)
    if (!placement.isEnabled) result.push_back(placement);
  return result;
}

// Looks up without inserting, so asking for an unknown scene leaves the configuration as it is.
// The reference must not be kept across a change to that scene.
const std::vector<MenuGroupConfiguration>& MenuConfiguration::groups(const MenuScene& scene) const {
  auto it = scenes.find(scene.key());
  return it == scenes.end() ? emptyGroups() : it->second;
}

// Replaces the scene's whole list, or creates the scene when it has no entry yet.
void MenuConfiguration::setGroups(std::vector<MenuGroupConfiguration> groups, const MenuScene& scene) {
  scenes[scene.key()] = std::move(groups);
}

// Changes the first placement found for the action and stops there. Switching off leaves it in
// place; switching on moves it behind the last shown entry of its group. With A on, B off, C on, D
// off and E off, switching on E gives A, B, C, E, D.
void MenuConfiguration::setEnabled(bool enabled, const ActionID& action, const MenuScene& scene) {
  // This is a copy, although groups() returns a reference; the scene changes only when the copy is
  // stored again.
  auto groupList = groups(scene);
  for (auto& group : groupList) {
    auto& list = group.placements;
    auto found = std::find_if(list.begin(), list.end(), [&](const ActionPlacement& p) { return p.actionID == action; });
    if (found == list.end()) continue;
    found->isEnabled = enabled;
    if (enabled) {
      // Copied out first, because erasing invalidates the iterator.
      ActionPlacement placement = *found;
      list.erase(found);
      // The search has to follow the erase. The entry is already marked as enabled and would
      // otherwise be found as the last shown one itself.
      auto lastShown = std::find_if(list.rbegin(), list.rend(), [](const ActionPlacement& p) { return p.isEnabled; });
      // base() of a reverse iterator points just past the element it names.
      list.insert(lastShown == list.rend() ? list.begin() : lastShown.base(), std::move(placement));
    }
    // Reached only after a match, so an action that is not in the scene changes nothing.
    setGroups(std::move(groupList), scene);
    return;
  }
}

// Reorders an action within the one group given; if the group or the action is not found there,
// nothing happens. The index counts only enabled entries, with the moved one already taken out,
// and the entry keeps its on or off state.
void MenuConfiguration::move(const ActionID& action, const MenuScene& scene, MenuGroup menuGroup,
                             std::int64_t enabledIndex) {
  auto groupList = groups(scene);
  auto group = std::find_if(groupList.begin(), groupList.end(),
                            [&](const MenuGroupConfiguration& g) { return g.group == menuGroup; });
  if (group == groupList.end()) return;
  auto& list = group->placements;
  auto found = std::find_if(list.begin(), list.end(), [&](const ActionPlacement& p) { return p.actionID == action; });
  if (found == list.end()) return;
  ActionPlacement placement = *found;
  list.erase(found);

  // Maps an index among the shown entries to a position in the full list, which also holds hidden
  // ones.
  std::vector<std::size_t> shown;
  for (std::size_t i = 0; i < list.size(); ++i)
    if (list[i].isEnabled) shown.push_back(i);
  // A negative index counts as 0, which also makes the conversion to unsigned harmless.
  const auto index = static_cast<std::uint64_t>(std::max<std::int64_t>(enabledIndex, 0));
  std::size_t position = 0;
  // With A on, B off, C on and D off left, shown is {0, 2}. Index 1 gives position 2, right before
  // C. Index 5 is past the end and gives 2 + 1 = 3, behind C but before the hidden D. With nothing
  // shown, the position stays 0.
  if (index < shown.size()) {
    position = shown[index];
  } else if (!shown.empty()) {
    position = shown.back() + 1;
  }
  list.insert(list.begin() + static_cast<std::ptrdiff_t>(position), std::move(placement));
  setGroups(std::move(groupList), scene);
}

// Returns an updated copy in which each known scene holds its supported built-in actions and no
// built-in action that the registry lacks. The user's order and on or off states are kept; new
// placements are added at the end of a group. Stored scenes outside the known ones are carried
// over untouched.
MenuConfiguration MenuConfiguration::reconciled(const ActionRegistry& registry,
                                                const MenuConfiguration& defaults) const {
  MenuConfiguration result = *this;
  for (const auto& scene : MenuScene::allCases()) {
    const auto& defaultGroups = defaults.groups(scene);
    std::vector<MenuGroupConfiguration> working = groups(scene);
    // A scene without groups is treated as not configured and starts from the defaults.
    if (working.empty()) working = defaultGroups;

    // Collected over all groups of the scene, so an action that stands in another group than the
    // defaults say is not added a second time.
    std::unordered_set<ActionID> placed;
    for (const auto& group : working)
      for (const auto& placement : group.placements) placed.insert(placement.actionID);

    for (const auto& id : registry.order()) {
      const ActionDefinition* definition = registry.find(id);
      if (!definition || !definition->supports(scene)) continue;
      // Script actions get no placement of their own here, since the composer takes them straight
      // from the registry.
      if (placed.count(id) || id.isCustom()) continue;

      // An action that the defaults do not place is added switched off, in the group its
      // definition names, so it does not appear in the menu unasked.
      bool shown = false;
      MenuGroup target = definition->group;
      bool placedByDefaults = false;
      for (const auto& group : defaultGroups) {
        for (const auto& placement : group.placements) {
          if (placement.actionID != id) continue;
          shown = placement.isEnabled;
          target = group.group;
          placedByDefaults = true;
          break;
        }
        // Leaves the outer loop as well, so the first default placement decides.
        if (placedByDefaults) break;
      }

      auto existing = std::find_if(working.begin(), working.end(),
                                   [&](const MenuGroupConfiguration& g) { return g.group == target; });
      if (existing != working.end()) {
        existing->placements.emplace_back(id, shown);
      } else {
        // A group that the scene does not have yet is added after the existing ones, and so
        // becomes the last section.
        working.emplace_back(target, std::vector<ActionPlacement>{ActionPlacement(id, shown)});
      }
    }

    // Placements of script actions stay even when the registry does not know them. A group that
    // loses all its placements stays too; the composer skips it while it is empty.
    for (auto& group : working) {
      std::erase_if(group.placements, [&](const ActionPlacement& p) {
        return !p.actionID.isCustom() && registry.find(p.actionID) == nullptr;
      });
    }
    result.setGroups(std::move(working), scene);
  }
  return result;
}

// MARK: JSON

void to_json(Json& json, const ActionPlacement& placement) {
  json = Json{{"actionID", placement.actionID}, {"isEnabled", placement.isEnabled}};
}

void from_json(const Json& json, ActionPlacement& placement) {
  if (!json.is_object()) throw DecodingError("Expected to decode an action placement object.");
  const Json& enabled = requireMember(json, "isEnabled");
  // Checked before the value is read, so that a wrong type is reported as a decoding error that
  // names the key.
  if (!enabled.is_boolean()) throw DecodingError("Expected a Boolean for key \"isEnabled\".");
  placement.actionID = requireValue<ActionID>(json, "actionID");
  placement.isEnabled = enabled.get<bool>();
}

void to_json(Json& json, const MenuGroupConfiguration& group) {
  json = Json{{"group", group.group}, {"placements", group.placements}};
}

void from_json(const Json& json, MenuGroupConfiguration& group) {
  if (!json.is_object()) throw DecodingError("Expected to decode a menu group object.");
  const Json& placements = requireMember(json, "placements");
  if (!placements.is_array()) throw DecodingError("Expected an array for key \"placements\".");
  group.group = requireValue<MenuGroup>(json, "group");
  // Decoding replaces the old placements; without this the new ones would be appended to them.
  group.placements.clear();
  group.placements.reserve(placements.size());
  for (const auto& element : placements) group.placements.push_back(element.get<ActionPlacement>());
}

void to_json(Json& json, const MenuConfiguration& configuration) {
  Json scenes = Json::object();
  // Scene keys are written as they are stored, so scenes that this code does not know survive
  // saving.
  for (const auto& [key, groups] : configuration.scenes) scenes[key] = groups;
  json = Json{{"schemaVersion", configuration.schemaVersion}, {"scenes", std::move(scenes)}};
}

void from_json(const Json& json, MenuConfiguration& configuration) {
  if (!json.is_object()) throw DecodingError("Expected to decode a menu configuration object.");
  // Called only for its check; the number itself is read on the next line, where an empty result
  // is rejected.
  requireMember(json, "schemaVersion");
  const auto version = optionalInteger(json, "schemaVersion");
  if (!version) throw DecodingError("Expected an integer for key \"schemaVersion\".");
  const Json& scenes = requireMember(json, "scenes");
  if (!scenes.is_object()) throw DecodingError("Expected an object for key \"scenes\".");
  // Everything is decoded into a local value first. If an element throws, the configuration passed
  // in keeps its version and scenes. Scene keys are not compared with the known scenes.
  MenuConfiguration::Scenes decoded;
  for (const auto& [key, value] : scenes.items()) {
    if (!value.is_array()) throw DecodingError("Expected an array of menu groups for scene \"" + key + "\".");
    std::vector<MenuGroupConfiguration> groups;
    groups.reserve(value.size());
    for (const auto& element : value) groups.push_back(element.get<MenuGroupConfiguration>());
    decoded.emplace(key, std::move(groups));
  }
  configuration.schemaVersion = *version;
  configuration.scenes = std::move(decoded);
}

// MARK: Default menus

namespace {

// Leaving out the second member means shown, so a table lists {"file.info"} for a visible entry
// and {"file.hash", hidden} for one that is placed but switched off.
struct Placed {
  const char* id;
  bool shown = true;
};

MenuGroupConfiguration makeGroup(MenuGroup group, std::initializer_list<Placed> placements) {
  MenuGroupConfiguration result;
  result.group = group;
  result.placements.reserve(placements.size());
  for (const auto& placed : placements) result.placements.emplace_back(ActionID(placed.id), placed.shown);
  return result;
}

// Stands in the tables for a shown value of false, which makes the switched-off entries easy to
// spot.
constexpr bool hidden = false;

// Common actions for a single file. Applications get no copy or move entries, and the order of the
// calls is the order in the menu.
std::vector<ActionPlacement> singleCommon(FileKind kind) {
  std::vector<ActionPlacement> list{{"file.copyPath", true}, {"file.copyName", true}};
  if (kind != FileKind::application) {
    list.emplace_back("file.copyTo", true);
    list.emplace_back("file.moveTo", true);
  }
  // For the other kinds compressing is still placed, but switched off, so the user can turn it on.
  const bool compressShown = kind == FileKind::generic || kind == FileKind::developer;
  list.emplace_back("file.openWith", true);
  list.emplace_back("open.app", true);
  list.emplace_back("file.compress", compressShown);
  list.emplace_back("file.hash", hidden);
  list.emplace_back("file.info", true);
  return list;
}

// Actions that depend on the kind of a single file, in menu order. An empty group is a valid
// answer, and make() then leaves the group out.
MenuGroupConfiguration singleTyped(FileKind kind) {
  using G = MenuGroup;
  switch (kind) {
    case FileKind::generic:
      return makeGroup(G::typed, {{"document.convert"}, {"document.toPDF"}, {"archive.joinWithFendra"}});
    case FileKind::image:
      return makeGroup(G::typed, {{"image.compress"}, {"image.resize"}, {"image.crop"}, {"image.removeBackground"},
                                  {"image.upscale"}, {"image.convert"}, {"image.rotate"}, {"image.stripMetadata"},
                                  {"image.ocr"}, {"image.readQRCode"}, {"image.toPDF"}, {"rename.smart"}});
    case FileKind::video:
      return makeGroup(G::typed, {{"video.convert"}, {"video.compress"}, {"video.extractAudio"}, {"video.toGIF"},
                                  {"video.cover"}, {"media.transcribe"}, {"video.frames"}, {"video.info"},
                                  {"rename.smart"}});
    case FileKind::audio:
      return makeGroup(G::typed, {{"audio.convert"}, {"audio.cover"}, {"media.transcribe"}, {"audio.info"},
                                  {"rename.smart"}});
    case FileKind::pdf:
      return makeGroup(G::typed, {});
    case FileKind::archive:
      return makeGroup(G::typed, {{"archive.extractTo"}, {"archive.extractHere", hidden},
                                  {"archive.extractToFolder", hidden}, {"archive.info"}, {"archive.openWithFendra"}});
    case FileKind::application:
      return makeGroup(G::typed, {{"app.showPackageContents"}, {"app.protectWithLockwell"}});
    case FileKind::developer:
      return makeGroup(G::typed, {{"document.convert"}});
  }
  // The switch has no default, so compilers can warn when a new kind is not handled. This return
  // covers a value outside the listed ones.
  return makeGroup(G::typed, {});
}

MenuGroupConfiguration singleExtensions(FileKind kind) {
  using G = MenuGroup;
  switch (kind) {
    case FileKind::generic:
    case FileKind::developer:
      return makeGroup(G::extensions, {{"extensions.screenshot"}, {"extensions.customActions"}});
    case FileKind::image:
      return makeGroup(G::extensions, {{"image.editWithGlimlet"}, {"extensions.customActions"}});
    default:
      return makeGroup(G::extensions, {{"extensions.customActions"}});
  }
}

// Counterpart of singleTyped() for several files. It often names separate batch actions, so an
// action changed in one table may need a matching change in the other.
MenuGroupConfiguration multipleTyped(FileKind kind) {
  using G = MenuGroup;
  switch (kind) {
    case FileKind::generic:
      return makeGroup(G::typed, {{"document.convert"}, {"document.toPDF"}});
    case FileKind::image:
      return makeGroup(G::typed, {{"image.batchCompress"}, {"image.batchResize"}, {"image.removeBackground"},
                                  {"image.upscale"}, {"image.batchConvert"}, {"image.stripMetadata"},
                                  {"image.toPDF"}});
    case FileKind::video:
      return makeGroup(G::typed, {{"video.batchConvert"}, {"video.batchCompress"}, {"video.batchExtractAudio"},
                                  {"media.transcribe"}, {"video.merge"}, {"video.batchFrames"}});
    case FileKind::audio:
      return makeGroup(G::typed, {{"audio.batchConvert"}, {"audio.merge"}, {"media.transcribe"}});
    case FileKind::pdf:
      return makeGroup(G::typed, {{"pdf.merge"}, {"pdf.batchCompress"}});
    case FileKind::archive:
      return makeGroup(G::typed,
                       {{"archive.extractTo"}, {"archive.extractHere", hidden}, {"archive.extractToFolder", hidden}});
    case FileKind::application:
      return makeGroup(G::typed, {});
    case FileKind::developer:
      return makeGroup(G::typed, {{"document.convert"}});
  }
  return makeGroup(G::typed, {});
}

}  // namespace

// Builds the menus for the background, for folders, and for each file kind once with one file and
// once with several. The order of the groups becomes the order of the sections. These menus also
// serve as the defaults that reconciled() can be given, so a new action needs a placement here to
// appear there switched on.
MenuConfiguration DefaultMenuConfiguration::make() {
  using G = MenuGroup;
  MenuConfiguration configuration;
  configuration.schemaVersion = 1;

  configuration.setGroups(
      {makeGroup(G::operations, {{"background.newFile"}, {"open.terminal"}, {"open.editor"}, {"background.copyPath"},
                                 {"background.openFavorite"}, {"background.addToFavorites"}, {"background.hideAll"},
                                 {"background.unhideAll"}}),
       makeGroup(G::extensions, {{"extensions.screenshot"}, {"extensions.customActions"}})},
      MenuScene::background());

  configuration.setGroups(
      {makeGroup(G::common, {{"file.copyPath"}, {"file.copyTo"}, {"file.moveTo"}, {"file.compress"}, {"file.info"}}),
       makeGroup(G::folder, {{"open.terminal"}, {"open.app"}, {"folder.calculateSize"}, {"folder.copyTree"},
                             {"folder.createSymlink", hidden}}),
       makeGroup(G::extensions, {{"extensions.screenshot"}, {"extensions.customActions"}})},
      MenuScene::folder());

  for (FileKind kind : allFileKinds) {
    std::vector<MenuGroupConfiguration> single{MenuGroupConfiguration(G::common, singleCommon(kind))};
    // Kinds without typed actions, such as a single PDF, get no group at all instead of an empty
    // one.
    if (auto typed = singleTyped(kind); !typed.placements.empty()) single.push_back(std::move(typed));
    single.push_back(singleExtensions(kind));
    configuration.setGroups(std::move(single), MenuScene::file(kind, SelectionMode::single));

    // This common group is the same for all kinds. Hashing and moving to the Trash are placed but
    // switched off.
    std::vector<MenuGroupConfiguration> multiple{
        makeGroup(G::common, {{"rename.batch"}, {"rename.smartBatch"}, {"file.copyPath"}, {"file.copyTo"},
                              {"file.moveTo"}, {"file.compress"}, {"file.calculateTotalSize"}, {"file.hash", hidden},
                              {"file.trash", hidden}})};
    if (auto typed = multipleTyped(kind); !typed.placements.empty()) multiple.push_back(std::move(typed));
    multiple.push_back(makeGroup(G::extensions, {{"extensions.customActions"}}));
    configuration.setGroups(std::move(multiple), MenuScene::file(kind, SelectionMode::multiple));
  }
  return configuration;
}

}  // namespace palvex

// Covers both the action and its state, so switching an entry on or off normally changes the hash.
std::size_t std::hash<palvex::ActionPlacement>::operator()(const palvex::ActionPlacement& placement) const noexcept {
  std::size_t seed = std::hash<palvex::ActionID>{}(placement.actionID);
  palvex::hashCombine(seed, placement.isEnabled ? 1 : 0);
  return seed;
}

// Starts from the group and folds in the placements one after another, so reordering them normally
// changes the hash. The helper lives in an unnamed namespace inside palvex and can be named this
// way only within this file.
std::size_t std::hash<palvex::MenuGroupConfiguration>::operator()(
    const palvex::MenuGroupConfiguration& group) const noexcept {
  std::size_t seed = static_cast<std::size_t>(group.group);
  for (const auto& placement : group.placements)
    palvex::hashCombine(seed, std::hash<palvex::ActionPlacement>{}(placement));
  return seed;
}
