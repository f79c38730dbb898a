/*
 * Holds the English texts for shared buttons, choosers, progress, toasts and name conflicts as
 * pairs of key and text, and hands them out as one span.
 */
#include "Texts.hpp"

#include <array>

namespace palvex::l10n {

namespace {

// The placeholders are part of the key, so a caller must ask for the whole "progress.items %lld"
// to find its text. A percent sign in a text that gets filled is written twice: "%lld%%" with 40
// gives "40%".
constexpr auto kTexts = std::to_array<L10nEntry>({
    // Buttons every prompt and notice shares
    {"common.cancel", "Cancel"},
    {"common.ok", "OK"},
    {"common.copy", "Copy"},
    {"common.openLink", "Open Link"},
    {"common.undo", "Undo"},
    // Folder and application choosers
    {"panel.choose", "Choose"},
    {"panel.chooseApplication.title", "Choose an Application"},
    {"panel.chooseApplication.search", "Search applications"},
    // The progress panel
    {"progress.items %lld", "Items: %lld"},
    {"progress.completed %lld %lld", "%lld of %lld done"},
    {"progress.percent %lld", "%lld%%"},
    {"progress.itemPercent %@ %lld", "%@ · %lld%%"},
    {"progress.completedPercent %lld %lld %lld", "%lld of %lld done · %lld%%"},
    {"progress.cancel %@", "Cancel %@"},
    // Toasts
    {"feedback.undone", "Undone"},
    {"feedback.undoFailed %@", "Could not undo: %@"},
    // A name that is already taken
    {"conflict.title %@", "“%@” already exists"},
    {"conflict.message", "An item with the same name is already in this place. Keep both, or replace it?"},
    {"conflict.keepBoth", "Keep Both"},
    {"conflict.replace", "Replace"},
    {"conflict.applyToAll %lld", "Do the same for the remaining items (%lld)"},
});

}  // namespace

// A view of the static array, so nothing is copied and it stays valid while the program runs.
std::span<const L10nEntry> feedbackTexts() { return kTexts; }

}  // namespace palvex::l10n
