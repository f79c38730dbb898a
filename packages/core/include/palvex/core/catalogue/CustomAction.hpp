#pragma once

// The user's own script actions, the document "custom-actions.json" that holds
// them, and what one run of a script receives: the item paths as arguments,
// a JSON description on standard input and the same in the environment.

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "palvex/core/catalogue/Action.hpp"
#include "palvex/core/catalogue/CustomActionParameters.hpp"
#include "palvex/core/catalogue/FileKind.hpp"
#include "palvex/core/channel/DocumentNames.hpp"
#include "palvex/support/Date.hpp"
#include "palvex/support/FileURL.hpp"
#include "palvex/support/Json.hpp"
#include "palvex/support/UUID.hpp"

namespace palvex {

// Which selected items a run receives.
enum class CustomActionTarget { files, folders, filesAndFolders };
inline constexpr std::array<CustomActionTarget, 3> allCustomActionTargets{
    CustomActionTarget::files, CustomActionTarget::folders, CustomActionTarget::filesAndFolders};
std::string_view rawValue(CustomActionTarget target);
std::optional<CustomActionTarget> customActionTargetFromRawValue(std::string_view text);
// "customAction.target.<raw value>"
std::string titleKey(CustomActionTarget target);
bool accepts(CustomActionTarget target, bool isDirectory);
void to_json(Json& json, const CustomActionTarget& target);
void from_json(const Json& json, CustomActionTarget& target);

// Where the script's standard output goes.
enum class CustomActionOutput { none, clipboard };
inline constexpr std::array<CustomActionOutput, 2> allCustomActionOutputs{CustomActionOutput::none,
                                                                          CustomActionOutput::clipboard};
std::string_view rawValue(CustomActionOutput output);
std::optional<CustomActionOutput> customActionOutputFromRawValue(std::string_view text);
// "customAction.output.<raw value>"
std::string titleKey(CustomActionOutput output);
void to_json(Json& json, const CustomActionOutput& output);
void from_json(const Json& json, CustomActionOutput& output);

struct CustomAction {
  static constexpr double defaultTimeout = 120;  // seconds
  static constexpr std::string_view defaultSymbol = "terminal";

  UUID id;
  std::string name;
  CustomActionTarget target = CustomActionTarget::files;
  bool allowsMultipleSelection = false;
  std::string script;  // the whole script, parameter declarations included
  CustomActionOutput output = CustomActionOutput::none;
  bool notifies = false;
  bool notifiesWithOutput = false;
  bool isEnabled = true;
  double timeout = defaultTimeout;  // seconds per run
  Date createdAt;
  Date modifiedAt;
  std::optional<std::string> symbol;  // none stands for defaultSymbol
  bool runsPerItem = false;
  FileTypeScope fileTypes;  // all files when empty
  bool asksParameters = true;

  // "custom." + the upper-case UUID text.
  ActionID actionID() const { return ActionID::custom(id); }
  // The parameters declared in the script (problems are dropped).
  std::vector<CustomActionParameter> parameters() const;
  // Whether a selected item goes to a run.
  bool accepts(const FileURL& url, bool isDirectory) const;
  // The type scope narrows which files are accepted.
  bool filtersFiles() const;
  // The action's catalogue entry.
  ActionDefinition definition() const;
  // The time a run may last, in seconds: `timeout` when it is a finite number
  // above zero, otherwise the default. Runs use this, never `timeout` itself.
  double runTimeout() const;

  // Reads one action. Absent optional members take their defaults; "createdAt"
  // defaults to `now`. Actions without "script" are read in the older form
  // ("execution", "scope", "supportsMultipleSelection"). Throws DecodingError.
  static CustomAction fromJson(const Json& json, Date now);

  bool operator==(const CustomAction&) const = default;
};

// Writes the current form only. from_json reads with the current time as `now`.
void to_json(Json& json, const CustomAction& action);
void from_json(const Json& json, CustomAction& action);

// The "custom-actions.json" record.
struct CustomActions {
  static constexpr std::int64_t currentSchemaVersion = 2;
  static constexpr std::string_view fileName = DocumentNames::customActions;

  std::int64_t schemaVersion = currentSchemaVersion;
  std::vector<CustomAction> actions;  // in the order the user arranged them

  // Reads the document leniently: an action that cannot be read is dropped
  // without a report and the others keep their order. Throws DecodingError only
  // when the document itself is malformed (not an object, "schemaVersion" not
  // an integer, "actions" not an array).
  static CustomActions fromJson(const Json& json, Date now);

  bool operator==(const CustomActions&) const = default;
};

// Always writes "schemaVersion" 2.
void to_json(Json& json, const CustomActions& document);
void from_json(const Json& json, CustomActions& document);

// ---------------------------------------------------------------------------
// Script input

// A run's input that cannot be handed to the script.
class ScriptInputError : public std::runtime_error {
 public:
  enum class Reason {
    pathNotUTF8,  // an item's path is not UTF-8, so it has no JSON form
    tooLarge,     // the arguments or environment exceed what the system can pass
  };
  ScriptInputError(Reason reason, const std::string& message) : std::runtime_error(message), reason_(reason) {}
  Reason reason() const { return reason_; }

 private:
  Reason reason_;
};

// What one program start can carry on Linux.
struct ExecLimits {
  // The longest single argument or "NAME=value" environment string, its
  // terminating NUL included (32 pages: 131072 bytes with 4 KiB pages).
  std::size_t perString = 0;
  // All argument and environment strings (with their NULs) and their pointers.
  std::size_t total = 0;

  // sysconf(_SC_ARG_MAX) and 32 × sysconf(_SC_PAGESIZE).
  static ExecLimits system();
};

// Throws ScriptInputError (tooLarge) naming the first string that is too long,
// or the total, when a program could not be started with these arguments
// (the program path included) and this complete environment.
void checkExecLimits(const std::vector<std::string>& arguments, const std::map<std::string, std::string>& environment,
                     const ExecLimits& limits = ExecLimits::system());

struct CustomActionInput {
  struct Item {
    std::string path;  // as the caller gave it
    std::string type;  // "directory" or "file"; any text when read from JSON

    Item() = default;
    Item(std::string path, bool isDirectory)
        : path(std::move(path)), type(isDirectory ? "directory" : "file") {}

    // Why this item cannot be handed to a script (its path is not UTF-8), or none.
    std::optional<std::string> problem() const;

    bool operator==(const Item&) const = default;
  };

  std::int64_t count = 0;
  std::vector<Item> items;

  CustomActionInput() = default;
  explicit CustomActionInput(std::vector<Item> items)
      : count(static_cast<std::int64_t>(items.size())), items(std::move(items)) {}

  // The items' paths, in order.
  std::vector<std::string> arguments() const;
  // {"count":N,"items":[{"path":"…","type":"…"}]}: compact, keys sorted, every
  // "/" written as "\/". Throws ScriptInputError (pathNotUTF8) for a text that
  // is not UTF-8.
  std::string json() const;
  // "PALVEX_COUNT", "PALVEX_ITEMS_JSON" and "PALVEX_DIR" (the folder's path
  // without a trailing "/"). Throws what json() throws, and ScriptInputError
  // (tooLarge) when one variable, or the arguments and these variables
  // together, exceed `limits`; nothing is ever shortened.
  std::map<std::string, std::string> environment(const FileURL& directory,
                                                 const ExecLimits& limits = ExecLimits::system()) const;

  bool operator==(const CustomActionInput&) const = default;
};

// JSON: {"count": N, "items": [{"path": "…", "type": "…"}]}; every key required.
void to_json(Json& json, const CustomActionInput::Item& item);
void from_json(const Json& json, CustomActionInput::Item& item);
void to_json(Json& json, const CustomActionInput& input);
void from_json(const Json& json, CustomActionInput& input);

}  // namespace palvex
