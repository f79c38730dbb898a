#include "Texts.hpp"

#include <array>

namespace palvex::l10n {

namespace {

constexpr auto kTexts = std::to_array<L10nEntry>({
    {"app.name", "Palvex"},
    {"menu.preferences", "Preferences…"},
    // The tray item's menu
    {"statusBar.open", "Open Palvex"},
    {"statusBar.extension.enable", "Enable File Manager Extension"},
    {"statusBar.extension.disable", "Disable File Manager Extension"},
    {"statusBar.preferences", "Preferences…"},
    {"statusBar.checkUpdates", "Check for Updates…"},
    {"statusBar.about", "About Palvex"},
    {"statusBar.quit", "Quit Palvex"},
    // The main window's sidebar
    {"sidebar.pages", "Pages"},
    {"sidebar.group.menu", "Menu"},
    {"sidebar.group.extensions", "Extensions"},
    {"sidebar.group.settings", "Settings"},
    {"sidebar.contextMenu", "Context Menu"},
    {"sidebar.newFile", "New File"},
    {"sidebar.favoriteLocations", "Favorite Locations"},
    {"sidebar.customActions", "Custom Actions"},
    {"sidebar.preferences", "Preferences"},
    {"sidebar.permissions", "Permissions"},
    {"sidebar.tools", "External Tools"},
    {"sidebar.products", "Featured Apps"},
    {"sidebar.about", "About"},
    {"sidebar.extension.on", "File manager extension on"},
    {"sidebar.extension.off", "File manager extension off"},
    {"sidebar.version %@", "Version %@"},
});

}  // namespace

std::span<const L10nEntry> shellTexts() { return kTexts; }

}  // namespace palvex::l10n
