/*
 * Supplies the wording for archive failures, for the details kept with them and for notes about
 * items that were left out. Most entries are whole sentences, while the run details are lower-case
 * fragments meant to stand inside other text. The strings keep their placeholders, and
 * archiveTexts() passes the table on unformatted.
 */
#include <array>

#include "Texts.hpp"

namespace palvex::l10n {

namespace {

// Where a text takes two values, their order matters, since both are %@ and a swap would go
// unnoticed: "notEnoughSpace" wants the space needed and then the space free, "cannotWrite" the
// name and then the reason. The latter adds its own full stop, so the reason should come without
// one. Plural forms can cover the verb as well: 1 gives "1 item was skipped as unsafe." and 3
// gives "3 items were skipped as unsafe."
constexpr auto kTexts = std::to_array<L10nEntry>({
    // Errors of the archive service: the cause, in the user's words
    {"archive.error.unsupported %@", "%@ is not an archive Palvex can open."},
    {"archive.error.timedOut", "It took too long and was stopped."},
    {"archive.error.destinationNotWritable %@", "Cannot write into %@."},
    {"archive.error.passwordRequired %@", "%@ is password-protected."},
    {"archive.error.wrongPassword %@", "The password for %@ is incorrect."},
    {"archive.error.toolRequired %@", "This archive needs %@. Install it under Settings › External Tools."},
    {"archive.error.unreadable", "The archive is damaged or incomplete, or not in a format Palvex can read."},
    {"archive.error.damaged %@", "The archive is damaged: \u201c%@\u201d in it does not match its checksum."},
    {"archive.error.damagedArchive", "The archive is damaged: its contents do not match their checksum."},
    {"archive.error.tooLarge %@", "Unpacking was stopped after %@: the contents are far larger than the archive."},
    {"archive.error.notEnoughSpace %@ %@",
     "There is not enough free space: unpacking needs %@ and the disk has %@ free."},
    {"archive.error.noSpaceLeft %@", "There is not enough free space: the disk has %@ free."},
    {"archive.error.cannotWrite %@ %@", "\u201c%@\u201d could not be written: %@."},
    {"archive.error.diskFull", "The disk is full."},
    {"archive.error.permissionDenied", "A file could not be read or written: permission was denied."},
    {"archive.error.itemMissing", "An item to add to it could not be found."},
    {"archive.error.notWritten", "The archive could not be written."},
    // Details of a failed run, kept with the error
    {"archive.noOutput", "no output"},
    {"archive.exitCode %lld", "exit code %lld"},
    // Members left out of an extraction
    {"archive.unsafeEntry %@ %@", "Skipped %@: %@"},
    {"archive.unsafeSkipped %lld", "%lld %{one:item was|other:items were} skipped as unsafe."},
    // Items left out of an archive being made
    {"archive.specialLeftOut %lld",
     "%lld %{one:item was|other:items were} left out: named pipes, sockets and devices cannot be archived."},
});

}  // namespace

// Gives read-only access to the table, which the unnamed namespace hides from other source files;
// that is also why kTexts can be reused as a name elsewhere.
std::span<const L10nEntry> archiveTexts() { return kTexts; }

}  // namespace palvex::l10n
