/*
 * Converts the settings and their three enumerations to and from JSON. Each enumeration travels as
 * its raw text, which the settings' own conversion picks up through the small overloads. Writing
 * puts out every field under a fixed key, and reading looks up the same keys with a
 * default-constructed AppSettings as the source of most fallbacks. A key renamed on one side only
 * would make a saved choice unreachable at the next load.
 */
#include "palvex/stores/AppSettings.hpp"

#include <string>

#include "Decoding.hpp"

namespace palvex {

using decoding::enumeration;
using decoding::fromRaw;
using decoding::textMapOr;

std::string_view rawValue(AppearanceMode mode) {
  switch (mode) {
    case AppearanceMode::system: return "system";
    case AppearanceMode::light: return "light";
    case AppearanceMode::dark: return "dark";
  }
  // Only a value outside the enumerators gets here, for example one cast from an integer; it is
  // written as "system", so the document still receives a known text.
  return "system";
}

std::string_view rawValue(ConflictPolicy policy) {
  switch (policy) {
    case ConflictPolicy::ask: return "ask";
    case ConflictPolicy::keepBoth: return "keepBoth";
    case ConflictPolicy::replace: return "replace";
  }
  return "ask";
}

std::string_view rawValue(OutputPolicy policy) {
  switch (policy) {
    case OutputPolicy::ask: return "ask";
    case OutputPolicy::keepBoth: return "keepBoth";
    case OutputPolicy::overwrite: return "overwrite";
  }
  return "ask";
}

// The three lookups search the kAll tables, so a new enumerator needs an entry there as well as a
// case in rawValue; with the case alone it could be written but not found again.
std::optional<AppearanceMode> appearanceModeFromRawValue(std::string_view text) {
  return fromRaw(kAllAppearanceModes, text);
}
std::optional<ConflictPolicy> conflictPolicyFromRawValue(std::string_view text) {
  return fromRaw(kAllConflictPolicies, text);
}
std::optional<OutputPolicy> outputPolicyFromRawValue(std::string_view text) {
  return fromRaw(kAllOutputPolicies, text);
}

void to_json(Json& json, AppearanceMode mode) { json = std::string(rawValue(mode)); }
void from_json(const Json& json, AppearanceMode& mode) { mode = enumeration(json, kAllAppearanceModes, "AppearanceMode"); }
void to_json(Json& json, ConflictPolicy policy) { json = std::string(rawValue(policy)); }
void from_json(const Json& json, ConflictPolicy& policy) {
  policy = enumeration(json, kAllConflictPolicies, "ConflictPolicy");
}
void to_json(Json& json, OutputPolicy policy) { json = std::string(rawValue(policy)); }
void from_json(const Json& json, OutputPolicy& policy) { policy = enumeration(json, kAllOutputPolicies, "OutputPolicy"); }

void to_json(Json& json, const AppSettings& s) {
  // Starts from an empty object so that nothing the target held before survives beside the keys
  // below.
  json = Json::object();
  json["schemaVersion"] = s.schemaVersion;
  json["launchAtLogin"] = s.launchAtLogin;
  json["appearance"] = s.appearance;
  json["showMenuIcons"] = s.showMenuIcons;
  json["collapseRarelyUsed"] = s.collapseRarelyUsed;
  json["watchesExternalVolumes"] = s.watchesExternalVolumes;
  json["conflictPolicy"] = s.conflictPolicy;
  json["outputPolicy"] = s.outputPolicy;
  json["revealsResults"] = s.revealsResults;
  json["transcriptionModel"] = s.transcriptionModel;
  json["smartRenameEnabled"] = s.smartRenameEnabled;
  json["smartBatchRenameEnabled"] = s.smartBatchRenameEnabled;
  json["aiProvider"] = s.aiProvider;
  json["aiModel"] = s.aiModel;
  json["aiBaseURLs"] = s.aiBaseURLs;
  json["hasAcknowledgedAIPrivacyNotice"] = s.hasAcknowledgedAIPrivacyNotice;
  json["hasCompletedOnboarding"] = s.hasCompletedOnboarding;
  json["showMenuBarIcon"] = s.showMenuBarIcon;
  json["toolCustomPaths"] = s.toolCustomPaths;
  json["toolPreferences"] = s.toolPreferences;
}

void from_json(const Json& json, AppSettings& out) {
  if (!json.is_object()) throw DecodingError("Expected the settings to be an object.");
  // Taking the fallbacks from a fresh value keeps the defaults in one place, the struct itself.
  const AppSettings d;
  AppSettings s;
  s.schemaVersion = integerOr(json, "schemaVersion", d.schemaVersion);
  s.launchAtLogin = valueOr(json, "launchAtLogin", d.launchAtLogin);
  s.appearance = valueOr(json, "appearance", d.appearance);
  s.showMenuIcons = valueOr(json, "showMenuIcons", d.showMenuIcons);
  s.collapseRarelyUsed = valueOr(json, "collapseRarelyUsed", d.collapseRarelyUsed);
  s.watchesExternalVolumes = valueOr(json, "watchesExternalVolumes", d.watchesExternalVolumes);
  s.conflictPolicy = valueOr(json, "conflictPolicy", d.conflictPolicy);
  s.outputPolicy = valueOr(json, "outputPolicy", d.outputPolicy);
  s.revealsResults = valueOr(json, "revealsResults", d.revealsResults);
  s.transcriptionModel = valueOr(json, "transcriptionModel", d.transcriptionModel);
  s.smartRenameEnabled = valueOr(json, "smartRenameEnabled", d.smartRenameEnabled);
  s.smartBatchRenameEnabled = valueOr(json, "smartBatchRenameEnabled", d.smartBatchRenameEnabled);
  s.aiProvider = valueOr(json, "aiProvider", d.aiProvider);
  s.aiModel = valueOr(json, "aiModel", d.aiModel);
  s.aiBaseURLs = textMapOr(json, "aiBaseURLs");
  // The older single custom endpoint.
  const auto legacyBaseURL = optionalValue<std::string>(json, "aiCustomBaseURL");
  // The old address moves into the map under the raw value of the `compatible` kind. try_emplace
  // keeps an entry that is already there: with "compatible" stored as A and "aiCustomBaseURL" as
  // B, the result is A; with no such entry it is B. Since to_json never writes "aiCustomBaseURL",
  // the next save drops it, and an endpoint the user removes later does not come back from it.
  if (legacyBaseURL && !legacyBaseURL->empty()) s.aiBaseURLs.try_emplace("compatible", *legacyBaseURL);
  s.hasAcknowledgedAIPrivacyNotice = valueOr(json, "hasAcknowledgedAIPrivacyNotice", d.hasAcknowledgedAIPrivacyNotice);
  s.hasCompletedOnboarding = valueOr(json, "hasCompletedOnboarding", d.hasCompletedOnboarding);
  s.showMenuBarIcon = valueOr(json, "showMenuBarIcon", d.showMenuBarIcon);
  s.toolCustomPaths = textMapOr(json, "toolCustomPaths");
  s.toolPreferences = valueOr(json, "toolPreferences", d.toolPreferences);
  // Assigned only after every field has been read, so an exception on the way leaves the caller's
  // settings as they were.
  out = std::move(s);
}

}  // namespace palvex
