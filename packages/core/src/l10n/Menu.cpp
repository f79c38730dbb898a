/*
 * Holds the English texts for entries that the menu composer adds by itself.
 */
#include "Texts.hpp"

#include <array>

namespace palvex::l10n {

namespace {

// The key "action.open.in" has no %@ although its text takes one argument, so it must be looked up
// by the bare name.
constexpr auto kTexts = std::to_array<L10nEntry>({
    // Entries the menu composer makes itself
    {"menu.companion.notInstalled", "Not Installed"},
    {"menu.location.other", "Other…"},
    {"menu.application.other", "Other…"},
    {"menu.newFile.custom", "New File…"},
    {"menu.newFile.fromTemplate", "From Template…"},
    {"menu.more", "More"},
    {"menu.openPalvex", "Open Palvex"},
    {"action.open.in", "Open in %@"},
});

}  // namespace

std::span<const L10nEntry> menuTexts() { return kTexts; }

}  // namespace palvex::l10n
