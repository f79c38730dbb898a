#pragma once

// The names of the documents in the container's "config" folder, spelled once
// for both programs: the application's stores write them, the file-manager
// extension reads most of them. The notifications that travel with them are
// in RequestChannel.hpp.

#include <string_view>

namespace palvex::DocumentNames {

inline constexpr std::string_view settings = "settings.json";
inline constexpr std::string_view menuConfiguration = "menu-configuration.json";
inline constexpr std::string_view actionPreferences = "action-preferences.json";
inline constexpr std::string_view customActions = "custom-actions.json";
inline constexpr std::string_view favoriteLocations = "favorite-locations.json";
inline constexpr std::string_view newFileTemplates = "new-file-templates.json";
inline constexpr std::string_view openApps = "open-apps.json";
inline constexpr std::string_view companions = "companions.json";
inline constexpr std::string_view installedTools = "tools.json";
// The application's alone; the extension never reads it.
inline constexpr std::string_view rememberedParameters = "remembered-parameters.json";

}  // namespace palvex::DocumentNames
