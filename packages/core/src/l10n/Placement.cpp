/*
 * Gives the wording for what happens when results are placed: details of notices, reasons a drive
 * refused a file, failed tool runs, and the prompts around hiding items. Most drive problems come
 * in a general form and some also in a form that names the drive and the item. A constant array
 * holds the pairs, and its accessor passes them to allAreas() as a read-only view.
 */
#include "Texts.hpp"

#include <array>

namespace palvex::l10n {

namespace {

// In the texts that name both, the drive comes before the item, and swapping the values would
// still format but mislead. For "file.problem.noRoom" the values Backup, film.mkv, 4 GB and 1 GB
// read "Not enough room on “Backup” for “film.mkv”: it needs 4 GB and 1 GB is free."; the sizes
// are %@, so they arrive as finished text. A doubled %% stands for one percent sign: 40 reads "40%
// smaller". The rule about names on Windows drives is spelled out three times, so edit the three
// together.
constexpr auto kTexts = std::to_array<L10nEntry>({
    // Details of notices: outputs, tools and sizes
    {"feedback.detail.overwritten", "Originals moved to the Trash"},
    {"feedback.detail.system", "System"},
    {"feedback.detail.saved %lld", "%lld%% smaller"},
    {"feedback.detail.grew %lld", "%lld%% larger"},
    // Why an outside tool failed
    {"customAction.error.timeout", "The tool took too long and was stopped."},
    {"customAction.error.exitCode %d", "The tool ended with exit status %d."},
    // Why the system refused to read or write a file
    {"file.problem.readOnly", "The folder is on a read-only drive, so nothing can be written there."},
    {"file.problem.permission", "Permission was denied: this file or folder may not be used that way."},
    {"file.problem.noSpace", "There is not enough space left on the drive."},
    {"file.problem.nameTooLong", "The name is too long for this drive."},
    {"file.problem.tooLarge", "The file is too large for this drive."},
    {"file.problem.io", "The drive could not read or write the data."},
    {"file.problem.gone", "The file or folder is no longer there."},
    {"file.problem.nameRefused",
     "The drive does not take this name: drives shared with Windows refuse names with \\ : * ? \" < > | or control "
     "characters, names that end in a dot or a space, and device names such as “aux”."},
    // The same, naming the drive and the user's item
    {"file.problem.noRoom %@ %@ %@ %@", "Not enough room on “%@” for “%@”: it needs %@ and %@ is free."},
    {"file.problem.noRoomLeft %@ %@ %@", "Not enough room on “%@” for “%@”: only %@ is free."},
    {"file.problem.readOnlyDrive %@ %@", "“%@” is a read-only drive, so “%@” cannot be written there."},
    {"file.problem.nameRefusedOn %@ %@",
     "“%@” does not take the name “%@”: drives shared with Windows refuse names with \\ : * ? \" < > | or control "
     "characters, names that end in a dot or a space, and device names such as “aux”."},
    {"file.problem.nameRefusedInside %@ %@",
     "“%@” does not take the name of an item in “%@”: drives shared with Windows refuse names with \\ : * ? \" < > | "
     "or control characters, names that end in a dot or a space, and device names such as “aux”."},
    {"file.problem.ownFolder %@",
     "Palvex left the original as it was, because it cannot write in its own data folder. %@"},
    // Copy and move
    {"error.transferIntoItself %@", "“%@” cannot be copied or moved into itself."},
    // Hide all and unhide all
    {"hideAll.confirm.title", "Hide all items in this folder?"},
    {"hideAll.confirm.message",
     "Every visible item in this folder will be hidden. “Show All Hidden Files” shows them again."},
    {"hideAll.confirm.button", "Hide All"},
    {"unhideAll.confirm.title", "Show the items hidden here?"},
    {"unhideAll.confirm.message", "The items that “Hide All Files” hid in this folder will be shown again."},
    {"unhideAll.confirm.button", "Show All"},
    {"feedback.hidden", "Items hidden"},
    {"feedback.unhidden", "Items shown"},
    {"hiddenFiles.error.lineBreak %@", "“%@” cannot be hidden because its name holds a line break."},
    {"hiddenFiles.error.dotName %@", "“%@” stays hidden because its name begins with a dot."},
    {"hiddenFiles.error.unrecordable %@", "“%@” was not hidden: its name cannot be recorded."},
});

}  // namespace

// Name and return type must agree with the declaration in Texts.hpp, since allAreas() calls
// through that declaration and a definition under another name would fail at link time.
std::span<const L10nEntry> placementTexts() { return kTexts; }

}  // namespace palvex::l10n
