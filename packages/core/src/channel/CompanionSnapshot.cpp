/*
 * Converts the companion's status, and the snapshot around it, to and from JSON, and derives from
 * that status which actions to hide. Both decoders fill a local value and move it into the target
 * last, so an exception part-way leaves the caller's object as it was.
 */
#include "palvex/core/channel/CompanionSnapshot.hpp"

#include <chrono>

#include "palvex/core/catalogue/ActionRegistry.hpp"
#include "palvex/core/catalogue/BuiltInActions.hpp"

namespace palvex {

// The value is built once, so its checkedAt is the time of the first call in this process, not of
// the current one.
const CompanionStatus& CompanionStatus::absent() {
  // Whole seconds, as documents hold them, so the value reads back equal.
  static const CompanionStatus status{false, false, std::nullopt,
                                      std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now())};
  return status;
}

void to_json(Json& json, const CompanionStatus& status) {
  json = Json::object();
  json["isInstalled"] = status.isInstalled;
  json["isExtensionEnabled"] = status.isExtensionEnabled;
  if (status.version) json["version"] = *status.version;
  json["checkedAt"] = status.checkedAt;
}

void from_json(const Json& json, CompanionStatus& status) {
  requireObject(json);
  CompanionStatus decoded;
  decoded.isInstalled = requireValue<bool>(json, "isInstalled");
  decoded.isExtensionEnabled = requireValue<bool>(json, "isExtensionEnabled");
  decoded.version = optionalValue<std::string>(json, "version");
  decoded.checkedAt = requireValue<Date>(json, "checkedAt");
  status = std::move(decoded);
}

// Nothing is hidden while the bundlet is not installed; once it is, the state of its extension
// picks which of the two sets goes.
std::set<ActionID> CompanionSnapshot::hiddenActions() const {
  if (!bundlet.isInstalled) return {};
  return bundlet.isExtensionEnabled ? BuiltInActions::archiveFamily() : BuiltInActions::bundletEntries();
}

void to_json(Json& json, const CompanionSnapshot& snapshot) {
  json = Json::object();
  json["schemaVersion"] = snapshot.schemaVersion;
  json["bundlet"] = snapshot.bundlet;
}

void from_json(const Json& json, CompanionSnapshot& snapshot) {
  requireObject(json);
  CompanionSnapshot decoded;
  // A document without a schemaVersion counts as schema 1, so a status it holds is passed over
  // too.
  decoded.schemaVersion = integerOr<int>(json, "schemaVersion", 1);
  // The first schema had no status: whatever it holds under "bundlet" is ignored.
  decoded.bundlet = decoded.schemaVersion > 1 ? valueOr<CompanionStatus>(json, "bundlet", CompanionStatus::absent())
                                              : CompanionStatus::absent();
  snapshot = std::move(decoded);
}

}  // namespace palvex
