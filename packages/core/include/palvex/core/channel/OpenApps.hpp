#pragma once

// The applications the menu can open the selection in: terminals, code
// editors and applications the user added; for which selections each is
// offered; the nine known terminals; and the document "open-apps.json" of the
// container's "config" folder. Applications are named by their bundle
// identifiers, kept as stored data; desktopFileIDs() (KnownApplication.hpp)
// gives the Linux desktop files for the known ones.

#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "palvex/core/catalogue/Action.hpp"
#include "palvex/core/catalogue/Context.hpp"
#include "palvex/core/catalogue/FileKind.hpp"
#include "palvex/core/channel/DocumentNames.hpp"
#include "palvex/support/FileURL.hpp"
#include "palvex/support/Json.hpp"

namespace palvex {

enum class OpenAppRole { terminal, editor, app };
inline constexpr std::array<OpenAppRole, 3> allOpenAppRoles{OpenAppRole::terminal, OpenAppRole::editor,
                                                            OpenAppRole::app};
std::string_view rawValue(OpenAppRole role);
std::optional<OpenAppRole> openAppRoleFromRawValue(std::string_view text);
void to_json(Json& json, const OpenAppRole& role);
void from_json(const Json& json, OpenAppRole& role);

// Whether `role` is listed by `query` (terminals: terminal; launchers: editor and app).
bool roleFits(OpenAppRole role, OpenAppQuery query);

// For which selections an application is offered.
struct OpenAppScope {
  bool folders = false;   // a folder, or a window background
  bool allFiles = false;  // any single file
  std::set<FileKind> kinds;             // a single file of one of these kinds
  std::set<std::string> extensions;     // a single file with one of these (lower-case, no dot)

  // Terminals: folders only. Applications the user adds: anything. Editors:
  // folders, developer files and the text extensions.
  static const OpenAppScope& foldersOnly();
  static const OpenAppScope& anything();
  static const OpenAppScope& editor();
  // "txt", "md", "markdown", "csv", "tsv", "log", "ini", "cfg", "conf", "env",
  // "toml", "rst", "tex".
  static const std::set<std::string>& textExtensions();

  // Backgrounds and folders match by `folders`; a multiple selection never
  // matches; a single file by `allFiles`, then its kind, then its lower-cased
  // extension (exact: stored extensions must be lower case).
  bool matches(const PalvexContext& context) const;

  // What the user typed into an extensions field: split at ",", ";" and
  // white space, leading and trailing dots and spaces removed, lower-cased,
  // empty pieces dropped.
  static std::set<std::string> normalizedExtensions(std::string_view text);

  bool operator==(const OpenAppScope&) const = default;
};

// JSON: "folders", "allFiles" (missing: false), "kinds", "extensions"
// (arrays; missing: empty). A kind text that names no kind, or any value of
// the wrong type, fails.
void to_json(Json& json, const OpenAppScope& scope);
void from_json(const Json& json, OpenAppScope& scope);

struct OpenApp {
  std::string bundleIdentifier;  // also the entry's identity
  std::string displayName;
  OpenAppRole role = OpenAppRole::app;
  OpenAppScope scope = OpenAppScope::anything();
  bool isEnabled = true;
  bool isBuiltIn = false;
  bool isInstalled = false;
  // Argument templates for starting a terminal in a folder; "{dir}" stands
  // for the folder's path. Absent for applications simply opened with the
  // selection (which differs from an empty list).
  std::optional<std::vector<std::string>> launchArguments;

  const std::string& id() const { return bundleIdentifier; }
  // The launch arguments with every "{dir}" replaced by the folder's path
  // (unescaped: each argument is passed as it stands), or none.
  std::optional<std::vector<std::string>> arguments(const FileURL& folder) const;

  bool operator==(const OpenApp&) const = default;
};

// JSON: keys are the field names; read leniently: only "bundleIdentifier" is
// required; "displayName" defaults to the identifier, "role" to app,
// "scope" to anything, "isEnabled" to true, "isBuiltIn" and "isInstalled" to
// false, "launchArguments" to absent. A value of the wrong type or an
// unknown role fails.
void to_json(Json& json, const OpenApp& app);
void from_json(const Json& json, OpenApp& app);

struct OpenApps {
  static constexpr std::string_view fileName = DocumentNames::openApps;
  static constexpr int currentSchemaVersion = 1;
  // The most candidates a menu shows as separate top-level entries.
  static constexpr std::size_t flatLimit = 2;

  int schemaVersion = currentSchemaVersion;
  std::vector<OpenApp> apps;  // menu order

  // The first entry with exactly this application identifier, or null.
  const OpenApp* find(std::string_view bundleIdentifier) const;
  const OpenApp* operator[](std::string_view bundleIdentifier) const { return find(bundleIdentifier); }
  // The entries of the query's roles, in order, whatever their flags.
  std::vector<OpenApp> appsFor(OpenAppQuery query) const;
  // The entries a menu offers: enabled, installed, in scope and of the
  // query's roles, in order.
  std::vector<OpenApp> candidates(OpenAppQuery query, const PalvexContext& context) const;
  // The freshly detected built-in entries in their order, each keeping the
  // scope and on/off switch of the stored built-in entry with its bundle
  // identifier (the first such), then the stored user entries with their
  // installed flag from `installedCustom`. Stored built-in entries no longer
  // detected are dropped. The schema version is kept.
  OpenApps merged(const std::vector<OpenApp>& detected,
                  const std::function<bool(const OpenApp&)>& installedCustom) const;

  bool operator==(const OpenApps&) const = default;
};

// JSON: "schemaVersion" (missing: 1) and "apps" (missing: empty); one bad
// entry makes the whole document unreadable.
void to_json(Json& json, const OpenApps& document);
void from_json(const Json& json, OpenApps& document);

// The nine known terminals.
enum class KnownTerminal { terminal, iterm2, warp, ghostty, kitty, alacritty, wezterm, hyper, tabby };
inline constexpr std::array<KnownTerminal, 9> knownTerminals{
    KnownTerminal::terminal, KnownTerminal::iterm2,    KnownTerminal::warp,
    KnownTerminal::ghostty,  KnownTerminal::kitty,     KnownTerminal::alacritty,
    KnownTerminal::wezterm,  KnownTerminal::hyper,     KnownTerminal::tabby};
std::string_view rawValue(KnownTerminal terminal);
std::optional<KnownTerminal> knownTerminalFromRawValue(std::string_view text);
std::string_view displayName(KnownTerminal terminal);
// Never empty; in lookup order.
const std::vector<std::string>& bundleIdentifiers(KnownTerminal terminal);
// The argument templates that start it in a folder, or none.
const std::optional<std::vector<std::string>>& launchArguments(KnownTerminal terminal);

}  // namespace palvex

template <>
struct std::hash<palvex::OpenAppScope> {
  std::size_t operator()(const palvex::OpenAppScope& scope) const noexcept;
};
template <>
struct std::hash<palvex::OpenApp> {
  std::size_t operator()(const palvex::OpenApp& app) const noexcept;
};
