/*
 * Holds the English texts for text recognition, cropping, background removal and code reading.
 */
#include <array>

#include "Texts.hpp"

namespace palvex::l10n {

namespace {

// The counts stand after a colon, as in "Codes copied: %lld", so the same words fit 1 and 5 and no
// plural block is needed.
constexpr auto kTexts = std::to_array<L10nEntry>({
    // Text recognition
    {"ocr.result.title %@", "Text in “%@”"},
    {"ocr.result.empty", "No text was found in this image."},
    {"feedback.textCopied %lld", "Text copied (lines: %lld)"},

    // Crop
    {"image.suffix.cropped", "Cropped"},
    {"feedback.cropped", "Image cropped"},

    // Background removal
    {"image.suffix.cutout", "Cut-out"},
    {"feedback.backgroundRemoved", "Background removed"},

    // QR codes and barcodes
    {"qr.result.title %@", "Codes in “%@”"},
    {"feedback.qrCopied %lld", "Codes copied: %lld"},
});

}  // namespace

std::span<const L10nEntry> imagesSingleTexts() { return kTexts; }

}  // namespace palvex::l10n
