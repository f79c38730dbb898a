#pragma once

// The application's settings document, "settings.json" in the "config" folder.
// The file-manager extension reads showMenuIcons, collapseRarelyUsed,
// watchesExternalVolumes and the two smart-rename switches.

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "palvex/core/catalogue/ExternalTool.hpp"
#include "palvex/core/channel/DocumentNames.hpp"
#include "palvex/stores/AIProviderKind.hpp"
#include "palvex/support/Json.hpp"

namespace palvex {

enum class AppearanceMode { system, light, dark };
inline constexpr std::array<AppearanceMode, 3> kAllAppearanceModes = {AppearanceMode::system, AppearanceMode::light,
                                                                      AppearanceMode::dark};

// What happens when an output's name is taken.
enum class ConflictPolicy { ask, keepBoth, replace };
inline constexpr std::array<ConflictPolicy, 3> kAllConflictPolicies = {ConflictPolicy::ask, ConflictPolicy::keepBoth,
                                                                       ConflictPolicy::replace};

// Whether actions that can overwrite their source ask first, write a new file
// beside it, or overwrite it.
enum class OutputPolicy { ask, keepBoth, overwrite };
inline constexpr std::array<OutputPolicy, 3> kAllOutputPolicies = {OutputPolicy::ask, OutputPolicy::keepBoth,
                                                                   OutputPolicy::overwrite};

std::string_view rawValue(AppearanceMode mode);
std::string_view rawValue(ConflictPolicy policy);
std::string_view rawValue(OutputPolicy policy);
std::optional<AppearanceMode> appearanceModeFromRawValue(std::string_view text);
std::optional<ConflictPolicy> conflictPolicyFromRawValue(std::string_view text);
std::optional<OutputPolicy> outputPolicyFromRawValue(std::string_view text);

// JSON: the raw value; any other text throws DecodingError.
void to_json(Json& json, AppearanceMode mode);
void from_json(const Json& json, AppearanceMode& mode);
void to_json(Json& json, ConflictPolicy policy);
void from_json(const Json& json, ConflictPolicy& policy);
void to_json(Json& json, OutputPolicy policy);
void from_json(const Json& json, OutputPolicy& policy);

struct AppSettings {
  static constexpr std::string_view fileName = DocumentNames::settings;
  static constexpr std::int64_t currentSchemaVersion = 1;

  std::int64_t schemaVersion = currentSchemaVersion;
  // The store overwrites this with the login item's real state at every start.
  bool launchAtLogin = true;
  AppearanceMode appearance = AppearanceMode::system;
  bool showMenuIcons = true;
  bool collapseRarelyUsed = false;
  bool watchesExternalVolumes = true;
  ConflictPolicy conflictPolicy = ConflictPolicy::ask;
  OutputPolicy outputPolicy = OutputPolicy::ask;
  bool revealsResults = true;
  std::string transcriptionModel;
  bool smartRenameEnabled = true;
  bool smartBatchRenameEnabled = true;
  AIProviderKind aiProvider = AIProviderKind::openAI;
  std::string aiModel;  // empty: the provider kind's default model
  std::map<std::string, std::string> aiBaseURLs;  // keyed by provider kind raw value
  bool hasAcknowledgedAIPrivacyNotice = false;
  bool hasCompletedOnboarding = false;
  bool showMenuBarIcon = true;
  std::map<std::string, std::string> toolCustomPaths;  // keyed by tool raw value
  ToolPreferences toolPreferences;

  bool operator==(const AppSettings&) const = default;
};

// Writes every field under its own name. Reading gives each absent or null
// key its default; a value of the wrong type or an unknown enumeration text
// throws DecodingError. The older key "aiCustomBaseURL", when not empty, fills
// aiBaseURLs["compatible"] unless that entry exists; it is never written.
void to_json(Json& json, const AppSettings& settings);
void from_json(const Json& json, AppSettings& settings);

}  // namespace palvex
