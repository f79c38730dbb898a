/*
 * Decides which apps can open a folder or a file, keeps that list as JSON, and holds a fixed table
 * of known terminals. OpenApps::merged() joins the stored list with freshly detected apps,
 * candidates() then filters it by state, role and scope, and OpenApp::arguments() puts the folder
 * into the launch arguments. The order of apps matters throughout, because lookups take the first
 * match and results keep list order. The hash functions at the end cover the scope and app fields
 * that are also written to JSON.
 */
#include "palvex/core/channel/OpenApps.hpp"

#include <unordered_map>

#include "palvex/support/Text.hpp"

namespace palvex {

std::string_view rawValue(OpenAppRole role) {
  switch (role) {
    case OpenAppRole::terminal: return "terminal";
    case OpenAppRole::editor: return "editor";
    case OpenAppRole::app: return "app";
  }
  // Reached only for a value outside the enumerators. Having no default case lets a compiler warn
  // when a new role lacks its text.
  return "app";
}

std::optional<OpenAppRole> openAppRoleFromRawValue(std::string_view text) {
  // Searching through rawValue() keeps reading and writing in step. The match is exact, so
  // "Editor" is not accepted.
  for (OpenAppRole role : allOpenAppRoles)
    if (rawValue(role) == text) return role;
  return std::nullopt;
}

void to_json(Json& json, const OpenAppRole& role) { json = std::string(rawValue(role)); }

void from_json(const Json& json, OpenAppRole& role) {
  if (!json.is_string()) throw DecodingError("Expected a role text.");
  auto parsed = openAppRoleFromRawValue(json.get_ref<const std::string&>());
  if (!parsed) throw DecodingError("Cannot initialize OpenAppRole from invalid String value " + json.get<std::string>());
  role = *parsed;
}

bool roleFits(OpenAppRole role, OpenAppQuery query) {
  // Each role fits one side only: terminals answer the terminals query, while editors and plain
  // apps answer the other.
  return query == OpenAppQuery::terminals ? role == OpenAppRole::terminal : role != OpenAppRole::terminal;
}

// ---- Scope

const std::set<std::string>& OpenAppScope::textExtensions() {
  static const std::set<std::string> extensions{"txt", "md",  "markdown", "csv",  "tsv", "log", "ini",
                                                "cfg", "conf", "env",     "toml", "rst", "tex"};
  return extensions;
}

const OpenAppScope& OpenAppScope::foldersOnly() {
  static const OpenAppScope scope{true, false, {}, {}};
  return scope;
}

const OpenAppScope& OpenAppScope::anything() {
  static const OpenAppScope scope{true, true, {}, {}};
  return scope;
}

const OpenAppScope& OpenAppScope::editor() {
  // Local statics are built on first use, so calling textExtensions() here does not depend on the
  // order in which globals are set up.
  static const OpenAppScope scope{true, false, {FileKind::developer}, textExtensions()};
  return scope;
}

bool OpenAppScope::matches(const PalvexContext& context) const {
  const auto* files = context.asFiles();
  // A context without files is judged by the folders flag alone; kinds and extensions do not
  // matter there.
  if (!files) return folders;
  // This comes before allFiles, so even an app that takes everything is not matched for a multiple
  // selection.
  if (files->selection == SelectionMode::multiple) return false;
  if (allFiles) return true;
  if (kinds.contains(files->kind)) return true;
  // One listed extension is enough. The path's extension is lowercased but the stored ones are
  // not, so they must already be lower case and without a dot, as normalizedExtensions() leaves
  // them.
  for (const auto& url : files->urls)
    if (extensions.contains(lowercasedPathExtension(url))) return true;
  return false;
}

namespace {

std::string_view trimmedDotsAndSpaces(std::string_view piece) {
  while (!piece.empty() && (piece.front() == '.' || piece.front() == ' ')) piece.remove_prefix(1);
  while (!piece.empty() && (piece.back() == '.' || piece.back() == ' ')) piece.remove_suffix(1);
  return piece;
}

}  // namespace

// Turns typed text into clean extensions: ".TXT; md,,md." gives "md" and "txt". Empty pieces
// vanish, the set removes duplicates, and dots inside a piece stay, so "tar.gz" remains whole.
std::set<std::string> OpenAppScope::normalizedExtensions(std::string_view text) {
  std::set<std::string> out;
  auto take = [&](std::string_view piece) {
    piece = trimmedDotsAndSpaces(piece);
    if (piece.empty()) return;
    std::string lower = lowercased(piece);
    if (!lower.empty()) out.insert(std::move(lower));
  };
  const auto isSeparator = [](char32_t c) { return c == U',' || c == U';' || isWhiteSpace(c); };
  for (const std::string_view piece : split(text, isSeparator)) take(piece);
  return out;
}

void to_json(Json& json, const OpenAppScope& scope) {
  json = Json::object();
  json["folders"] = scope.folders;
  json["allFiles"] = scope.allFiles;
  json["kinds"] = scope.kinds;
  json["extensions"] = scope.extensions;
}

void from_json(const Json& json, OpenAppScope& scope) {
  requireObject(json);
  OpenAppScope decoded;
  // Missing keys default to the narrowest choice, so an empty object matches nothing. An app with
  // no scope key at all gets the opposite, OpenAppScope::anything().
  decoded.folders = valueOr<bool>(json, "folders", false);
  decoded.allFiles = valueOr<bool>(json, "allFiles", false);
  decoded.kinds = valueOr<std::set<FileKind>>(json, "kinds", {});
  decoded.extensions = valueOr<std::set<std::string>>(json, "extensions", {});
  scope = std::move(decoded);
}

// ---- Entries

std::optional<std::vector<std::string>> OpenApp::arguments(const FileURL& folder) const {
  // An app without launch arguments gives no value, which callers can tell from an app whose list
  // is empty.
  if (!launchArguments) return std::nullopt;
  static constexpr std::string_view placeholder = "{dir}";
  const std::string& path = folder.path();
  std::vector<std::string> out;
  out.reserve(launchArguments->size());
  for (const auto& argument : *launchArguments) {
    std::string filled;
    std::size_t start = 0;
    for (auto found = argument.find(placeholder); found != std::string::npos;
         found = argument.find(placeholder, start)) {
      // The search goes on in the template after the placeholder, never in the filled text, so a
      // folder whose own name contains "{dir}" is not expanded again. For /tmp/a b, "--cwd={dir}"
      // becomes "--cwd=/tmp/a b" and stays one argument, spaces included.
      filled.append(argument, start, found - start);
      filled.append(path);
      start = found + placeholder.size();
    }
    // Copies what follows the last placeholder, or the whole argument when it has none.
    filled.append(argument, start, std::string::npos);
    out.push_back(std::move(filled));
  }
  return out;
}

void to_json(Json& json, const OpenApp& app) {
  json = Json::object();
  json["bundleIdentifier"] = app.bundleIdentifier;
  json["displayName"] = app.displayName;
  json["role"] = app.role;
  json["scope"] = app.scope;
  json["isEnabled"] = app.isEnabled;
  json["isBuiltIn"] = app.isBuiltIn;
  json["isInstalled"] = app.isInstalled;
  if (app.launchArguments) json["launchArguments"] = *app.launchArguments;
}

void from_json(const Json& json, OpenApp& app) {
  requireObject(json);
  OpenApp decoded;
  decoded.bundleIdentifier = requireValue<std::string>(json, "bundleIdentifier");
  // The identifier was read first because it stands in for a missing name.
  decoded.displayName = valueOr<std::string>(json, "displayName", decoded.bundleIdentifier);
  decoded.role = valueOr<OpenAppRole>(json, "role", OpenAppRole::app);
  decoded.scope = valueOr<OpenAppScope>(json, "scope", OpenAppScope::anything());
  decoded.isEnabled = valueOr<bool>(json, "isEnabled", true);
  decoded.isBuiltIn = valueOr<bool>(json, "isBuiltIn", false);
  // An entry that does not say it is installed is not offered by candidates() until merged() has
  // set the flag.
  decoded.isInstalled = valueOr<bool>(json, "isInstalled", false);
  decoded.launchArguments = optionalValue<std::vector<std::string>>(json, "launchArguments");
  app = std::move(decoded);
}

// ---- The list

const OpenApp* OpenApps::find(std::string_view bundleIdentifier) const {
  // The pointer leads into apps, so it must not be used after that list changes.
  for (const auto& app : apps)
    if (app.bundleIdentifier == bundleIdentifier) return &app;
  return nullptr;
}

// Disabled and uninstalled apps are included here, unlike in candidates().
std::vector<OpenApp> OpenApps::appsFor(OpenAppQuery query) const {
  std::vector<OpenApp> out;
  for (const auto& app : apps)
    if (roleFits(app.role, query)) out.push_back(app);
  return out;
}

std::vector<OpenApp> OpenApps::candidates(OpenAppQuery query, const PalvexContext& context) const {
  std::vector<OpenApp> out;
  for (const auto& app : apps)
    if (app.isEnabled && app.isInstalled && roleFits(app.role, query) && app.scope.matches(context))
      out.push_back(app);
  return out;
}

// Detection decides which built-in apps exist, and the stored list supplies the user's settings
// for them. Stored built-ins that were not detected disappear, along with their settings. Custom
// apps follow after the detected ones in their stored order.
OpenApps OpenApps::merged(const std::vector<OpenApp>& detected,
                          const std::function<bool(const OpenApp&)>& installedCustom) const {
  // The pointers into apps stay valid because this const method leaves that list unchanged.
  std::unordered_map<std::string, const OpenApp*> storedBuiltIns;
  for (const auto& app : apps)
    if (app.isBuiltIn) storedBuiltIns.emplace(app.bundleIdentifier, &app);  // the first one wins

  OpenApps result;
  result.schemaVersion = schemaVersion;
  for (auto app : detected) {
    if (auto it = storedBuiltIns.find(app.bundleIdentifier); it != storedBuiltIns.end()) {
      // Only scope and enabled state come from the stored entry; name, role, arguments and
      // installed state are those just detected.
      app.scope = it->second->scope;
      app.isEnabled = it->second->isEnabled;
    }
    result.apps.push_back(std::move(app));
  }
  for (auto app : apps) {
    // A custom app is kept even if a detected app has the same identifier. Both are then listed,
    // and find() returns the detected one, which comes first.
    if (app.isBuiltIn) continue;
    // Calling an empty std::function would throw, so without a check custom apps count as not
    // installed.
    app.isInstalled = installedCustom ? installedCustom(app) : false;
    result.apps.push_back(std::move(app));
  }
  return result;
}

void to_json(Json& json, const OpenApps& document) {
  json = Json::object();
  json["schemaVersion"] = document.schemaVersion;
  json["apps"] = document.apps;
}

void from_json(const Json& json, OpenApps& document) {
  requireObject(json);
  OpenApps decoded;
  // A missing version reads as 1 and a missing list as empty, so an empty object is a valid
  // document.
  decoded.schemaVersion = integerOr<int>(json, "schemaVersion", 1);
  decoded.apps = valueOr<std::vector<OpenApp>>(json, "apps", {});
  document = std::move(decoded);
}

// ---- Known terminals

namespace {

struct TerminalInfo {
  std::string_view raw;
  std::string_view displayName;
  std::vector<std::string> identifiers;
  // No value means no launch arguments are given for this terminal. "{dir}" is the placeholder
  // that OpenApp::arguments() replaces.
  std::optional<std::vector<std::string>> arguments;
};

const std::array<TerminalInfo, 9>& terminalTable() {
  // The rows must stand in the order of the KnownTerminal values, because info() uses the value as
  // the index. A row out of place would give one terminal the identifiers of another.
  static const std::array<TerminalInfo, 9> table = {{
      {"terminal", "Terminal", {"com.apple.Terminal"}, std::nullopt},
      {"iterm2", "iTerm2", {"com.googlecode.iterm2"}, std::nullopt},
      {"warp", "Warp", {"dev.warp.Warp-Stable", "dev.warp.Warp"}, std::nullopt},
      {"ghostty", "Ghostty", {"com.mitchellh.ghostty"}, std::vector<std::string>{"--working-directory={dir}"}},
      {"kitty", "kitty", {"net.kovidgoyal.kitty"}, std::vector<std::string>{"--directory", "{dir}"}},
      {"alacritty", "Alacritty", {"org.alacritty"}, std::vector<std::string>{"--working-directory", "{dir}"}},
      {"wezterm", "WezTerm", {"com.github.wez.wezterm"}, std::vector<std::string>{"start", "--cwd", "{dir}"}},
      {"hyper", "Hyper", {"co.zeit.hyper"}, std::nullopt},
      {"tabby", "Tabby", {"org.tabby"}, std::nullopt},
  }};
  return table;
}

// The index is not checked, so the value must be a real enumerator with a row in the table.
const TerminalInfo& info(KnownTerminal terminal) { return terminalTable()[static_cast<std::size_t>(terminal)]; }

}  // namespace

std::string_view rawValue(KnownTerminal terminal) { return info(terminal).raw; }

std::optional<KnownTerminal> knownTerminalFromRawValue(std::string_view text) {
  for (KnownTerminal terminal : knownTerminals)
    if (rawValue(terminal) == text) return terminal;
  return std::nullopt;
}

std::string_view displayName(KnownTerminal terminal) { return info(terminal).displayName; }

const std::vector<std::string>& bundleIdentifiers(KnownTerminal terminal) { return info(terminal).identifiers; }

// The reference points into the static table and so stays valid between calls.
const std::optional<std::vector<std::string>>& launchArguments(KnownTerminal terminal) {
  return info(terminal).arguments;
}

}  // namespace palvex

std::size_t std::hash<palvex::OpenAppScope>::operator()(const palvex::OpenAppScope& scope) const noexcept {
  std::size_t value = (scope.folders ? 1u : 0u) | (scope.allFiles ? 2u : 0u);
  // Adding 1 lets a kind with value 0 still change the hash. The sets iterate in sorted order, so
  // equal scopes hash alike however they were filled.
  for (auto kind : scope.kinds) value = value * 31 + static_cast<std::size_t>(kind) + 1;
  for (const auto& extension : scope.extensions) value = value * 31 + std::hash<std::string>{}(extension);
  return value;
}

std::size_t std::hash<palvex::OpenApp>::operator()(const palvex::OpenApp& app) const noexcept {
  std::size_t value = std::hash<std::string>{}(app.bundleIdentifier);
  value = value * 31 + std::hash<std::string>{}(app.displayName);
  value = value * 31 + static_cast<std::size_t>(app.role);
  value = value * 31 + std::hash<palvex::OpenAppScope>{}(app.scope);
  // The weights 1, 2 and 4 give each mix of the three flags its own number from 0 to 7.
  value = value * 31 + (app.isEnabled ? 1 : 0) + (app.isBuiltIn ? 2 : 0) + (app.isInstalled ? 4 : 0);
  if (app.launchArguments) {
    // This step sets an empty argument list apart from an absent one.
    value = value * 31 + 7;
    for (const auto& argument : *app.launchArguments) value = value * 31 + std::hash<std::string>{}(argument);
  }
  return value;
}
