/*
 * Names the program and words the parts around its pages: the tray menu, the question asked on
 * quitting and the sidebar of the main window. The pairs are constant, and allAreas() collects
 * them through the accessor below.
 */
#include "Texts.hpp"

#include <array>

namespace palvex::l10n {

namespace {

// The extension's state is worded twice, long under statusBar.extension and short under
// sidebar.extension, and the keys differ for a missing module: .notInstalled against .off. In the
// quit question one number steers both plural groups: 1 reads "1 action is running. Quit and stop
// it?" and 3 reads "3 actions are running. Quit and stop them?".
constexpr auto kTexts = std::to_array<L10nEntry>({
    {"app.name", "Palvex"},
    {"menu.preferences", "Preferences…"},
    // The tray item's menu
    {"statusBar.open", "Open Palvex"},
    {"statusBar.extension.on", "File Manager Extension: On"},
    {"statusBar.extension.notLoaded", "File Manager Extension: Not Loaded by Files"},
    {"statusBar.extension.notInstalled", "File Manager Extension: Not Installed"},
    {"statusBar.preferences", "Preferences…"},
    {"statusBar.checkUpdates", "Check for Updates…"},
    {"statusBar.about", "About Palvex"},
    {"statusBar.quit", "Quit Palvex"},
    // Asked by a quit while actions run
    {"app.quit.running %lld", "%lld %{one:action is|other:actions are} running. Quit and stop %{one:it|other:them}?"},
    {"app.quit.confirm", "Quit"},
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
    {"sidebar.extension.notLoaded", "Extension not loaded yet"},
    {"sidebar.extension.off", "Extension not installed"},
    {"sidebar.version %@", "Version %@"},
});

}  // namespace

// The length in the span comes from the array, so entries can be added without touching this line.
std::span<const L10nEntry> shellTexts() { return kTexts; }

}  // namespace palvex::l10n
