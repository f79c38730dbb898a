#include "Texts.hpp"

#include <array>

namespace palvex::l10n {

namespace {

constexpr auto kTexts = std::to_array<L10nEntry>({
    // Names of the built-in new-file templates
    {"template.txt", "Text File"},
    {"template.md", "Markdown File"},
    {"template.docx", "Document (.docx)"},
    {"template.xlsx", "Spreadsheet (.xlsx)"},
    {"template.json", "JSON File"},
});

}  // namespace

std::span<const L10nEntry> templateTexts() { return kTexts; }

}  // namespace palvex::l10n
