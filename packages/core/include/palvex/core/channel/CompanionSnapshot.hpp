#pragma once

// Whether the maker's archive companion application is installed and its
// file-manager extension enabled, as the application last found it; stored
// in "companions.json" of the container's "config" folder. The extension
// hides the archive actions the companion covers.

#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "palvex/core/catalogue/Action.hpp"
#include "palvex/core/channel/DocumentNames.hpp"
#include "palvex/support/Date.hpp"
#include "palvex/support/Json.hpp"

namespace palvex {

struct CompanionStatus {
  bool isInstalled = false;         // installed and able to take hand-offs
  bool isExtensionEnabled = false;  // its own file-manager extension is on
  std::optional<std::string> version;
  Date checkedAt;

  // Not installed, not enabled, no version, checked at the moment this value
  // was first used in the process (then the same value every time).
  static const CompanionStatus& absent();

  bool operator==(const CompanionStatus&) const = default;
};

// JSON: "isInstalled", "isExtensionEnabled" and "checkedAt" required;
// "version" optional (null reads as absent) and left out when absent.
void to_json(Json& json, const CompanionStatus& status);
void from_json(const Json& json, CompanionStatus& status);

struct CompanionSnapshot {
  static constexpr std::string_view fileName = DocumentNames::companions;
  static constexpr int currentSchemaVersion = 2;

  int schemaVersion = currentSchemaVersion;
  CompanionStatus bundlet = CompanionStatus::absent();

  // Installed with its extension enabled: the companion does the archive work.
  bool isArchiveHandedOff() const { return bundlet.isInstalled && bundlet.isExtensionEnabled; }
  // Nothing when not installed; the seven archive actions when handed off;
  // otherwise the two entries that open the companion.
  std::set<ActionID> hiddenActions() const;

  bool operator==(const CompanionSnapshot&) const = default;
};

// JSON: "schemaVersion" (missing: 1) and "bundlet", which is read only when
// the schema version is above 1 (missing or older schema: the absent status).
void to_json(Json& json, const CompanionSnapshot& snapshot);
void from_json(const Json& json, CompanionSnapshot& snapshot);

}  // namespace palvex
