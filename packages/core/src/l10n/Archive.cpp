#include <array>

#include "Texts.hpp"

namespace palvex::l10n {

namespace {

constexpr auto kTexts = std::to_array<L10nEntry>({
    // Errors of the archive service
    {"archive.error.unsupported %@", "%@ is not an archive Palvex can open."},
    {"archive.error.toolFailed %@ %@", "%@ failed: %@"},
    {"archive.error.timedOut %@", "%@ took too long and was stopped."},
    {"archive.error.destinationNotWritable %@", "Cannot write into %@."},
    {"archive.error.passwordRequired %@", "%@ is password-protected."},
    {"archive.error.wrongPassword %@", "The password for %@ is incorrect."},
    {"archive.error.toolRequired %@", "This archive needs %@. Install it under Settings › External Tools."},
    // Details of a failed run
    {"archive.noOutput", "no output"},
    {"archive.exitCode %lld", "exit code %lld"},
    {"archive.expansionLimit %lld",
     "unpacking was stopped after %lld bytes; the contents are far larger than the archive"},
    {"archive.freeSpaceLimit %lld", "unpacking was stopped to leave %lld bytes free on the disk"},
    // Members left out of an extraction
    {"archive.unsafeEntry %@ %@", "Skipped %@: %@"},
    {"archive.unsafeSkipped %lld", "%lld %{one:item was|other:items were} skipped as unsafe."},
});

}  // namespace

std::span<const L10nEntry> archiveTexts() { return kTexts; }

}  // namespace palvex::l10n
