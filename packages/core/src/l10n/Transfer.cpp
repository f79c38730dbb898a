/*
 * Supplies the English texts for copying, moving, trashing, linking and batch renaming, as a
 * compile-time table exposed through a span.
 */
#include <array>

#include "Texts.hpp"

namespace palvex::l10n {

namespace {

// Each key repeats the placeholders of its text in the same order, so a change to one must be made
// in the other. The plural choice takes no argument of its own: with a count of 1 the Trash
// question reads "Move 1 item to the Trash?", with 3 "Move 3 items to the Trash?".
constexpr auto kTexts = std::to_array<L10nEntry>({
    // Copy to and move to
    {"panel.copyTo.title", "Copy to"},
    {"panel.moveTo.title", "Move to"},
    {"feedback.copied", "Copied"},
    {"feedback.moved", "Moved"},
    {"transfer.undo.notMovedBack %@", "“%@” could not be moved back."},
    {"transfer.problem.sourceStays %@ %@ %@", "“%@” was not moved, because the original cannot be removed from “%@”: %@."},
    {"transfer.problem.sourceKept %@ %@ %@", "“%@” was copied to “%@”, but the original could not be removed: %@."},
    {"transfer.reason.readOnly", "read-only drive"},
    {"transfer.reason.permission", "permission denied"},
    // Move to the Trash
    {"trash.confirm.title %lld", "Move %lld %{one:item|other:items} to the Trash?"},
    {"trash.confirm.message", "You can put them back from the Trash later."},
    {"trash.confirm.button", "Move to Trash"},
    {"feedback.trashed", "Moved to the Trash"},
    {"trash.undo.notPutBack %@", "“%@” could not be put back."},
    {"trash.error.driveFull %@ %@", "“%@” was not moved to the Trash and stays where it was: “%@” is full."},
    // Symbolic links
    {"symlink.suffix", "link"},
    {"feedback.symlinkCreated", "Link created"},
    // Batch rename
    {"feedback.renamed.batch", "Renamed"},
    {"rename.failure.sourceMissing %@", "“%@” is no longer there."},
    {"rename.failure.destinationExists %@", "An item named “%@” already exists."},
    {"rename.failure.duplicate %@", "More than one item would be named “%@”."},
    {"rename.failure.system %@ %@", "“%@” could not be renamed: %@"},
});

}  // namespace

// The span stays valid for the whole run, because the table has static storage.
std::span<const L10nEntry> transferTexts() { return kTexts; }

}  // namespace palvex::l10n
