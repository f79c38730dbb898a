/*
 * Words the failures of text recognition, subject cut-outs and code reading, and hands them to
 * allAreas() as a constant view.
 */
#include <array>

#include "Texts.hpp"

namespace palvex::l10n {

namespace {

// A key with %@ expects one value: the languages for ocr.error.noLanguages, the picture for the
// subject.error entries. The key ocr.error.failed takes none.
constexpr auto kTexts = std::to_array<L10nEntry>({
    // Text recognition
    {"ocr.error.noLanguages %@", "No text recognition model is installed for the languages %@."},
    {"ocr.error.failed", "Text recognition failed."},

    // Subjects and codes in pictures
    {"subject.error.noSubject %@", "No subject was found in %@ to keep."},
    {"subject.error.maskFailed %@", "Separating the subject of %@ failed."},
    {"subject.error.noBarcode %@", "No QR code or barcode was found in %@."},
});

}  // namespace

// The view refers to static data, so callers may keep it.
std::span<const L10nEntry> recognitionTexts() { return kTexts; }

}  // namespace palvex::l10n
