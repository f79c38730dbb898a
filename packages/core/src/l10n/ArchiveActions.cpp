#include <array>

#include "Texts.hpp"

namespace palvex::l10n {

namespace {

constexpr auto kTexts = std::to_array<L10nEntry>({
    // Packing the selection into an archive
    {"archive.defaultName", "Archive"},
    {"feedback.compressed", "Compressed"},
    {"feedback.compressedEncrypted", "Compressed with a password"},
    {"feedback.compressedVolumes", "Compressed into volumes"},
    // Showing what an archive holds
    {"archive.info.summary %lld %lld %@", "%lld files, %lld folders, %@ unpacked"},
    {"archive.info.more %lld", "\u2026 and %lld more"},
});

}  // namespace

std::span<const L10nEntry> archiveActionTexts() { return kTexts; }

}  // namespace palvex::l10n
