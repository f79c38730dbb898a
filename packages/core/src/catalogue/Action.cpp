/*
 * Converts action identifiers, menu groups and window kinds to and from their JSON text, and
 * decides whether an action fits what the user has selected. The fit is judged in two stages: a
 * scene check that knows just the context, file kind and selection size, then a context check that
 * also looks at the actual URLs. An action can therefore pass the first and fail the second.
 */
#include "palvex/core/catalogue/Action.hpp"

namespace palvex {

namespace {
// Indexed by the enum's numeric value, so the order here must follow the order of the MenuGroup
// enumerators. The texts are also the stored JSON form; changing one makes older documents fail to
// decode.
constexpr std::array<std::string_view, 5> kMenuGroupNames{"operations", "common", "folder", "typed", "extensions"};
// Same rule as above, in both directions: the reverse lookup casts an index in this array straight
// back to a ComplexUIKind.
constexpr std::array<std::string_view, 7> kComplexUIKindNames{
    "renameWindow", "smartRenameWindow", "customActionSheet", "compressImageSheet",
    "extractToPanel", "mergeOrderWindow", "cropWindow"};
}  // namespace

void to_json(Json& json, const ActionID& id) { json = id.rawValue(); }

void from_json(const Json& json, ActionID& id) {
  if (!json.is_string()) throw DecodingError("Expected an action identifier string.");
  id = ActionID(json.get<std::string>());
}

bool supports(SelectionSupport support, SelectionMode mode) {
  switch (support) {
    case SelectionSupport::single: return mode == SelectionMode::single;
    case SelectionSupport::multiple: return mode == SelectionMode::multiple;
    case SelectionSupport::any: return true;
  }
  // Reached just for a value outside the enumerators.
  return false;
}

std::string_view rawValue(MenuGroup group) { return kMenuGroupNames[static_cast<size_t>(group)]; }

std::optional<MenuGroup> menuGroupFromRawValue(std::string_view text) {
  for (auto group : allMenuGroups) {
    if (rawValue(group) == text) return group;
  }
  return std::nullopt;
}

void to_json(Json& json, const MenuGroup& group) { json = std::string(rawValue(group)); }

void from_json(const Json& json, MenuGroup& group) {
  if (!json.is_string()) throw DecodingError("Expected a menu group string.");
  auto parsed = menuGroupFromRawValue(json.get_ref<const std::string&>());
  if (!parsed) throw DecodingError("Cannot initialize MenuGroup from invalid String value " + json.get<std::string>());
  group = *parsed;
}

std::string_view rawValue(ComplexUIKind kind) { return kComplexUIKindNames[static_cast<size_t>(kind)]; }

std::optional<ComplexUIKind> complexUIKindFromRawValue(std::string_view text) {
  for (size_t i = 0; i < kComplexUIKindNames.size(); ++i) {
    if (kComplexUIKindNames[i] == text) return static_cast<ComplexUIKind>(i);
  }
  return std::nullopt;
}

// One unsuitable file is enough to refuse the option; an empty list of files is accepted. With
// sources that lack docx, the pair a.md and b.docx gives false.
bool QuickOption::applies(const std::vector<FileURL>& urls) const {
  if (!sourceExtensions) return true;
  for (const auto& url : urls) {
    if (!sourceExtensions->count(lowercasedPathExtension(url))) return false;
  }
  return true;
}

const std::string& ActionDefinition::nameKeyFor(const MenuScene& scene) const {
  if (scene.isFile() && scene.selection() == SelectionMode::multiple && multipleNameKey) return *multipleNameKey;
  return nameKey;
}

bool ActionDefinition::supports(const MenuScene& scene) const {
  if (scene.isBackground()) return contexts.count(ContextKind::finderBackground) > 0;
  if (scene.isFolder()) return contexts.count(ContextKind::folder) > 0;
  // A scene that is neither background nor folder must carry a file kind and a selection mode,
  // since both are dereferenced unchecked. Selection size is not looked at for the two earlier
  // scenes.
  const FileKind kind = *scene.fileKind();
  const SelectionMode mode = *scene.selection();
  if (!contexts.count(ContextKind::file)) return false;
  // fileSelection, when set, overrides the general selection rule for files.
  if (!palvex::supports(fileSelection.value_or(selection), mode)) return false;
  if (fileTypes) {
    const auto sceneKinds = fileTypes->sceneKinds();
    // Several files reported as generic may be of mixed kinds, so the scene alone cannot rule them
    // out by type; the URL check in the other overload decides. The fileKinds test below still
    // applies.
    const bool mixedSelection = kind == FileKind::generic && mode == SelectionMode::multiple;
    if (!sceneKinds.empty() && !sceneKinds.count(kind) && !mixedSelection) return false;
  }
  if (!fileKinds.empty() && !fileKinds.count(kind)) return false;
  return true;
}

bool ActionDefinition::supports(const PalvexContext& context) const {
  if (!supports(context.scene())) return false;
  const auto* files = context.asFiles();
  // Without files there are no URLs to test, so the scene's answer stands.
  if (!files) return true;
  if (fileTypes) {
    for (const auto& url : files->urls) {
      if (!fileTypes->matches(url, files->kind)) return false;
    }
  }
  // An empty set means no limit. Entries must be lower case, because they are compared with
  // lowercased extensions.
  if (!fileExtensions.empty()) {
    for (const auto& url : files->urls) {
      if (!fileExtensions.count(lowercasedPathExtension(url))) return false;
    }
  }
  return true;
}

}  // namespace palvex
