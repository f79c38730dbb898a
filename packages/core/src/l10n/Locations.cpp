#include "Texts.hpp"

#include <array>

namespace palvex::l10n {

namespace {

constexpr auto kTexts = std::to_array<L10nEntry>({
    // Names of the favourite locations made from the user's standard folders
    {"location.desktop", "Desktop"},
    {"location.downloads", "Downloads"},
    {"location.documents", "Documents"},
});

}  // namespace

std::span<const L10nEntry> locationTexts() { return kTexts; }

}  // namespace palvex::l10n
