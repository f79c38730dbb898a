#include <array>

#include "Texts.hpp"

namespace palvex::l10n {

namespace {

constexpr auto kTexts = std::to_array<L10nEntry>({
    // Writing results beside their destination
    {"output.nothingWritten %@", "Nothing was written for %@."},
});

}  // namespace

std::span<const L10nEntry> mediaTexts() { return kTexts; }

}  // namespace palvex::l10n
