/*
 * Turns a file-manager menu request into a typed context and converts the menu enums, scenes and
 * contexts to and from JSON. ContextResolver picks a context from the menu kind and the selected
 * or targeted items, and PalvexContext::scene() then reduces that context to the MenuScene that
 * identifies a menu. A scene can also be named by a dotted text key or used in a hash container,
 * so its key, equality and hash have to agree on what tells two scenes apart. Decoding rejects
 * unknown names with a DecodingError.
 */
#include "palvex/core/catalogue/Context.hpp"

#include <algorithm>

namespace palvex {

std::string_view rawValue(SelectionMode mode) { return mode == SelectionMode::single ? "single" : "multiple"; }

std::optional<SelectionMode> selectionModeFromRawValue(std::string_view text) {
  if (text == "single") return SelectionMode::single;
  if (text == "multiple") return SelectionMode::multiple;
  return std::nullopt;
}

void to_json(Json& json, const SelectionMode& mode) { json = std::string(rawValue(mode)); }

// Assigns only after the text has parsed, so a failed decode leaves the caller's value unchanged.
void from_json(const Json& json, SelectionMode& mode) {
  if (!json.is_string()) throw DecodingError("Expected a selection mode string.");
  auto parsed = selectionModeFromRawValue(json.get_ref<const std::string&>());
  if (!parsed) throw DecodingError("Cannot initialize SelectionMode from invalid String value " + json.get<std::string>());
  mode = *parsed;
}

std::string_view rawValue(ContextKind kind) {
  switch (kind) {
    case ContextKind::finderBackground: return "finderBackground";
    case ContextKind::folder: return "folder";
    case ContextKind::file: return "file";
  }
  return "file";
}

// Searches by way of rawValue, so the names exist in one place. A new kind needs both a case there
// and an entry in allContextKinds, or its text will not parse.
std::optional<ContextKind> contextKindFromRawValue(std::string_view text) {
  for (auto kind : allContextKinds) {
    if (rawValue(kind) == text) return kind;
  }
  return std::nullopt;
}

void to_json(Json& json, const ContextKind& kind) { json = std::string(rawValue(kind)); }

void from_json(const Json& json, ContextKind& kind) {
  if (!json.is_string()) throw DecodingError("Expected a context kind string.");
  auto parsed = contextKindFromRawValue(json.get_ref<const std::string&>());
  if (!parsed) throw DecodingError("Cannot initialize ContextKind from invalid String value " + json.get<std::string>());
  kind = *parsed;
}

// The range check must come before the cast, which would accept any integer. 0 to 3 pass; -1 and 4
// give nullopt.
std::optional<FinderMenuKind> finderMenuKindFromRawValue(int value) {
  if (value < 0 || value > 3) return std::nullopt;
  return static_cast<FinderMenuKind>(value);
}

// MARK: MenuScene

std::optional<FileKind> MenuScene::fileKind() const {
  if (case_ != Case::file) return std::nullopt;
  return kind_;
}

std::optional<SelectionMode> MenuScene::selection() const {
  if (case_ != Case::file) return std::nullopt;
  return selection_;
}

// Background and folder scenes have fixed words. A file scene joins three parts with dots, ending
// for example in ".single", and fromKey splits on those dots again, so no raw value may contain
// one.
std::string MenuScene::key() const {
  switch (case_) {
    case Case::background: return "background";
    case Case::folder: return "folder";
    case Case::file: break;
  }
  return "file." + std::string(rawValue(kind_)) + "." + std::string(rawValue(selection_));
}

// Inverse of key(). Any text that is not one of the two fixed words or exactly three known parts
// gives nullopt, including the empty key.
std::optional<MenuScene> MenuScene::fromKey(std::string_view key) {
  if (key == "background") return background();
  if (key == "folder") return folder();
  std::vector<std::string_view> pieces;
  size_t start = 0;
  // The bound is inclusive and the last piece sets end to key.size(), so start becomes size + 1
  // and the loop ends. Empty pieces are dropped: "file..single" yields two pieces and is rejected
  // by the count below.
  while (start <= key.size()) {
    size_t end = key.find('.', start);
    if (end == std::string_view::npos) end = key.size();
    if (end > start) pieces.push_back(key.substr(start, end - start));
    start = end + 1;
  }
  if (pieces.size() != 3 || pieces[0] != "file") return std::nullopt;
  auto kind = fileKindFromRawValue(pieces[1]);
  auto selection = selectionModeFromRawValue(pieces[2]);
  if (!kind || !selection) return std::nullopt;
  return file(*kind, *selection);
}

// Built once on first use, then shared by reference. The order is fixed: background, folder, then
// a single and a multiple scene for each file kind, which makes 2 + 2 × the number of kinds.
const std::vector<MenuScene>& MenuScene::allCases() {
  static const std::vector<MenuScene> scenes = [] {
    std::vector<MenuScene> made{background(), folder()};
    for (auto kind : allFileKinds) {
      made.push_back(file(kind, SelectionMode::single));
      made.push_back(file(kind, SelectionMode::multiple));
    }
    return made;
  }();
  return scenes;
}

// Kind and selection count only for file scenes; in the other cases those fields carry no meaning
// and must not make equal scenes differ.
bool MenuScene::operator==(const MenuScene& other) const {
  if (case_ != other.case_) return false;
  return case_ != Case::file || (kind_ == other.kind_ && selection_ == other.selection_);
}

void to_json(Json& json, const MenuScene& scene) {
  switch (scene.sceneCase()) {
    case MenuScene::Case::background: json = encodeKeyedCase("background"); return;
    case MenuScene::Case::folder: json = encodeKeyedCase("folder"); return;
    case MenuScene::Case::file:
      json = encodeKeyedCase("file", Json{{"kind", *scene.fileKind()}, {"selection", *scene.selection()}});
      return;
  }
}

// The last branch relies on decodeKeyedCase limiting the name to the three listed here. A new case
// must be added to that list and to the branches.
void from_json(const Json& json, MenuScene& scene) {
  auto [name, payload] = decodeKeyedCase(json, {"background", "folder", "file"});
  if (!payload.is_object()) throw DecodingError("Expected to decode a dictionary for the case \"" + name + "\".");
  if (name == "background") {
    scene = MenuScene::background();
  } else if (name == "folder") {
    scene = MenuScene::folder();
  } else {
    scene = MenuScene::file(requireValue<FileKind>(payload, "kind"), requireValue<SelectionMode>(payload, "selection"));
  }
}

// MARK: PalvexContext

std::vector<FileURL> PalvexContext::urls() const {
  if (auto background = asFinderBackground()) return {background->directory};
  if (auto folder = asFolder()) return {folder->url};
  return asFiles()->urls;
}

ContextKind PalvexContext::kind() const {
  if (asFinderBackground()) return ContextKind::finderBackground;
  if (asFolder()) return ContextKind::folder;
  return ContextKind::file;
}

MenuScene PalvexContext::scene() const {
  if (asFinderBackground()) return MenuScene::background();
  if (asFolder()) return MenuScene::folder();
  const auto* files = asFiles();
  return MenuScene::file(files->kind, files->selection);
}

// MARK: ContextResolver

std::optional<PalvexContext> ContextResolver::resolve(FinderMenuKind menuKind,
                                                      const std::vector<FileDescriptor>& selected,
                                                      const std::optional<FileDescriptor>& targeted) {
  switch (menuKind) {
    case FinderMenuKind::sidebar:
    case FinderMenuKind::toolbar:
      return std::nullopt;
    case FinderMenuKind::container:
      if (targeted && targeted->isDirectory) return PalvexContext::finderBackground(targeted->url);
      return std::nullopt;
    case FinderMenuKind::items:
      if (!selected.empty()) return resolveItems(selected);
      if (targeted) return resolveItems({*targeted});
      return std::nullopt;
  }
  return std::nullopt;
}

// A lone plain folder is the only input that becomes a folder context. Several folders become a
// files context of generic kind with multiple selection, which CustomAction::definition() has to
// allow for.
std::optional<PalvexContext> ContextResolver::resolveItems(const std::vector<FileDescriptor>& items) {
  if (items.empty()) return std::nullopt;
  if (items.size() == 1) {
    const auto& item = items.front();
    if (item.isPlainFolder()) return PalvexContext::folder(item.url);
    return PalvexContext::files({item.url}, FileKindResolver::kind(item), SelectionMode::single);
  }
  // Every URL is kept, whatever the sampling below decides; the sample affects the kind alone.
  std::vector<FileURL> urls;
  urls.reserve(items.size());
  for (const auto& item : items) urls.push_back(item.url);

  // Bounds how many items are classified, so a huge selection costs no more than sampleLimit
  // checks. The limit must be at least 1, because the loop below starts at the second item and
  // runs to sampleEnd.
  const size_t sampleCount = std::min(items.size(), sampleLimit);
  const auto sampleEnd = items.begin() + static_cast<std::ptrdiff_t>(sampleCount);
  if (std::any_of(items.begin(), sampleEnd, [](const FileDescriptor& item) { return item.isPlainFolder(); })) {
    return PalvexContext::files(std::move(urls), FileKind::generic, SelectionMode::multiple);
  }
  // The first item sets the kind and the first disagreement ends the search, since a mixed
  // selection is generic whatever follows.
  FileKind kind = FileKindResolver::kind(items.front());
  for (auto it = items.begin() + 1; it != sampleEnd; ++it) {
    if (FileKindResolver::kind(*it) != kind) {
      kind = FileKind::generic;
      break;
    }
  }
  // Items past the sample were never looked at, so agreement within it proves nothing about them.
  // With sampleLimit + 1 items of one kind the result is still generic.
  if (items.size() > sampleLimit) kind = FileKind::generic;
  return PalvexContext::files(std::move(urls), kind, SelectionMode::multiple);
}

}  // namespace palvex

// The member names, "_0" included, are the stored format and have to match those read in from_json
// below.
void nlohmann::adl_serializer<palvex::PalvexContext>::to_json(json& j, const palvex::PalvexContext& context) {
  using palvex::encodeKeyedCase;
  if (auto background = context.asFinderBackground()) {
    j = encodeKeyedCase("finderBackground", json{{"directory", background->directory}});
  } else if (auto folder = context.asFolder()) {
    j = encodeKeyedCase("folder", json{{"_0", folder->url}});
  } else {
    const auto* files = context.asFiles();
    j = encodeKeyedCase("files", json{{"_0", files->urls}, {"kind", files->kind}, {"selection", files->selection}});
  }
}

// Returns the context by value, so the library can decode one without first default-constructing
// it.
palvex::PalvexContext nlohmann::adl_serializer<palvex::PalvexContext>::from_json(const json& j) {
  using namespace palvex;
  auto [name, payload] = decodeKeyedCase(j, {"finderBackground", "folder", "files"});
  if (!payload.is_object()) throw DecodingError("Expected to decode a dictionary for the case \"" + name + "\".");
  if (name == "finderBackground") return PalvexContext::finderBackground(requireValue<FileURL>(payload, "directory"));
  if (name == "folder") return PalvexContext::folder(requireValue<FileURL>(payload, "_0"));
  return PalvexContext::files(requireValue<std::vector<FileURL>>(payload, "_0"), requireValue<FileKind>(payload, "kind"),
                              requireValue<SelectionMode>(payload, "selection"));
}

// Mixes in kind and selection for file scenes alone, in step with operator==, so equal scenes hash
// equally. Case c, kind k and selection s give (c × 31 + k) × 31 + s; other scenes hash to their
// case number.
std::size_t std::hash<palvex::MenuScene>::operator()(const palvex::MenuScene& scene) const noexcept {
  std::size_t value = static_cast<std::size_t>(scene.sceneCase());
  if (scene.isFile()) {
    value = value * 31 + static_cast<std::size_t>(*scene.fileKind());
    value = value * 31 + static_cast<std::size_t>(*scene.selection());
  }
  return value;
}
