#pragma once

// The user's memory per action: which quick options the menu offers, how a
// click on such an action behaves, whether script actions are listed inline,
// and when each action was last used with which option. Stored as the
// document "action-preferences.json".

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "palvex/core/catalogue/Action.hpp"
#include "palvex/support/Date.hpp"
#include "palvex/support/Json.hpp"

namespace palvex {

// How a click on an action with quick options behaves: the user picks an
// option each time, the last option is repeated, or one fixed option is used.
// Only its mode text is ever stored.
class QuickBehavior {
 public:
  enum class Kind { askEveryTime, rememberLast, fixed };

  QuickBehavior() = default;  // ask every time
  static QuickBehavior askEveryTime() { return QuickBehavior(); }
  static QuickBehavior rememberLast() { return QuickBehavior(Kind::rememberLast, {}); }
  static QuickBehavior fixed(std::string optionID) { return QuickBehavior(Kind::fixed, std::move(optionID)); }

  // "remember" → remember last; "fixed:<id>" → fixed (the id may be empty);
  // none and every other text ("inline", "", "Remember") → ask every time.
  static QuickBehavior fromMode(const std::optional<std::string>& mode);
  // None, "remember" or "fixed:<id>".
  std::optional<std::string> mode() const;

  Kind kind() const { return kind_; }
  // The option of a fixed behaviour; none otherwise.
  std::optional<std::string> fixedOptionID() const {
    return kind_ == Kind::fixed ? std::optional<std::string>(optionID_) : std::nullopt;
  }

  bool operator==(const QuickBehavior& other) const {
    return kind_ == other.kind_ && (kind_ != Kind::fixed || optionID_ == other.optionID_);
  }

 private:
  QuickBehavior(Kind kind, std::string optionID) : kind_(kind), optionID_(std::move(optionID)) {}
  Kind kind_ = Kind::askEveryTime;
  std::string optionID_;
};

// The stored choices for one action.
struct QuickSelection {
  std::vector<std::string> enabledOptionIDs;
  std::optional<std::string> mode;  // a behaviour's mode, "inline", or none

  bool operator==(const QuickSelection&) const = default;
};

// JSON: {"enabledOptionIDs": [...], "mode": "..."}; "mode" only when present.
void to_json(Json& json, const QuickSelection& selection);
void from_json(const Json& json, QuickSelection& selection);

struct ActionPreferences {
  static constexpr std::int64_t currentSchemaVersion = 1;
  static constexpr std::string_view customActionsInlineMode = "inline";

  std::int64_t schemaVersion = currentSchemaVersion;
  std::map<ActionID, QuickSelection> quickSelections;
  std::map<ActionID, Date> lastUsed;
  std::map<ActionID, std::string> lastOptions;

  QuickBehavior behavior(const ActionID& id) const;
  // Keeps a stored option list as it is; an action without an entry gets its
  // currently enabled (default) options. Replaces an "inline" mode.
  void setBehavior(const QuickBehavior& behavior, const ActionDefinition& definition);
  // The definition's options that are enabled, in the definition's order.
  std::vector<QuickOption> enabledOptions(const ActionDefinition& definition) const;
  void setOption(const std::string& optionID, bool enabled, const ActionDefinition& definition);
  void recordOption(const std::string& optionID, const ActionID& id);
  void recordUse(const ActionID& id, Date at);
  // True when the last recorded use lies at most `windowSeconds` before `now`
  // (or after it).
  bool wasUsedRecently(const ActionID& id, Date now, double windowSeconds) const;
  bool isCustomActionsInline(const ActionID& id) const;
  // Replaces a behaviour mode; turning it off leaves the entry without a mode.
  void setCustomActionsInline(bool isInline, const ActionID& id);

  bool operator==(const ActionPreferences&) const = default;
};

// JSON: all four members, each map an object keyed by action identifier, dates
// as ISO-8601 texts. Reading: every member optional (absent or null gives the
// default); a member or map value of the wrong type fails the whole document.
void to_json(Json& json, const ActionPreferences& preferences);
void from_json(const Json& json, ActionPreferences& preferences);

}  // namespace palvex
