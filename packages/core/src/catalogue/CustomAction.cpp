/*
 * Stores user-defined script actions as JSON, describes them as menu entries and prepares the
 * input their scripts receive. Decoding is lenient: many members have defaults, older member names
 * are still read, and an unreadable action is skipped without losing the rest of the document. For
 * a run, CustomActionInput supplies the paths as arguments and the same items as JSON in an
 * environment variable. That input is checked for valid UTF-8 first and then against the system's
 * size limits, so a selection that cannot be passed on ends in a ScriptInputError before any
 * process is started with it.
 */
#include "palvex/core/catalogue/CustomAction.hpp"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>

#include "palvex/support/Text.hpp"

namespace palvex {

namespace {

// Both tables are indexed by the enumerator's numeric value, so their order must follow the enum
// declarations. Inserting an enumerator without its name here shifts the texts that are stored and
// parsed.
constexpr std::array<std::string_view, 3> kTargetNames = {"files", "folders", "filesAndFolders"};
constexpr std::array<std::string_view, 2> kOutputNames = {"none", "clipboard"};

// The script text of the older "execution" member; never fails.
std::optional<std::string> legacyScript(const Json& execution) {
  if (!execution.is_object()) return std::nullopt;
  // A body whose "script" or "command" is present but not text counts as absent.
  const auto body = [&](std::string_view key) -> const Json* {
    const Json* value = optionalMember(execution, key);
    if (!value || !value->is_object()) return nullptr;
    for (const char* field : {"script", "command"}) {
      const Json* inner = optionalMember(*value, field);
      if (inner && !inner->is_string()) return nullptr;
    }
    return value;
  };
  // "shellScript" wins. If its body is absent, rejected or has no script, the lookup goes on to
  // "shellCommand" instead of giving up.
  if (const Json* shellScript = body("shellScript"))
    if (const Json* script = optionalMember(*shellScript, "script")) return script->get<std::string>();
  if (const Json* shellCommand = body("shellCommand"))
    if (const Json* command = optionalMember(*shellCommand, "command")) return command->get<std::string>();
  return std::nullopt;
}

}  // namespace

// --- enumerations -------------------------------------------------------------

std::string_view rawValue(CustomActionTarget target) { return kTargetNames[static_cast<std::size_t>(target)]; }

std::optional<CustomActionTarget> customActionTargetFromRawValue(std::string_view text) {
  for (CustomActionTarget target : allCustomActionTargets)
    if (rawValue(target) == text) return target;
  return std::nullopt;
}

// Builds a lookup key from the raw value, for example "customAction.target.folders", so renaming a
// raw value changes this key as well as the stored JSON.
std::string titleKey(CustomActionTarget target) { return "customAction.target." + std::string(rawValue(target)); }

// Judges by directory or not alone. CustomAction::accepts makes the same split and also applies
// the action's file types.
bool accepts(CustomActionTarget target, bool isDirectory) {
  switch (target) {
    case CustomActionTarget::files:
      return !isDirectory;
    case CustomActionTarget::folders:
      return isDirectory;
    case CustomActionTarget::filesAndFolders:
      break;
  }
  return true;
}

void to_json(Json& json, const CustomActionTarget& target) { json = std::string(rawValue(target)); }

void from_json(const Json& json, CustomActionTarget& target) {
  if (!json.is_string()) throw DecodingError("Expected a target text.");
  auto parsed = customActionTargetFromRawValue(json.get_ref<const std::string&>());
  if (!parsed) throw DecodingError("Cannot initialize CustomActionTarget from invalid String value " + json.dump());
  target = *parsed;
}

std::string_view rawValue(CustomActionOutput output) { return kOutputNames[static_cast<std::size_t>(output)]; }

std::optional<CustomActionOutput> customActionOutputFromRawValue(std::string_view text) {
  for (CustomActionOutput output : allCustomActionOutputs)
    if (rawValue(output) == text) return output;
  return std::nullopt;
}

std::string titleKey(CustomActionOutput output) { return "customAction.output." + std::string(rawValue(output)); }

void to_json(Json& json, const CustomActionOutput& output) { json = std::string(rawValue(output)); }

void from_json(const Json& json, CustomActionOutput& output) {
  if (!json.is_string()) throw DecodingError("Expected an output text.");
  auto parsed = customActionOutputFromRawValue(json.get_ref<const std::string&>());
  if (!parsed) throw DecodingError("Cannot initialize CustomActionOutput from invalid String value " + json.dump());
  output = *parsed;
}

// --- CustomAction -------------------------------------------------------------

std::vector<CustomActionParameter> CustomAction::parameters() const {
  return CustomActionParameters::parse(script).parameters;
}

// File types restrict files and never directories. With filesAndFolders and a narrow scope, a
// directory passes without a look at its URL, while a file still has to match.
bool CustomAction::accepts(const FileURL& url, bool isDirectory) const {
  switch (target) {
    case CustomActionTarget::folders:
      return isDirectory;
    case CustomActionTarget::files:
      return !isDirectory && fileTypes.matches(url);
    case CustomActionTarget::filesAndFolders:
      break;
  }
  return isDirectory || fileTypes.matches(url);
}

// False for a folders-only action even when a narrow scope is stored, because accepts() ignores
// the scope for that target.
bool CustomAction::filtersFiles() const { return target != CustomActionTarget::folders && !fileTypes.isAllFiles(); }

// Describes the action as a menu entry. The delicate case is a folders action that allows several
// items: ContextResolver reports one folder as a folder context, but two or more as a generic
// files context, so the entry has to cover both.
ActionDefinition CustomAction::definition() const {
  const bool severalFolders = target == CustomActionTarget::folders && allowsMultipleSelection;
  ActionDefinition entry;
  entry.id = actionID();
  entry.nameKey = name;
  entry.multipleNameKey = std::nullopt;
  entry.symbol = symbol ? *symbol : std::string(defaultSymbol);
  switch (target) {
    case CustomActionTarget::files:
      entry.contexts = {ContextKind::file};
      break;
    // The file context is added only for multiple selection, since that is how several folders
    // arrive. Without it the action would be missing for two folders.
    case CustomActionTarget::folders:
      entry.contexts = allowsMultipleSelection ? std::set<ContextKind>{ContextKind::folder, ContextKind::file}
                                               : std::set<ContextKind>{ContextKind::folder};
      break;
    case CustomActionTarget::filesAndFolders:
      entry.contexts = {ContextKind::folder, ContextKind::file};
      break;
  }
  // Narrows the added file context to generic kind. For other targets the set stays empty and the
  // kind is not restricted here.
  entry.fileKinds = severalFolders ? std::set<FileKind>{FileKind::generic} : std::set<FileKind>{};
  entry.fileExtensions = {};
  entry.fileTypes = filtersFiles() ? std::optional<FileTypeScope>(fileTypes) : std::nullopt;
  entry.selection = allowsMultipleSelection ? SelectionSupport::any : SelectionSupport::single;
  // Keeps a folders action off a single file: the file context counts only with multiple
  // selection, while entry.selection still permits one folder.
  entry.fileSelection = severalFolders ? std::optional<SelectionSupport>(SelectionSupport::multiple) : std::nullopt;
  entry.parameterKind = ParameterKind::none();
  entry.riskLevel = RiskLevel::modifiesFiles;
  entry.requiresPreview = false;
  entry.requiresConfirmation = false;
  entry.companion = std::nullopt;
  entry.requiredApplications = {};
  entry.requiredTool = std::nullopt;
  entry.group = MenuGroup::extensions;
  return entry;
}

// Repeats the check made when decoding, because the field can also be set directly in code. Zero,
// negative, infinite and NaN values give the default.
double CustomAction::runTimeout() const {
  return std::isfinite(timeout) && timeout > 0 ? timeout : defaultTimeout;
}

// Only the id, the name and a script are required. The caller passes the time in, so actions
// decoded together without dates share one timestamp.
CustomAction CustomAction::fromJson(const Json& json, Date now) {
  if (!json.is_object()) throw DecodingError("Expected a script action object.");
  CustomAction action;
  action.id = requireValue<UUID>(json, "id");
  action.name = requireValue<std::string>(json, "name");

  // "notification" is an older output word with no enumerator. It becomes output none and turns
  // both notification flags on, unless the flags are given explicitly. Other unknown words become
  // none with the flags off.
  const std::string outputWord = optionalValue<std::string>(json, "output").value_or("none");
  action.output = customActionOutputFromRawValue(outputWord).value_or(CustomActionOutput::none);
  const bool notification = outputWord == "notification";
  action.notifies = optionalValue<bool>(json, "notifies").value_or(notification);
  action.notifiesWithOutput = optionalValue<bool>(json, "notifiesWithOutput").value_or(notification);
  action.isEnabled = optionalValue<bool>(json, "isEnabled").value_or(true);

  // A hand-edited time-out that is not a finite number above zero would stop
  // every run at once, or not convert to a time span: the default applies.
  action.timeout = optionalNumber(json, "timeout").value_or(defaultTimeout);
  if (!std::isfinite(action.timeout) || action.timeout <= 0) action.timeout = defaultTimeout;

  // Creation time has to be settled first, because it is the fallback for the modification time.
  // An action with neither date gets now for both.
  action.createdAt = optionalValue<Date>(json, "createdAt").value_or(now);
  action.modifiedAt = optionalValue<Date>(json, "modifiedAt").value_or(action.createdAt);
  action.symbol = optionalValue<std::string>(json, "symbol");
  // An empty symbol counts as no symbol, so definition() uses its default instead of an empty
  // name.
  if (action.symbol && action.symbol->empty()) action.symbol.reset();
  action.runsPerItem = optionalValue<bool>(json, "runsPerItem").value_or(false);
  action.fileTypes = optionalValue<FileTypeScope>(json, "fileTypes").value_or(FileTypeScope::allFiles());
  action.asksParameters = optionalValue<bool>(json, "asksParameters").value_or(true);

  // The presence of "script" selects the format. Current data uses "target" and
  // "allowsMultipleSelection"; older data uses "execution", "scope" and
  // "supportsMultipleSelection". The names are not mixed: with a script present, "scope" is
  // ignored.
  if (auto script = optionalValue<std::string>(json, "script")) {
    action.script = std::move(*script);
    action.target = optionalValue<CustomActionTarget>(json, "target").value_or(CustomActionTarget::files);
    action.allowsMultipleSelection = optionalValue<bool>(json, "allowsMultipleSelection").value_or(false);
  } else {
    const Json* execution = optionalMember(json, "execution");
    auto legacy = execution ? legacyScript(*execution) : std::nullopt;
    if (!legacy) throw DecodingError("Data corrupted at key \"script\": no script");
    action.script = std::move(*legacy);
    // "folder" and "any" map to their targets; any other word, or none, means files.
    const std::string scope = optionalValue<std::string>(json, "scope").value_or("file");
    action.target = scope == "folder" ? CustomActionTarget::folders
                    : scope == "any"  ? CustomActionTarget::filesAndFolders
                                      : CustomActionTarget::files;
    action.allowsMultipleSelection = optionalValue<bool>(json, "supportsMultipleSelection").value_or(false);
  }
  return action;
}

// Writes the current format, so an action read from the older one is converted when saved. The
// symbol, file types and asksParameters are left out when they hold their defaults, which fromJson
// puts back on reading.
void to_json(Json& json, const CustomAction& action) {
  json = Json::object();
  json["id"] = action.id;
  json["name"] = action.name;
  json["target"] = action.target;
  json["allowsMultipleSelection"] = action.allowsMultipleSelection;
  json["script"] = action.script;
  json["output"] = action.output;
  json["notifies"] = action.notifies;
  json["notifiesWithOutput"] = action.notifiesWithOutput;
  json["isEnabled"] = action.isEnabled;
  json["timeout"] = action.timeout;
  json["createdAt"] = action.createdAt;
  json["modifiedAt"] = action.modifiedAt;
  if (action.symbol) json["symbol"] = *action.symbol;
  json["runsPerItem"] = action.runsPerItem;
  if (!action.fileTypes.isAllFiles()) json["fileTypes"] = action.fileTypes;
  if (!action.asksParameters) json["asksParameters"] = false;
}

void from_json(const Json& json, CustomAction& action) {
  action = CustomAction::fromJson(json, std::chrono::system_clock::now());
}

// --- CustomActions ------------------------------------------------------------

CustomActions CustomActions::fromJson(const Json& json, Date now) {
  if (!json.is_object()) throw DecodingError("Expected the script actions document to be an object.");
  CustomActions document;
  document.schemaVersion = optionalInteger(json, "schemaVersion").value_or(1);
  const Json* actions = optionalMember(json, "actions");
  if (!actions) return document;
  if (!actions->is_array()) throw DecodingError("Expected \"actions\" to be an array.");
  // An element that throws is left out and the rest keep their order, so positions in the list can
  // differ from those in the JSON array.
  for (const Json& element : *actions) {
    try {
      document.actions.push_back(CustomAction::fromJson(element, now));
    } catch (const std::exception&) {
      // One unreadable action never spoils the others.
    }
  }
  return document;
}

// Stamps the current version rather than the one that was read, because the actions are written in
// the current format.
void to_json(Json& json, const CustomActions& document) {
  json = Json::object();
  json["schemaVersion"] = CustomActions::currentSchemaVersion;
  Json actions = Json::array();
  for (const auto& action : document.actions) actions.push_back(action);
  json["actions"] = std::move(actions);
}

void from_json(const Json& json, CustomActions& document) {
  document = CustomActions::fromJson(json, std::chrono::system_clock::now());
}

// --- Script input -------------------------------------------------------------

namespace {

// The most the kernel lets all arguments and environment strings take,
// however large the stack limit: three quarters of the 8 MiB default stack.
constexpr std::size_t kKernelArgumentCap = 6 * 1024 * 1024;

std::string tooLargeMessage(std::string_view what, std::size_t size, std::size_t limit) {
  return "The selection is too large to hand to the script: " + std::string(what) + " would take " +
         std::to_string(size) + " bytes, more than the system allows (" + std::to_string(limit) + ").";
}

// A JSON string literal with "/" escaped as "\/".
std::string quoted(const std::string& text) {
  // The dump supplies the quotes and escapes, and the loop then adds a backslash before each
  // slash: /a/b becomes "\/a\/b". JSON readers decode both spellings to the same path. The text
  // must be valid UTF-8, since dump() throws on anything else.
  std::string dumped = Json(text).dump();
  std::string out;
  out.reserve(dumped.size() + 8);
  for (char c : dumped) {
    if (c == '/') out += '\\';
    out += c;
  }
  return out;
}

}  // namespace

// sysconf may return -1, so both values have fallbacks. The total is the smaller of the reported
// limit and the 6 MiB cap, or 131072 bytes if nothing is reported. One string may take 32 pages:
// 131072 bytes with 4096-byte pages.
ExecLimits ExecLimits::system() {
  long argMax = sysconf(_SC_ARG_MAX);
  long pageSize = sysconf(_SC_PAGESIZE);
  ExecLimits limits;
  limits.total = argMax > 0 ? std::min<std::size_t>(static_cast<std::size_t>(argMax), kKernelArgumentCap) : 131072;
  limits.perString = 32 * (pageSize > 0 ? static_cast<std::size_t>(pageSize) : 4096);
  return limits;
}

// Adds up what a program start would take and throws at the first limit exceeded. Exactly reaching
// a limit is allowed.
void checkExecLimits(const std::vector<std::string>& arguments, const std::map<std::string, std::string>& environment,
                     const ExecLimits& limits) {
  std::size_t total = 0;
  for (const auto& argument : arguments) {
    if (argument.size() + 1 > limits.perString)
      throw ScriptInputError(ScriptInputError::Reason::tooLarge,
                             tooLargeMessage("one argument", argument.size() + 1, limits.perString));
    // Each string costs its bytes, a closing null and a pointer. With 8-byte pointers, the
    // argument "sh" and the variable A=b give 11 + 3 for the file name + 12 + 8 for the closing
    // pointers = 34 bytes.
    total += argument.size() + 1 + sizeof(char*);
  }
  // The kernel keeps a copy of the program's file name as well.
  if (!arguments.empty()) total += arguments.front().size() + 1;
  for (const auto& [name, value] : environment) {
    // One byte for the equals sign and one for the closing null. Name and value form a single
    // string, so they share the per-string limit.
    const std::size_t size = name.size() + 1 + value.size() + 1;
    if (size > limits.perString)
      throw ScriptInputError(ScriptInputError::Reason::tooLarge,
                             tooLargeMessage("the variable " + name, size, limits.perString));
    total += size + sizeof(char*);
  }
  total += sizeof(char*);  // the closing null pointers
  if (total > limits.total)
    throw ScriptInputError(ScriptInputError::Reason::tooLarge,
                           tooLargeMessage("its arguments and environment", total, limits.total));
}

// Returns the reason an item cannot be passed on, or nullopt. The bad text goes into the message
// in lossy form, so the message itself can be shown or encoded.
std::optional<std::string> CustomActionInput::Item::problem() const {
  if (!isValidUTF8(path))
    return "The path \"" + lossyUTF8(path) + "\" is not valid UTF-8 and cannot be handed to a script.";
  if (!isValidUTF8(type)) return "The item type of \"" + lossyUTF8(path) + "\" is not valid UTF-8.";
  return std::nullopt;
}

// One path per item, in item order, so a script's positional arguments line up with the entries of
// the JSON list.
std::vector<std::string> CustomActionInput::arguments() const {
  std::vector<std::string> out;
  out.reserve(items.size());
  for (const auto& item : items) out.push_back(item.path);
  return out;
}

// Assembled by hand, which fixes the member order and the slash escaping. One file gives
// {"count":1,"items":[{"path":"\/a","type":"t"}]}. The count comes from its own field, not from
// the list's size, so whoever fills the input must keep the two in step.
std::string CustomActionInput::json() const {
  std::string out = "{\"count\":" + std::to_string(count) + ",\"items\":[";
  bool first = true;
  for (const auto& item : items) {
    // Has to come before quoted(), whose dump would otherwise throw a library error instead of a
    // ScriptInputError that names the path.
    if (auto problem = item.problem()) throw ScriptInputError(ScriptInputError::Reason::pathNotUTF8, *problem);
    if (!first) out += ',';
    first = false;
    out += "{\"path\":" + quoted(item.path) + ",\"type\":" + quoted(item.type) + "}";
  }
  out += "]}";
  return out;
}

// Building the map calls json(), so a path that is not UTF-8 is reported before any size is
// checked. All items share the one JSON variable, so a large selection can exceed the per-string
// limit there even though each path argument is short.
std::map<std::string, std::string> CustomActionInput::environment(const FileURL& directory,
                                                                  const ExecLimits& limits) const {
  std::map<std::string, std::string> variables = {
      {"PALVEX_COUNT", std::to_string(count)},
      {"PALVEX_ITEMS_JSON", json()},
      {"PALVEX_DIR", directory.path()},
  };
  // What this input alone needs must already fit; the runner checks the whole
  // start (its own arguments and the inherited environment) once more.
  checkExecLimits(arguments(), variables, limits);
  return variables;
}

void to_json(Json& json, const CustomActionInput::Item& item) {
  json = Json::object();
  json["path"] = item.path;
  json["type"] = item.type;
}

// Fills a local item first, so a missing or mistyped member throws without leaving the caller's
// item half changed.
void from_json(const Json& json, CustomActionInput::Item& item) {
  CustomActionInput::Item out;
  out.path = requireValue<std::string>(json, "path");
  out.type = requireValue<std::string>(json, "type");
  item = std::move(out);
}

void to_json(Json& json, const CustomActionInput& input) {
  json = Json::object();
  json["count"] = input.count;
  json["items"] = input.items;
}

// Both members are required, unlike in the lenient action decoding above. The count is taken as
// given and not compared with the number of items.
void from_json(const Json& json, CustomActionInput& input) {
  if (!json.is_object()) throw DecodingError("Expected a script input object.");
  CustomActionInput out;
  auto count = optionalInteger(json, "count");
  if (!count) throw DecodingError("No value associated with key \"count\".");
  out.count = *count;
  out.items = requireValue<std::vector<CustomActionInput::Item>>(json, "items");
  input = std::move(out);
}

}  // namespace palvex
