/*
 * Supplies the titles, prompts and outcome messages for packing a selection, unpacking archives
 * and summing up what an archive holds. The table is fixed at compile time and reached through
 * archiveActionTexts(), with numbers and names still to be filled in.
 */
#include <array>

#include "Texts.hpp"

namespace palvex::l10n {

namespace {

// One number may steer several plural forms: in the Bundlet offer, 1 gives "1 archive ... may open
// it" and 2 gives "2 archives ... may open them". The summary takes files, folders and then the
// unpacked size, in that order. "Gave up after three wrong passwords." has its number written out,
// so it must change along with the limit on attempts.
constexpr auto kTexts = std::to_array<L10nEntry>({
    // Packing the selection into an archive
    {"archive.defaultName", "Archive"},
    {"feedback.compressed", "Compressed"},
    {"feedback.compressedEncrypted", "Compressed with a password"},
    {"feedback.compressedVolumes", "Compressed into volumes"},
    // Unpacking archives
    {"archive.extractTo.title", "Extract To"},
    {"archive.password.title %@", "Password for \u201c%@\u201d"},
    {"archive.password.message", "This archive is protected by a password."},
    {"archive.password.wrong", "The password was wrong. Try again."},
    {"archive.password.tooMany", "Gave up after three wrong passwords."},
    {"archive.needsSevenZip.title", "7-Zip Needed"},
    {"archive.needsSevenZip.message", "This archive can only be unpacked with 7-Zip, which is not installed."},
    {"archive.needsSevenZip.install", "Install 7-Zip\u2026"},
    {"feedback.extracted", "Extracted"},
    {"companion.bundlet.offer.title", "Open in Bundlet?"},
    {"companion.bundlet.offer.message %lld", "%lld %{one:archive|other:archives} could not be extracted. Bundlet may open %{one:it|other:them}."},
    {"companion.bundlet.offer.open", "Open in Bundlet"},
    {"companion.bundlet.handedOff", "Handed to Bundlet"},
    // Showing what an archive holds
    {"archive.info.summary %lld %lld %@", "%lld %{one:file|other:files}, %lld %{one:folder|other:folders}, %@ unpacked"},
    {"archive.info.more %lld", "\u2026 and %lld more"},
});

}  // namespace

// A view of the static table; nothing is copied or allocated.
std::span<const L10nEntry> archiveActionTexts() { return kTexts; }

}  // namespace palvex::l10n
