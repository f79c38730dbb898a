#pragma once

// What the user right-clicked (the invocation context), the menu scenes that
// key the configured menus, and the resolver that turns the file manager's
// selection into a context.

#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "palvex/core/catalogue/FileKind.hpp"
#include "palvex/support/FileURL.hpp"
#include "palvex/support/Json.hpp"

namespace palvex {

enum class SelectionMode { single, multiple };
inline constexpr std::array<SelectionMode, 2> allSelectionModes{SelectionMode::single, SelectionMode::multiple};
std::string_view rawValue(SelectionMode mode);
std::optional<SelectionMode> selectionModeFromRawValue(std::string_view text);
void to_json(Json& json, const SelectionMode& mode);
void from_json(const Json& json, SelectionMode& mode);

enum class ContextKind { finderBackground, folder, file };
inline constexpr std::array<ContextKind, 3> allContextKinds{ContextKind::finderBackground, ContextKind::folder,
                                                            ContextKind::file};
std::string_view rawValue(ContextKind kind);
std::optional<ContextKind> contextKindFromRawValue(std::string_view text);
void to_json(Json& json, const ContextKind& kind);
void from_json(const Json& json, ContextKind& kind);

// The kinds of menu the file manager asks for: the selected items' menu (0),
// a window background's menu (1), a sidebar item's (2), a toolbar item's (3).
enum class FinderMenuKind { items = 0, container = 1, sidebar = 2, toolbar = 3 };
std::optional<FinderMenuKind> finderMenuKindFromRawValue(int value);

// One configured menu: the window background, a folder, or files of one kind
// with a single or multiple selection.
class MenuScene {
 public:
  enum class Case { background, folder, file };

  MenuScene() = default;  // the background scene
  static MenuScene background() { return MenuScene(Case::background, FileKind::generic, SelectionMode::single); }
  static MenuScene folder() { return MenuScene(Case::folder, FileKind::generic, SelectionMode::single); }
  static MenuScene file(FileKind kind, SelectionMode selection) { return MenuScene(Case::file, kind, selection); }

  Case sceneCase() const { return case_; }
  bool isBackground() const { return case_ == Case::background; }
  bool isFolder() const { return case_ == Case::folder; }
  bool isFile() const { return case_ == Case::file; }
  // The associated values of a file scene; none for background and folder.
  std::optional<FileKind> fileKind() const;
  std::optional<SelectionMode> selection() const;

  // "background", "folder" or "file.<kind>.<selection>".
  std::string key() const;
  // The scene for a key, or none (case-sensitive; empty pieces between full
  // stops are dropped, so "file..image.single" is the image single scene).
  static std::optional<MenuScene> fromKey(std::string_view key);
  // The 18 scenes: background, folder, then per kind its single and multiple scene.
  static const std::vector<MenuScene>& allCases();

  bool operator==(const MenuScene& other) const;

 private:
  MenuScene(Case sceneCase, FileKind kind, SelectionMode selection)
      : case_(sceneCase), kind_(kind), selection_(selection) {}
  Case case_ = Case::background;
  FileKind kind_ = FileKind::generic;
  SelectionMode selection_ = SelectionMode::single;
};

// JSON: the keyed case form {"background":{}}, {"folder":{}},
// {"file":{"kind":"image","selection":"single"}}.
void to_json(Json& json, const MenuScene& scene);
void from_json(const Json& json, MenuScene& scene);

// What the user right-clicked: a window background (its folder), one plain
// folder, or one or more items with the kind they share (or generic) and the
// selection mode (single exactly when one URL is held).
class PalvexContext {
 public:
  struct FinderBackground {
    FileURL directory;
    bool operator==(const FinderBackground&) const = default;
  };
  struct Folder {
    FileURL url;
    bool operator==(const Folder&) const = default;
  };
  struct Files {
    std::vector<FileURL> urls;
    FileKind kind = FileKind::generic;
    SelectionMode selection = SelectionMode::single;
    bool operator==(const Files&) const = default;
  };
  using Value = std::variant<FinderBackground, Folder, Files>;

  static PalvexContext finderBackground(FileURL directory) { return PalvexContext(FinderBackground{std::move(directory)}); }
  static PalvexContext folder(FileURL url) { return PalvexContext(Folder{std::move(url)}); }
  static PalvexContext files(std::vector<FileURL> urls, FileKind kind, SelectionMode selection) {
    return PalvexContext(Files{std::move(urls), kind, selection});
  }

  const Value& value() const { return value_; }
  const FinderBackground* asFinderBackground() const { return std::get_if<FinderBackground>(&value_); }
  const Folder* asFolder() const { return std::get_if<Folder>(&value_); }
  const Files* asFiles() const { return std::get_if<Files>(&value_); }

  // [directory], [url], or the items' URLs.
  std::vector<FileURL> urls() const;
  ContextKind kind() const;
  MenuScene scene() const;

  bool operator==(const PalvexContext&) const = default;

 private:
  explicit PalvexContext(Value value) : value_(std::move(value)) {}
  Value value_;
};

struct ContextResolver {
  ContextResolver() = delete;

  // The largest number of items of one selection that kind resolution and the
  // folder test look at.
  static constexpr std::size_t sampleLimit = 50;

  // The context for a menu request of the file manager, or none (no menu of
  // ours): `selected` are the selected items (possibly none), `targeted` the
  // item the menu was opened on (for a window background, the window's folder).
  static std::optional<PalvexContext> resolve(FinderMenuKind menuKind, const std::vector<FileDescriptor>& selected,
                                              const std::optional<FileDescriptor>& targeted);
  static std::optional<PalvexContext> resolveItems(const std::vector<FileDescriptor>& items);
};

}  // namespace palvex

// JSON of a context, the "context" value of request files: the keyed case form
//   {"finderBackground":{"directory":"file:///…/"}}
//   {"folder":{"_0":"file:///…/"}}
//   {"files":{"_0":["file:///…"],"kind":"image","selection":"multiple"}}
// Reading accepts only absolute "file:" URLs; anything else fails with
// DecodingError, as do a missing nested key or a bad kind or selection text.
template <>
struct nlohmann::adl_serializer<palvex::PalvexContext> {
  static void to_json(json& j, const palvex::PalvexContext& context);
  static palvex::PalvexContext from_json(const json& j);
};

template <>
struct std::hash<palvex::MenuScene> {
  std::size_t operator()(const palvex::MenuScene& scene) const noexcept;
};
