/*
 * Keeps the user's choices per action: which quick options are switched on, how a quick action
 * picks its option, when the action was last used and which option was used last. The state lives
 * in maps keyed by ActionID and is read and written as one JSON document. Whether an action has an
 * entry in quickSelections matters: without one the definition's defaults apply, with one the
 * stored list wins, even when it is empty.
 */
#include "palvex/core/catalogue/ActionPreferences.hpp"

#include <algorithm>
#include <chrono>
#include <set>


namespace palvex {

namespace {

constexpr std::string_view kRememberMode = "remember";
constexpr std::string_view kFixedPrefix = "fixed:";

// The options a definition lets the user enable: those of a multi-choice quick
// spec; every other kind has none.
const std::vector<QuickOption>* multiChoiceOptions(const ActionDefinition& definition) {
  // Two steps can end in null: the parameter is not a quick one, or its quick spec is another
  // kind. The result points into the spec, so it must not be kept longer than the definition.
  const QuickParameterSpec* spec = definition.parameterKind.quickSpec();
  if (!spec) return nullptr;
  const auto* multiChoice = std::get_if<QuickMultiChoice>(spec);
  return multiChoice ? &multiChoice->options : nullptr;
}

std::vector<std::string> identifiers(const std::vector<QuickOption>& options) {
  std::vector<std::string> out;
  out.reserve(options.size());
  for (const auto& option : options) out.push_back(option.id);
  return out;
}

// Reads one id-keyed section of the document. A missing or null section gives an empty map, so
// documents without it still load; a section of another type throws, as does one bad entry.
template <typename Value, typename Read>
std::map<ActionID, Value> readMap(const Json& document, std::string_view key, Read read) {
  std::map<ActionID, Value> out;
  auto it = document.find(key);
  if (it == document.end() || it->is_null()) return out;
  if (!it->is_object()) throw DecodingError("Expected \"" + std::string(key) + "\" to be an object.");
  for (const auto& [name, value] : it->items()) {
    try {
      out.insert_or_assign(ActionID(name), read(value));
    } catch (const DecodingError&) {
      // Handlers are tried in order, so this one must stay first: it lets a DecodingError keep its
      // own message, while other exceptions are wrapped below with the entry and section names.
      throw;
    } catch (const std::exception& error) {
      throw DecodingError("Bad value for \"" + name + "\" in \"" + std::string(key) + "\": " + error.what());
    }
  }
  return out;
}

template <typename Value, typename Write>
Json writeMap(const std::map<ActionID, Value>& map, Write write) {
  // Starting from an explicit object makes an empty map come out as {} and not as null.
  Json object = Json::object();
  for (const auto& [id, value] : map) object[id.rawValue()] = write(value);
  return object;
}

}  // namespace

// --- QuickBehavior ----------------------------------------------------------

QuickBehavior QuickBehavior::fromMode(const std::optional<std::string>& mode) {
  // The stored text has three readings: "remember" exactly, "fixed:" followed by an option id, and
  // no text at all for asking. "fixed:png" gives fixed("png"). Unrecognised text falls back to
  // asking, so an unknown mode does not make loading fail.
  if (!mode) return askEveryTime();
  if (*mode == kRememberMode) return rememberLast();
  if (mode->starts_with(kFixedPrefix)) return fixed(mode->substr(kFixedPrefix.size()));
  return askEveryTime();
}

// Inverse of fromMode. Asking each time is stored as no mode, which to_json turns into a missing
// key.
std::optional<std::string> QuickBehavior::mode() const {
  switch (kind_) {
    case Kind::rememberLast:
      return std::string(kRememberMode);
    case Kind::fixed:
      return std::string(kFixedPrefix) + optionID_;
    case Kind::askEveryTime:
      break;
  }
  return std::nullopt;
}

// --- QuickSelection ---------------------------------------------------------

void to_json(Json& json, const QuickSelection& selection) {
  json = Json::object();
  json["enabledOptionIDs"] = selection.enabledOptionIDs;
  if (selection.mode) json["mode"] = *selection.mode;
}

void from_json(const Json& json, QuickSelection& selection) {
  // Decoding into a local first leaves the caller's object untouched when a member is missing or
  // has the wrong type.
  QuickSelection out;
  out.enabledOptionIDs = requireValue<std::vector<std::string>>(json, "enabledOptionIDs");
  out.mode = optionalValue<std::string>(json, "mode");
  selection = std::move(out);
}

// --- ActionPreferences ------------------------------------------------------

QuickBehavior ActionPreferences::behavior(const ActionID& id) const {
  auto it = quickSelections.find(id);
  return it == quickSelections.end() ? QuickBehavior::askEveryTime() : QuickBehavior::fromMode(it->second.mode);
}

// Creating an entry switches enabledOptions from defaults to the stored list, so the defaults are
// written out with the first behaviour. For image.convert without an entry, choosing to remember
// stores jpeg, png, heic and webp with mode "remember"; storing an empty list would turn the
// options off.
void ActionPreferences::setBehavior(const QuickBehavior& behavior, const ActionDefinition& definition) {
  std::vector<std::string> enabled;
  if (auto it = quickSelections.find(definition.id); it != quickSelections.end())
    enabled = it->second.enabledOptionIDs;
  else
    enabled = identifiers(enabledOptions(definition));
  quickSelections.insert_or_assign(definition.id, QuickSelection{std::move(enabled), behavior.mode()});
}

// The result follows the definition's order, not the stored one, and stored ids the definition no
// longer has are skipped. An option added to a definition later stays off for a user who already
// has an entry, even if it is on by default.
std::vector<QuickOption> ActionPreferences::enabledOptions(const ActionDefinition& definition) const {
  const auto* options = multiChoiceOptions(definition);
  if (!options) return {};
  std::vector<QuickOption> out;
  auto it = quickSelections.find(definition.id);
  if (it != quickSelections.end()) {
    const std::set<std::string> stored(it->second.enabledOptionIDs.begin(), it->second.enabledOptionIDs.end());
    for (const auto& option : *options)
      if (stored.contains(option.id)) out.push_back(option);
  } else {
    for (const auto& option : *options)
      if (option.isDefaultEnabled) out.push_back(option);
  }
  return out;
}

void ActionPreferences::setOption(const std::string& optionID, bool enabled, const ActionDefinition& definition) {
  const auto* options = multiChoiceOptions(definition);
  if (!options) return;
  // Starts from the effective list, so the first change also stores the defaults that were left
  // alone. In image.resize, enabling h1080 gives p50, w1920, h1080; then disabling p50 leaves
  // w1920, h1080.
  std::vector<std::string> current = identifiers(enabledOptions(definition));
  if (enabled) {
    if (std::find(current.begin(), current.end(), optionID) == current.end()) current.push_back(optionID);
  } else {
    std::erase(current, optionID);
  }
  // Rebuilding from the definition restores menu order and drops an optionID that the definition
  // does not have.
  std::vector<std::string> ordered;
  for (const auto& option : *options)
    if (std::find(current.begin(), current.end(), option.id) != current.end()) ordered.push_back(option.id);

  // The entry is replaced as a whole, so its mode has to be carried over or the chosen behaviour
  // would be lost.
  std::optional<std::string> mode;
  if (auto it = quickSelections.find(definition.id); it != quickSelections.end()) mode = it->second.mode;
  quickSelections.insert_or_assign(definition.id, QuickSelection{std::move(ordered), std::move(mode)});
}

void ActionPreferences::recordOption(const std::string& optionID, const ActionID& id) {
  lastOptions.insert_or_assign(id, optionID);
}

void ActionPreferences::recordUse(const ActionID& id, Date at) { lastUsed.insert_or_assign(id, at); }

bool ActionPreferences::wasUsedRecently(const ActionID& id, Date now, double windowSeconds) const {
  auto it = lastUsed.find(id);
  if (it == lastUsed.end()) return false;
  // A use dated after now, for instance after the clock was set back, counts as recent whatever
  // the window is.
  if (it->second > now) return true;
  // The window's end is inclusive: with 60 seconds, a use exactly 60 seconds ago is still recent.
  return std::chrono::duration<double>(now - it->second).count() <= windowSeconds;
}

bool ActionPreferences::isCustomActionsInline(const ActionID& id) const {
  auto it = quickSelections.find(id);
  return it != quickSelections.end() && it->second.mode == customActionsInlineMode;
}

// The flag shares the mode field with QuickBehavior, so setting either replaces the other for the
// same id, and switching it off clears the mode. A new entry begins with no enabled options, which
// enabledOptions would read as everything off if the action had a multi-choice list.
void ActionPreferences::setCustomActionsInline(bool isInline, const ActionID& id) {
  QuickSelection& entry = quickSelections[id];
  entry.mode = isInline ? std::optional<std::string>(std::string(customActionsInlineMode)) : std::nullopt;
}

void to_json(Json& json, const ActionPreferences& preferences) {
  json = Json::object();
  json["schemaVersion"] = preferences.schemaVersion;
  json["quickSelections"] = writeMap(preferences.quickSelections, [](const QuickSelection& s) { return Json(s); });
  json["lastUsed"] = writeMap(preferences.lastUsed, [](const Date& d) { return Json(d); });
  json["lastOptions"] = writeMap(preferences.lastOptions, [](const std::string& s) { return Json(s); });
}

void from_json(const Json& json, ActionPreferences& preferences) {
  if (!json.is_object()) throw DecodingError("Expected the action preferences to be an object.");
  ActionPreferences out;
  // A document without a version counts as version 1. The number is kept as read and does not
  // change how the rest is decoded.
  out.schemaVersion = optionalInteger(json, "schemaVersion").value_or(1);
  out.quickSelections = readMap<QuickSelection>(json, "quickSelections", [](const Json& value) {
    if (!value.is_object()) throw DecodingError("Expected a quick selection object.");
    return value.get<QuickSelection>();
  });
  out.lastUsed = readMap<Date>(json, "lastUsed", [](const Json& value) { return value.get<Date>(); });
  out.lastOptions = readMap<std::string>(json, "lastOptions", [](const Json& value) {
    if (!value.is_string()) throw DecodingError("Expected an option identifier text.");
    return value.get<std::string>();
  });
  preferences = std::move(out);
}

}  // namespace palvex
