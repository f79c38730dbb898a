/*
 * Explains to the user why a smart rename brought no names, from a refused key to an unreachable
 * service. The accessor gives allAreas() a view of these constant pairs.
 */
#include <array>

#include "Texts.hpp"

namespace palvex::l10n {

namespace {

// A refused key and an invalid key are separate cases: unauthorized means the service turned the
// key down, invalidKey that the key holds a character which cannot be sent. The text
// rename.smart.unavailable, for no service at all, is in Pipeline.cpp.
constexpr auto kTexts = std::to_array<L10nEntry>({
    // Why the batch-rename window got no smart names
    {"rename.smart.error.failed %@", "The AI service could not suggest names: %@"},
    {"rename.smart.error.countMismatch", "The AI service did not suggest one name for each file. Try again."},
    {"rename.smart.error.privacyDeclined", "Smart rename was cancelled. No file content was sent."},
    {"rename.smart.error.unauthorized", "The AI service refused the API key. Check it in Settings › AI Service."},
    {"rename.smart.error.invalidKey",
     "The API key is not valid: it holds a line break or another character that cannot be sent. Check it in "
     "Settings › AI Service."},
    {"rename.smart.error.unreachable", "The AI service could not be reached. Check the connection and try again."},
});

}  // namespace

// Returns a view and copies no text.
std::span<const L10nEntry> smartRenameTexts() { return kTexts; }

}  // namespace palvex::l10n
