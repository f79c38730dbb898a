#include <array>

#include "Texts.hpp"

namespace palvex::l10n {

namespace {

constexpr auto kTexts = std::to_array<L10nEntry>({
    // Suffix of a compressed video: "talk (compressed).mp4"
    {"media.suffix.compressed", "compressed"},
    // Notices
    {"feedback.videosConverted", "Videos converted"},
    {"feedback.videosCompressed", "Videos compressed"},
    {"media.alreadyCompact %lld", "Already compact: %lld %{one:video|other:videos} would not get smaller"},
});

}  // namespace

std::span<const L10nEntry> videoActionTexts() { return kTexts; }

}  // namespace palvex::l10n
