#include <array>

#include "Texts.hpp"

namespace palvex::l10n {

namespace {

constexpr auto kTexts = std::to_array<L10nEntry>({
    // Asked once, before smart rename first sends anything about the user's files
    {"ai.privacy.title", "Send file details to the AI service?"},
    {"ai.privacy.message %@",
     "Smart rename sends the names, sizes and dates of the selected files, short excerpts of their text and small "
     "preview pictures to %@. Nothing is sent until you agree, and you are asked only once."},
    {"ai.privacy.confirm", "Send and Suggest Names"},
});

}  // namespace

std::span<const L10nEntry> aiPrivacyTexts() { return kTexts; }

}  // namespace palvex::l10n
