/*
 * Holds the English texts for work on pictures: suffixes of output names, notices, the custom-size
 * prompt and failures.
 */
#include <array>

#include "Texts.hpp"

namespace palvex::l10n {

namespace {

// The suffixes are bare words, so the space and brackets of "photo (compressed).jpg" must come
// from whoever builds the name. The size prompt writes "50%" with a single percent sign because
// L10n::string returns a text unfilled, where a doubled sign would show as two.
constexpr auto kTexts = std::to_array<L10nEntry>({
    // Suffixes of output names: "photo (compressed).jpg"
    {"image.suffix.compressed", "compressed"},
    {"image.suffix.resized", "resized"},
    {"image.suffix.rotated", "rotated"},
    {"image.suffix.clean", "clean"},
    // Notices
    {"feedback.imagesCompressed", "Images compressed"},
    {"feedback.imagesResized", "Images resized"},
    {"feedback.imagesConverted", "Images converted"},
    {"feedback.imagesRotated", "Images rotated"},
    {"feedback.metadataRemoved", "Metadata removed"},
    {"image.alreadyCompact %lld", "Already compact: %lld %{one:picture|other:pictures} would not get smaller"},
    // The custom-size prompt
    {"image.customSize.title", "Custom Size"},
    {"image.customSize.message", "Enter a width (800), a width and height (1920x1080) or a percentage (50%)."},
    {"image.customSize.placeholder", "1920x1080"},
    {"image.customSize.invalid", "Enter a size such as 800, 1920x1080 or 50%."},
    // Failures of single pictures
    {"image.svgUnsupported", "SVG images cannot be processed."},
    {"image.needsWebP", "Writing WebP needs cwebp. Install it under Settings › External Tools."},
    {"image.tool.noPicture %@", "it wrote no %@ picture"},
});

}  // namespace

std::span<const L10nEntry> imageTexts() { return kTexts; }

}  // namespace palvex::l10n
