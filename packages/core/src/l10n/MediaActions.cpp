#include <array>

#include "Texts.hpp"

namespace palvex::l10n {

namespace {

constexpr auto kTexts = std::to_array<L10nEntry>({
    // Suffix of an output that would otherwise take its source's name: "song (converted).mp3"
    {"media.suffix.converted", "converted"},
    // Notices
    {"feedback.audioExtracted", "Audio extracted"},
    {"feedback.audioConverted", "Audio converted"},
    // Media information, one line each
    {"media.info.duration %@", "Duration: %@"},
    {"media.info.video %@ %@ %@", "Video: %@, %@, %@ fps"},
    {"media.info.audio %@ %@ %@", "Audio: %@, %@ %{one:channel|other:channels}, %@ Hz"},
    {"media.info.bitRate %@", "Bit rate: %@"},
    {"media.info.fileSize %@", "Size: %@"},
    {"media.info.title %@", "Title: %@"},
    {"media.info.artist %@", "Artist: %@"},
    {"media.info.album %@", "Album: %@"},
    {"media.info.artwork", "Has cover art"},
    // Failures of single files
    {"media.needsFFmpeg %@", "Writing %@ needs FFmpeg. Install it under Settings › External Tools."},
    {"media.ffmpeg.emptyOutput", "it wrote an empty file"},
});

}  // namespace

std::span<const L10nEntry> mediaActionTexts() { return kTexts; }

}  // namespace palvex::l10n
