/*
 * Holds the English texts of the menu editor: its control bar, rows, removal prompt, preview,
 * quick options and open-with lists, the note on the companion archive application, and undo and
 * redo. A few keys, such as "common.remove" and "selection.single", have a general prefix, but
 * they are defined here with the texts they appear beside.
 */
#include "Texts.hpp"

#include <array>

namespace palvex::l10n {

namespace {

// In "menuEditor.remove.title" the numbers set the order: the first argument is the menu and the
// second the entry, though the sentence names the entry first. "Folder" and "Copy Path" give
// "Remove “Copy Path” from the Folder menu?". Swapping the arguments to match the sentence would
// turn the meaning round. For the summary of applications, 1 gives "1 app" while 0 and 4 take the
// plural, "0 apps" and "4 apps".
constexpr auto kTexts = std::to_array<L10nEntry>({
    // The control bar
    {"menuEditor.area", "Menu"},
    {"menuEditor.area.background", "Background"},
    {"menuEditor.area.folder", "Folder"},
    {"menuEditor.area.file", "File"},
    {"menuEditor.fileKind", "File kind"},
    {"menuEditor.selection", "Selection"},
    {"selection.single", "Single"},
    {"selection.multiple", "Multiple"},
    {"menuEditor.groups", "Menu entries"},
    {"menuEditor.preview", "Preview"},
    {"menuEditor.moreMenu", "More"},
    {"menuEditor.resetScene", "Reset This Menu"},
    {"menuEditor.resetAll", "Reset All Menus"},
    // Rows
    {"menuEditor.row.appMissing", "App missing"},
    {"menuEditor.row.appMissing.hint", "The application this action needs is not installed."},
    {"menuEditor.row.toolMissing", "Tool missing"},
    {"menuEditor.row.toolMissing.hint", "The command-line tool this action needs is not installed. The Tools page lists it."},
    {"menuEditor.row.settings", "Quick options"},
    {"menuEditor.row.remove", "Remove from menu"},
    {"menuEditor.addAction", "Add Action"},
    {"menuEditor.addToGroup %@", "Add to %@"},
    {"menuEditor.openApps.summary %lld", "%lld %{one:app|other:apps}"},
    {"menuEditor.customActions.display.inline", "Inline"},
    {"menuEditor.customActions.display.submenu", "Submenu"},
    // Removing
    {"menuEditor.remove.title %@ %@", "Remove “%2$@” from the %1$@ menu?"},
    {"menuEditor.remove.message", "You can add it back at any time."},
    {"common.remove", "Remove"},
    {"menuEditor.toast.removed %@", "Removed “%@”"},
    // The preview
    {"menuEditor.preview.empty", "No actions in this menu"},
    // Quick options
    {"menuEditor.popover.includedOptions", "Shown in the menu"},
    {"menuEditor.popover.defaultBehavior", "When chosen"},
    {"menuEditor.behavior.ask", "Ask every time"},
    {"menuEditor.behavior.remember", "Remember the last choice"},
    {"menuEditor.behavior.fixed %@", "Always use %@"},
    {"menuEditor.popover.customActionsDisplay", "Show script actions"},
    {"menuEditor.popover.customActionsHint",
     "Inline puts each script action into the menu itself; Submenu gathers them under one entry."},
    // Open-with applications
    {"menuEditor.openApps.launchersHint", "The editors and applications the menu offers to open the selection with."},
    {"menuEditor.openApps.terminalsHint", "The terminals the menu offers to open in the folder."},
    {"menuEditor.openApps.empty", "None installed"},
    {"menuEditor.openApps.add", "Add Application…"},
    {"menuEditor.openApps.rescan", "Rescan"},
    {"menuEditor.openApps.types", "File types"},
    {"menuEditor.openApps.remove", "Remove application"},
    {"menuEditor.openApps.list", "Applications"},
    {"openApps.scope.folders", "Folders"},
    {"openApps.scope.allFiles", "All files"},
    {"openApps.scope.extensions", "Extensions"},
    {"openApps.scope.extensions.placeholder", "md, txt, log"},
    // The companion archive application
    {"companion.bundlet.takeover", "Bundlet handles archives"},
    {"companion.bundlet.takeover.detail",
     "Bundlet and its file manager extension are installed, so the archive actions are left to it."},
    {"companion.bundlet.open", "Open Bundlet"},
    // The main window's edit actions
    {"window.undo", "Undo"},
    {"window.redo", "Redo"},
});

}  // namespace

// The areas feed one map in which the first definition of a key wins, so a key added here must not
// repeat one from another area, or one of the two texts is never shown.
std::span<const L10nEntry> menuEditorTexts() { return kTexts; }

}  // namespace palvex::l10n
