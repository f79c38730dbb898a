#include "Texts.hpp"

#include <array>

namespace palvex::l10n {

namespace {

constexpr auto kTexts = std::to_array<L10nEntry>({
    // Which items a script action receives
    {"customAction.target.files", "Files"},
    {"customAction.target.folders", "Folders"},
    {"customAction.target.filesAndFolders", "Files and Folders"},
    // What happens with a script's output
    {"customAction.output.none", "None"},
    {"customAction.output.clipboard", "Copy to Clipboard"},
    // Jobs that several outside tools can do
    {"tools.slot.jpegCompressor", "JPEG Compression"},
    {"tools.slot.pngCompressor", "PNG Compression"},
    {"tools.slot.gifEncoder", "GIF Encoding"},
    {"tools.slot.videoEncoder", "Video Encoding"},
    {"tools.slot.pdfCompressor", "PDF Compression"},
});

}  // namespace

std::span<const L10nEntry> scriptActionTexts() { return kTexts; }

}  // namespace palvex::l10n
