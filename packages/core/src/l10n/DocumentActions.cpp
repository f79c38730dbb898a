/*
 * Supplies the outcome messages for document conversion and PDF actions, plus a few bare words
 * such as "Merged", as a constant table behind documentActionTexts().
 */
#include <array>

#include "Texts.hpp"

namespace palvex::l10n {

namespace {

// "error.document" takes the document's name and then the reason. It ends with that reason and
// adds no full stop, so the reason has to close the sentence itself.
constexpr auto kTexts = std::to_array<L10nEntry>({
    // Converting documents
    {"feedback.documentConverted", "Converted"},
    {"feedback.pdfCreated", "PDF created"},
    {"error.document %@ %@", "Could not convert the document \u201c%@\u201d: %@"},
    // PDF actions
    {"pdf.suffix.compressed", "compressed"},
    {"pdf.mergedName", "Merged"},
    {"pdf.imagesName", "Images"},
    {"feedback.pdfCompressed", "PDF compressed"},
    {"feedback.pdfMerged %lld", "Merged %lld %{one:PDF|other:PDFs}"},
    {"pdf.alreadyCompact %lld", "Already compact: %lld %{one:PDF|other:PDFs} could not be made smaller."},
});

}  // namespace

// Valid for the whole run, as the table is static.
std::span<const L10nEntry> documentActionTexts() { return kTexts; }

}  // namespace palvex::l10n
