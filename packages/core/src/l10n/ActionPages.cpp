/*
 * Holds the English wording for the settings pages about script actions, new-file templates and
 * favourite folders, together with the prompts and sheets that belong to them. Each entry pairs a
 * lookup key with the text to show, and the table is built at compile time. The table is private
 * to this source file, and actionPageTexts() is the one way to reach it. Nothing here formats a
 * text: placeholders such as %@ and the %{one:...|other:...} forms stay in the strings, to be
 * filled in after an entry has been looked up.
 */
#include "Texts.hpp"

#include <array>

namespace palvex::l10n {

namespace {

// The placeholders at the end of a key are part of it and repeat those of the text in type and
// order. They also keep keys apart: "customActions.timeout.seconds %lld" picks singular or plural
// from its number, giving "5 seconds" for 5, while "customActions.timeout.seconds %@" takes
// ready-made text and always says "seconds", so "1.5" gives "1.5 seconds". A changed placeholder
// therefore has to change in key, text and caller together. to_array counts the entries, so adding
// one needs no size, but it does not notice a key that is used twice.
constexpr auto kTexts = std::to_array<L10nEntry>({
    // Shared by the settings pages
    {"common.delete", "Delete"},
    {"common.save", "Save"},
    {"menuEditor.row.removeLocation", "Remove Location"},
    // Custom actions page
    {"customActions.section", "Script Actions"},
    {"customActions.empty.title", "No script actions yet"},
    {"customActions.empty.body", "Run your own shell scripts on the selected files from the file manager's menu."},
    {"customActions.new", "New Script Action"},
    {"customActions.subtitle", "Script actions appear in the file manager's context menu."},
    {"customActions.subtitle.reorder", "Drag actions to change their order in the menu."},
    {"customActions.enabled", "Enabled"},
    {"customActions.edit", "Edit"},
    {"customActions.deleteLabel", "Delete Script Action"},
    {"customActions.delete.title %@", "Delete \u201C%@\u201D?"},
    {"customActions.delete.message", "The script action and its script are deleted. This cannot be undone."},
    {"customActions.supportsMultiple", "Several items"},
    {"customActions.summary.perItem", "One run per item"},
    {"customAction.summary.notify", "Notifies"},
    {"customAction.summary.notifyWithOutput", "Notifies with output"},
    {"customActions.untitled", "Untitled Action"},
    {"customActions.template.comment", "Prints the SHA-256 checksum of every selected item."},
    // Editor sheet
    {"customActions.sheet.new", "New Script Action"},
    {"customActions.sheet.edit", "Edit Script Action"},
    {"customActions.sheet.name", "Name"},
    {"customActions.sheet.namePlaceholder", "My Action"},
    {"customActions.sheet.icon", "Icon"},
    {"customActions.sheet.target", "Works on"},
    {"customActions.sheet.fileTypes", "File types"},
    {"customActions.sheet.multiple", "Allow several items"},
    {"customActions.sheet.perItem", "Run once per item"},
    {"customActions.sheet.perItemHint", "Runs the script separately for each selected item."},
    {"customActions.sheet.script", "Script"},
    {"customActions.sheet.inputHint.short",
     "Items arrive as arguments, as JSON on standard input and in PALVEX_ITEMS_JSON."},
    {"customActions.sheet.parameters", "Parameters"},
    {"customActions.sheet.asksParameters", "Ask for values before each run"},
    {"customActions.sheet.asksParametersHint", "Otherwise the last values (or the defaults) are used."},
    {"customActions.sheet.output", "Output"},
    {"customActions.sheet.notify", "Show a notification"},
    {"customActions.sheet.notifyHint", "A notification tells you when the script has finished."},
    {"customActions.sheet.notifyWithOutput", "Include the output"},
    {"customActions.sheet.notifyDenied",
     "No notification service answers, or notifications are off for Palvex in Settings."},
    {"customActions.sheet.timeout", "Time limit"},
    {"customActions.sheet.timeoutHint", "The script is stopped when it runs longer."},
    {"customActions.sheet.add", "Add Action"},
    {"customActions.parameters.problem %lld", "Line %lld cannot be read"},
    {"customActions.parameters.kind.number", "Number"},
    {"customActions.parameters.kind.text", "Text"},
    {"customActions.parameters.kind.toggle", "On or off"},
    {"customActions.parameters.on", "On"},
    {"customActions.parameters.off", "Off"},
    {"customActions.parameters.default %@", "Default: %@"},
    {"customActions.help.open", "Help"},
    {"customActions.help.title", "Writing script actions"},
    {"customActions.help.body",
     "The script runs with its own interpreter line, or with /bin/sh.\n\n"
     "Selected items arrive as arguments, as JSON on standard input ({\"count\": N, \"items\": [{\"path\": ..., "
     "\"type\": \"file\"}]}) and in the variables PALVEX_COUNT, PALVEX_ITEMS_JSON and PALVEX_DIR.\n\n"
     "Declare parameters in comment lines; their values arrive as PALVEX_PARAM_<KEY>:\n"
     "# @param quality \"Quality\" number 1...100 = 80\n"
     "# @param mode \"Mode\" choice fast:Fast | slow:Slow = fast\n"
     "# @param loud \"Loud\" toggle = true\n"
     "# @param name \"Your name\" text"},
    {"customActions.aiPrompt.copy", "Copy AI Prompt"},
    {"customActions.aiPrompt.copied", "Copied"},
    {"customActions.aiPrompt.body",
     "Write a POSIX shell script for a Linux user's file-manager action. The selected paths arrive as arguments "
     "and as JSON on standard input; the variables PALVEX_COUNT, PALVEX_ITEMS_JSON and PALVEX_DIR are set. "
     "Declare options in comment lines such as: # @param quality \"Quality\" number 1...100 = 80 (kinds: number, "
     "choice value:Label | value, toggle, text); their values arrive as PALVEX_PARAM_<KEY>. Quote every path."},
    // File types, icons, time-outs
    {"customActions.fileTypes.all", "All files"},
    {"customActions.fileTypes.only", "Only these"},
    {"customActions.fileTypes.extensionsPlaceholder", "md, txt, json"},
    {"customActions.fileTypes.hint", "Separate extensions with commas or spaces."},
    {"customActions.icon.group.general", "General"},
    {"customActions.icon.group.image", "Images"},
    {"customActions.icon.group.media", "Media"},
    {"customActions.icon.group.document", "Documents"},
    {"customActions.icon.group.files", "Files"},
    {"customActions.icon.group.network", "Network"},
    {"customActions.icon.group.tools", "Tools"},
    {"customActions.icon.custom", "Icon name"},
    {"customActions.icon.customPlaceholder", "Any icon name"},
    {"customActions.icon.openSFSymbols", "Browse Icons"},
    {"customActions.icon.hint", "Pick an icon or type the name of one from the icon theme."},
    {"customActions.icon.invalid", "No icon has this name."},
    {"customActions.timeout.second", "1 second"},
    {"customActions.timeout.seconds %lld", "%lld %{one:second|other:seconds}"},
    {"customActions.timeout.seconds %@", "%@ seconds"},
    {"customActions.timeout.minute", "1 minute"},
    {"customActions.timeout.minutes %lld", "%lld %{one:minute|other:minutes}"},
    {"customActions.timeout.hour", "1 hour"},
    {"customActions.timeout.hours %lld", "%lld %{one:hour|other:hours}"},
    // Parameters prompt
    {"customActions.parameters.guide", "Choose the values for this run."},
    {"customActions.parameters.run", "Run"},
    // New-file name prompt
    {"newFile.prompt.title", "New File"},
    {"newFile.prompt.field", "File name"},
    {"newFile.prompt.hint", "Type a name with its extension."},
    {"newFile.prompt.button", "Create"},
    // Templates page and its sheet
    {"newFilePage.section", "Templates"},
    {"newFilePage.subtitle", "These templates appear under New File in the file manager's menu."},
    {"newFilePage.add", "Add Template"},
    {"newFilePage.customTemplate", "Custom Template\u2026"},
    {"newFilePage.removeLabel", "Remove Template"},
    {"newFilePage.remove.title %@", "Remove \u201C%@\u201D from the menu?"},
    {"newFilePage.delete.title %@", "Delete \u201C%@\u201D?"},
    {"newFilePage.delete.message", "The template is deleted."},
    {"templateSheet.title", "New Template"},
    {"templateSheet.name", "Name"},
    {"templateSheet.extension", "Extension"},
    {"templateSheet.content", "Content"},
    {"templateSheet.add", "Add"},
    {"templateSheet.extension.invalid %@", "\u201C%@\u201D cannot be a file name."},
    // Template picker
    {"template.picker.title", "New File from Template"},
    {"template.picker.create", "Create"},
    // Favourite locations page
    {"locationsPage.section", "Favourite Folders"},
    {"locationsPage.subtitle", "Copy to and Move to offer these folders."},
    {"locationsPage.add", "Add Folder\u2026"},
    {"locationsPage.panel.title", "Choose Folders"},
    {"locationsPage.remove.title %@", "Remove \u201C%@\u201D?"},
    {"locationsPage.missing %@", "\u201C%@\u201D is not a folder any more and was not added."},
    {"locationsPage.undecodable", "A folder whose name cannot be read was not added."},
});

}  // namespace

// Hands out a view of the table, not a copy. The span takes its length from the array, and it
// stays valid for the whole run because kTexts has static storage. The table is a compile-time
// constant, so calling this during start-up, before other globals are ready, or from several
// threads at once needs no extra care. The help text and the AI prompt in the table both spell out
// the @param syntax and the PALVEX_ variable names, so a change to either convention has to reach
// both texts.
std::span<const L10nEntry> actionPageTexts() { return kTexts; }

}  // namespace palvex::l10n
