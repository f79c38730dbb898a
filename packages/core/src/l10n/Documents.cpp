/*
 * Supplies the error sentences for reading, rendering and writing PDFs as a constant table behind
 * documentTexts().
 */
#include <array>

#include "Texts.hpp"

namespace palvex::l10n {

namespace {

// "renderFailed" mixes types, so the page number must come before the file name. The range forms
// quoted in "invalidRange" (1-3, 5, 8-) need to stay in step with what the page-range input
// accepts.
constexpr auto kTexts = std::to_array<L10nEntry>({
    // Errors of the PDF service
    {"pdf.error.unreadable %@", "Cannot read %@ as a PDF."},
    {"pdf.error.encrypted %@", "%@ is password protected."},
    {"pdf.error.empty %@", "%@ has no pages."},
    {"pdf.error.invalidRange %@", "\u201c%@\u201d is not a valid page range. Use forms like 1-3, 5, 8-."},
    {"pdf.error.renderFailed %lld %@", "Page %lld of %@ could not be rendered."},
    {"pdf.error.writeFailed %@", "Writing %@ failed."},
    {"pdf.error.noImages", "None of the selected files could be read as images."},
});

}  // namespace

// Returns a view of the static table; the entries cannot be changed through it.
std::span<const L10nEntry> documentTexts() { return kTexts; }

}  // namespace palvex::l10n
