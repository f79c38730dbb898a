/*
 * Supplies the English texts for speech recognition notices as a compile-time table, which other
 * code reads through a span over static storage.
 */
#include <array>

#include "Texts.hpp"

namespace palvex::l10n {

namespace {

constexpr auto kTexts = std::to_array<L10nEntry>({
    {"feedback.transcribed", "Transcribed"},
    {"media.noSpeech %@", "No speech was recognised in %@."},
    {"media.needsModel", "No speech model is installed. Add one on the Tools page."},
});

}  // namespace

std::span<const L10nEntry> transcriptionTexts() { return kTexts; }

}  // namespace palvex::l10n
