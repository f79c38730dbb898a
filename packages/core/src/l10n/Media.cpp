/*
 * Holds the English texts for failures while reading or writing pictures, audio and video, and for
 * a destination that received nothing.
 */
#include <array>

#include "Texts.hpp"

namespace palvex::l10n {

namespace {

// The patterns with two placeholders take the name first and the reason second. A reason such as
// "it is the picture being read" has no capital or full stop because it reads on after the colon:
// "Writing a.png failed: it is the picture being read".
constexpr auto kTexts = std::to_array<L10nEntry>({
    // Writing results beside their destination
    {"output.nothingWritten %@", "Nothing was written for %@."},

    // Pictures
    {"image.error.unreadable %@", "Cannot read image %@."},
    {"image.error.empty %@", "%@ is empty: it holds no picture."},
    {"image.error.unsupportedOutput %@", "This computer cannot write %@ images."},
    {"image.error.encodeFailed %@", "Encoding %@ failed."},
    {"image.error.writeFailed %@ %@", "Writing %@ failed: %@"},
    {"image.error.destinationIsSource", "it is the picture being read"},

    // Audio and video
    {"media.error.unreadable %@", "Cannot read %@ as media."},
    {"media.error.noVideoTrack %@", "%@ has no video track."},
    {"media.error.noAudioTrack %@", "%@ has no audio track."},
    {"media.error.unsupportedOutput %@", "This computer cannot export %@."},
    {"media.error.exportFailed %@ %@", "Exporting %@ failed: %@"},
    {"media.error.noArtwork %@", "%@ has no embedded cover art."},
    {"media.error.writeFailed %@", "Writing %@ failed."},
});

}  // namespace

std::span<const L10nEntry> mediaTexts() { return kTexts; }

}  // namespace palvex::l10n
