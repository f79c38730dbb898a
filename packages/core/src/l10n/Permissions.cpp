/*
 * Holds the English wording for the first start, the permissions page, the repair notice, the
 * extension dialog and the about page. The key and text pairs form a constant array, and a single
 * accessor hands out a view of it, which allAreas() gathers with the views of the other areas.
 * Nothing here changes at run time, so no call has to come before another. The extension's states
 * (missing, installed but not loaded, loaded) are worded anew for several places, each under its
 * own keys.
 */
#include "Texts.hpp"

#include <array>

namespace palvex::l10n {

namespace {

// A state worded here exists in several sets: permissions.extension.enabled, .notLoaded and
// .disabled say the same as extensionDialog.installed, .notLoaded and .missing, so change them
// together. Shared wording such as "Copy" is also repeated under separate keys. Neighbouring
// literals are joined with nothing between them, so a broken line keeps its space: "which Files
// loads from " needs it, or the text would read "fromits". The specifiers are part of the key:
// "about.version %@ %@" announces two values, and 2.0 and beta would read "Version 2.0 (beta)".
constexpr auto kTexts = std::to_array<L10nEntry>({
    // The first-start page
    {"onboarding.title", "Add Palvex to Files"},
    {"onboarding.body",
     "Palvex puts its actions into the context menu of Files through an extension module, which Files loads from "
     "its extension folder."},
    {"onboarding.state.notInstalled", "The extension module is not installed yet."},
    {"onboarding.install", "To install it, run in a terminal:"},
    {"onboarding.copyInstall", "Copy"},
    {"onboarding.state.installedNotLoaded",
     "The extension module is installed. Files loads it once it is restarted."},
    {"onboarding.state.on", "The extension module is installed, and Files has loaded it."},
    {"onboarding.openSettings", "Set Up the Files Extension…"},
    {"onboarding.openSettings.again", "Show the Setup Again…"},
    {"onboarding.hint", "Once the module is installed, restart Files to load it."},

    // The permissions page
    {"permissions.section.extension", "Files Extension"},
    {"permissions.extension", "Extension module"},
    {"permissions.extension.enabled", "On"},
    {"permissions.extension.notLoaded", "Installed, not loaded"},
    {"permissions.extension.disabled", "Not installed"},
    {"permissions.extension.install", "To install it, run in a terminal:"},
    {"permissions.extension.copyInstall", "Copy"},
    {"permissions.extension.show", "Show Setup…"},
    {"permissions.extension.footer",
     "The actions of Palvex appear in Files only while its extension module is installed and Files has loaded it."},
    {"permissions.section.files", "Files and Folders"},
    {"permissions.files", "Access"},
    {"permissions.notNeeded", "Not needed on Linux"},
    {"permissions.files.footer", "Palvex works on the files you choose with your own rights; no access is granted."},
    {"permissions.section.notifications", "Notifications"},
    {"permissions.notifications", "Notifications"},
    {"permissions.notifications.checking", "Checking…"},
    {"permissions.notifications.allowed", "Allowed"},
    {"permissions.notifications.denied", "Off"},
    {"permissions.notifications.notAsked", "Not set"},
    {"permissions.openSystemSettings", "Open Settings…"},
    {"permissions.notifications.footer",
     "Finished work is reported with a desktop notification, or in a message of Palvex while notifications are off."},
    {"permissions.section.reset", "Privacy Records"},
    {"permissions.reset", "Reset privacy records"},
    {"permissions.reset.footer", "Linux keeps no privacy records of applications that could be reset."},

    // The repair notice
    {"permissions.repair.title", "Files has not loaded the extension"},
    {"permissions.repair.message.stale",
     "Files still runs another or an older copy of the extension. Restarting Files loads the installed one."},
    {"permissions.repair.message.unregistered",
     "The extension is installed, but Files was started before. Restarting Files loads it."},
    {"permissions.repair.action", "Restart Files…"},
    {"permissions.repair.done", "Files was restarted; it loads the installed extension."},
    {"permissions.repair.failed", "Files could not be restarted. Check that the module is installed, then try again."},
    {"permissions.restart.confirm.title", "Restart Files?"},
    {"permissions.restart.confirm.message", "Every Files window will close."},
    {"permissions.restart.confirm.action", "Restart Files"},

    // The "Files extension" dialog
    {"extensionDialog.title", "Files Extension"},
    {"extensionDialog.module", "Module"},
    {"extensionDialog.installed", "Installed, and loaded by Files"},
    {"extensionDialog.notLoaded", "Installed; Files loads it once it is restarted"},
    {"extensionDialog.missing", "Not installed"},
    {"extensionDialog.install", "To install it, run in a terminal:"},
    {"extensionDialog.remove", "To remove it, run:"},
    {"extensionDialog.copyInstall", "Copy"},
    {"extensionDialog.copyRemove", "Copy"},
    {"extensionDialog.note",
     "The extension folder belongs to the system, so Palvex never runs these commands itself. Restart Files "
     "afterwards."},
    {"extensionDialog.restart", "Restart Files"},
    {"extensionDialog.close", "Close"},

    // The about page
    {"about.version %@ %@", "Version %@ (%@)"},
    {"about.updates.packageManager", "Palvex is updated by your package manager, with the rest of the system."},
    {"about.links", "Links"},
    {"about.website", "Website"},
    {"about.feedback", "Send Feedback"},
    {"about.privacy", "Privacy Policy"},
    {"about.terms", "Terms of Use"},
    {"about.copyright", "Palvex is free software, made by its developers."},
});

}  // namespace

// Returns a pointer and a length, not a copy. The view stays valid after the call because kTexts
// has static storage; an ordinary local array in its place would leave the span dangling. The
// function stands outside the unnamed namespace because allAreas() calls it from other source
// files, while the array stays private to this one. That is also why the sibling files can use the
// name kTexts again without a clash.
std::span<const L10nEntry> permissionTexts() { return kTexts; }

}  // namespace palvex::l10n
