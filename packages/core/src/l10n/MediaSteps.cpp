#include <array>

#include "Texts.hpp"

namespace palvex::l10n {

namespace {

constexpr auto kTexts = std::to_array<L10nEntry>({
    // Output names: "clip (frames)", "song (cover).jpg", "Merged.mp4"
    {"media.suffix.frames", "frames"},
    {"media.suffix.cover", "cover"},
    {"media.mergedName", "Merged"},
    // Notices
    {"feedback.gifCreated %lld", "GIF created (%lld %{one:frame|other:frames})"},
    {"feedback.framesSaved %lld", "%lld %{one:frame|other:frames} saved"},
    {"feedback.coverSaved", "Cover saved"},
    {"feedback.merged", "Files merged"},
    {"media.gif.shortened %lld", "Only the first %lld seconds of the video are in the GIF"},
    // Why a GIF tool run failed
    {"media.gif.emptyOutput", "it wrote an empty file"},
});

}  // namespace

std::span<const L10nEntry> mediaStepTexts() { return kTexts; }

}  // namespace palvex::l10n
