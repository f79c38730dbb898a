#pragma once

// The vocabulary in which both programs talk about actions: identifiers,
// catalogue entries, menu groups, quick options, parameter kinds, and the
// rules that match an action against a menu scene and a concrete selection.

#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "palvex/core/catalogue/Context.hpp"
#include "palvex/core/catalogue/FileKind.hpp"
#include "palvex/support/FileURL.hpp"
#include "palvex/support/Json.hpp"
#include "palvex/support/UUID.hpp"

namespace palvex {

// The outside command-line tools; the cases, their order and their texts are
// defined with the tool records in palvex/core/ExternalTool.hpp.
enum class ExternalToolID;

// Which of the user's open-with applications an open-with entry lists:
// terminals, or every other role (editors and applications).
enum class OpenAppQuery { terminals, launchers };

// The identifier of an action: any text, unchecked. Built-in identifiers are
// "<area>.<name>"; script actions are "custom." followed by a UUID.
class ActionID {
 public:
  ActionID() = default;
  explicit ActionID(std::string rawValue) : rawValue_(std::move(rawValue)) {}
  ActionID(const char* rawValue) : rawValue_(rawValue) {}  // NOLINT: identifiers from text literals

  static ActionID custom(const UUID& id) { return ActionID("custom." + id.string()); }

  const std::string& rawValue() const { return rawValue_; }
  const std::string& description() const { return rawValue_; }
  // The raw value begins with "custom." (case-sensitive, dot included).
  bool isCustom() const { return rawValue_.starts_with("custom."); }

  auto operator<=>(const ActionID&) const = default;

 private:
  std::string rawValue_;
};

// JSON: one string holding the raw value.
void to_json(Json& json, const ActionID& id);
void from_json(const Json& json, ActionID& id);

// The selections an action accepts.
enum class SelectionSupport { single, multiple, any };
bool supports(SelectionSupport support, SelectionMode mode);

// How far an action changes the user's files. Carried and compared, never branched on.
enum class RiskLevel { safe, modifiesFiles, destructive };

// The sections of a menu, in their fixed order.
enum class MenuGroup { operations, common, folder, typed, extensions };
inline constexpr std::array<MenuGroup, 5> allMenuGroups{MenuGroup::operations, MenuGroup::common, MenuGroup::folder,
                                                        MenuGroup::typed, MenuGroup::extensions};
std::string_view rawValue(MenuGroup group);
std::optional<MenuGroup> menuGroupFromRawValue(std::string_view text);
// JSON: the raw value; any other text fails with DecodingError.
void to_json(Json& json, const MenuGroup& group);
void from_json(const Json& json, MenuGroup& group);

// One choice a menu offers beneath an action.
struct QuickOption {
  std::string id;        // the option word passed to the action; unique within one list
  std::string titleKey;  // localisation key of the entry's title
  std::optional<std::string> symbol;
  bool isDefaultEnabled = true;
  std::optional<ExternalToolID> requiredTool;
  // Lower-case extensions without dot that the option accepts; none accepts every file.
  std::optional<std::set<std::string>> sourceExtensions;

  // True when every URL's lower-cased extension is in `sourceExtensions`
  // (always true without a set or for an empty list).
  bool applies(const std::vector<FileURL>& urls) const;

  bool operator==(const QuickOption&) const = default;
};

// The applications the platform recommends for the selected items.
enum class ApplicationSource { recommended };

// What a menu offers beneath an action of the quick kind.
struct QuickMultiChoice {
  std::vector<QuickOption> options;  // the options the user enables or disables
  std::vector<QuickOption> tail;     // always listed after the enabled options
  bool rememberable = false;         // may be bound to the last-used or a fixed option
  bool operator==(const QuickMultiChoice&) const = default;
};
struct QuickLocations {
  std::vector<QuickOption> leading;  // listed before the favourite locations
  bool operator==(const QuickLocations&) const = default;
};
struct QuickOpenApps {
  OpenAppQuery query = OpenAppQuery::launchers;
  bool operator==(const QuickOpenApps&) const = default;
};
struct QuickApplications {
  ApplicationSource source = ApplicationSource::recommended;
  bool operator==(const QuickApplications&) const = default;
};
struct QuickNewFileTemplates {
  bool operator==(const QuickNewFileTemplates&) const = default;
};
struct QuickFavoriteLocationsOnly {
  bool operator==(const QuickFavoriteLocationsOnly&) const = default;
};
struct QuickCustomActions {
  bool operator==(const QuickCustomActions&) const = default;
};
using QuickParameterSpec = std::variant<QuickMultiChoice, QuickLocations, QuickOpenApps, QuickApplications,
                                        QuickNewFileTemplates, QuickFavoriteLocationsOnly, QuickCustomActions>;

// The window in which an action of the complex kind asks for its choices.
enum class ComplexUIKind {
  renameWindow,
  smartRenameWindow,
  customActionSheet,
  compressImageSheet,
  extractToPanel,
  mergeOrderWindow,
  cropWindow
};
std::string_view rawValue(ComplexUIKind kind);
std::optional<ComplexUIKind> complexUIKindFromRawValue(std::string_view text);

// What the menu offers for an action: quick choices, one entry that opens a
// window when the action runs, or one plain entry.
class ParameterKind {
 public:
  ParameterKind() = default;  // none
  static ParameterKind quick(QuickParameterSpec spec) { return ParameterKind(Value(std::move(spec))); }
  static ParameterKind complex(ComplexUIKind kind) { return ParameterKind(Value(kind)); }
  static ParameterKind none() { return ParameterKind(); }

  bool isNone() const { return std::holds_alternative<std::monostate>(value_); }
  const QuickParameterSpec* quickSpec() const { return std::get_if<QuickParameterSpec>(&value_); }
  std::optional<ComplexUIKind> complexKind() const {
    if (auto kind = std::get_if<ComplexUIKind>(&value_)) return *kind;
    return std::nullopt;
  }

  bool operator==(const ParameterKind&) const = default;

 private:
  using Value = std::variant<std::monostate, QuickParameterSpec, ComplexUIKind>;
  explicit ParameterKind(Value value) : value_(std::move(value)) {}
  Value value_;
};

// One catalogue entry.
struct ActionDefinition {
  ActionID id;
  std::string nameKey;
  std::optional<std::string> multipleNameKey;  // title key in file scenes with a multiple selection
  std::string symbol;
  std::set<ContextKind> contexts;
  std::set<FileKind> fileKinds;             // file scenes: accepted kinds; empty accepts every kind
  std::set<std::string> fileExtensions;     // when not empty, every item's lower-cased extension must be here
  std::optional<FileTypeScope> fileTypes;   // a script action's type scope
  SelectionSupport selection = SelectionSupport::any;
  std::optional<SelectionSupport> fileSelection;  // replaces `selection` in file scenes when set
  ParameterKind parameterKind;
  RiskLevel riskLevel = RiskLevel::safe;
  bool requiresPreview = false;
  bool requiresConfirmation = false;
  std::optional<std::string> companion;       // the maker's companion application that runs it
  std::vector<std::string> requiredApplications;  // application identifiers it needs
  std::optional<ExternalToolID> requiredTool;
  MenuGroup group = MenuGroup::common;

  // `multipleNameKey` for a file scene with a multiple selection when set, else `nameKey`.
  const std::string& nameKeyFor(const MenuScene& scene) const;
  // Whether the action belongs to a scene's menu (no selection at hand).
  bool supports(const MenuScene& scene) const;
  // Whether the action applies to a concrete selection.
  bool supports(const PalvexContext& context) const;

  bool operator==(const ActionDefinition&) const = default;
};

}  // namespace palvex

template <>
struct std::hash<palvex::ActionID> {
  std::size_t operator()(const palvex::ActionID& id) const noexcept { return std::hash<std::string>{}(id.rawValue()); }
};
