/*
 * Holds the English texts of the windows that ask for options before work starts: encrypted and
 * split archives, saved frames, merge order and where results go, together with the file
 * information window. The archive notes come in pairs, since what the user gets differs between
 * ZIP and 7z and depends on whether 7-Zip is there.
 */
#include <array>

#include "Texts.hpp"

namespace palvex::l10n {

namespace {

// Limits written as plain words, such as the 0.1 seconds in "frames.invalid", are not filled from
// code, so a changed limit needs a changed text. By the hint, "100 MB" means 100 × 1,048,576 =
// 104,857,600 bytes. In "frames.projected.capped" the block follows the first count and holds the
// verb too: 900 and 300 give "900 frames fit the video; the first 300 will be saved." Where a text
// is split over two literals, the space before the first closing quote keeps the joined words
// apart.
constexpr auto kTexts = std::to_array<L10nEntry>({
    // Archive options
    {"archive.options.title", "Encrypted Archive"},
    {"archive.volumes.title", "Split Archive"},
    {"archive.options.format", "Format"},
    {"archive.options.format.zip", "ZIP"},
    {"archive.options.format.sevenZip", "7z"},
    {"archive.options.level", "Compression"},
    {"archive.level.store", "Store"},
    {"archive.level.fast", "Fast"},
    {"archive.level.normal", "Normal"},
    {"archive.level.best", "Best"},
    {"archive.options.password", "Password"},
    {"archive.options.confirm", "Confirm Password"},
    {"archive.options.show", "Show password"},
    {"archive.options.mismatch", "The passwords do not match."},
    {"archive.volumes.size", "Volume size"},
    {"archive.volumes.100mb", "100 MB"},
    {"archive.volumes.500mb", "500 MB"},
    {"archive.volumes.1gb", "1 GB"},
    {"archive.volumes.2gb", "2 GB"},
    {"archive.volumes.custom", "Custom"},
    {"archive.volumes.customMB", "Custom size in MB"},
    {"archive.volumes.hint", "Sizes are in mebibytes (1 MB = 1,048,576 bytes)."},
    {"archive.options.aes", "A ZIP archive encrypted with AES-256 by 7-Zip. File names stay readable."},
    {"archive.options.aes7z", "A 7z archive encrypted with AES-256. File names are encrypted too."},
    {"archive.volumes.noteZip", "A split ZIP archive: the last part ends in .zip, the others in .z01, .z02 …"},
    {"archive.volumes.note7z", "A 7z archive split by 7-Zip into parts ending in .001, .002 …"},
    {"archive.options.legacy",
     "Without 7-Zip the archive uses the old ZIP encryption, which is weak and should not protect anything "
     "important."},
    {"archive.volumes.legacy", "Without 7-Zip the archive is split by the zip tool into .z01, .z02 … parts."},
    {"archive.options.install", "Install 7-Zip"},
    {"archive.options.installing", "Installing 7-Zip…"},
    {"archive.options.installFailed", "7-Zip could not be installed."},
    {"archive.options.installCommand", "Install it with: sudo apt install 7zip"},
    {"archive.options.openTools", "Tools…"},
    {"archive.options.compress", "Compress"},
    // Frame options
    {"frames.title", "Save Frames"},
    {"frames.interval", "Every"},
    {"frames.seconds", "seconds"},
    {"frames.limit", "At most"},
    {"frames.limit.custom", "Custom"},
    {"frames.limit.unit", "frames"},
    {"frames.tooMany %lld", "At most %lld %{one:frame|other:frames} can be saved."},
    {"frames.invalid", "Enter an interval of at least 0.1 seconds and a limit above 0."},
    {"frames.projected %lld", "%lld %{one:frame|other:frames} will be saved."},
    {"frames.projected.capped %lld %lld", "%lld %{one:frame fits|other:frames fit} the video; the first %lld will be saved."},
    {"frames.start", "Save Frames"},
    // Merge order
    {"merge.hint", "Drag the files, or select one and move it, into the order in which they are joined."},
    {"merge.list", "Files in joining order"},
    {"merge.moveUp", "Move Up"},
    {"merge.moveDown", "Move Down"},
    {"merge.start %lld", "Merge %lld %{one:File|other:Files}"},
    // Output mode
    {"output.windowTitle", "Output"},
    {"output.title.images %lld", "Where should the results of %lld %{one:image|other:images} go?"},
    {"output.title.videos %lld", "Where should the results of %lld %{one:video|other:videos} go?"},
    {"output.keepBoth", "Keep Both"},
    {"output.keepBoth.detail", "Write each result as a new file beside its source."},
    {"output.overwrite", "Overwrite"},
    {"output.overwrite.detail", "Replace each source with its result. The originals go to the Trash."},
    {"output.remember", "Remember this choice"},
    {"output.remember.hint", "You can change it later in Settings."},
    {"output.continue", "Continue"},
    // File information
    {"info.title", "Information"},
    {"info.size", "Size"},
    {"info.created", "Created"},
    {"info.modified", "Modified"},
    {"info.path", "Path"},
    {"info.items %lld", "%lld %{one:item|other:items}"},
    {"info.copyPath", "Copy Path"},
    {"info.reveal", "Show in File Manager"},
});

}  // namespace

// The array takes its size from its entries, so a new text needs no count changed. Lookups find it
// as long as allAreas includes this span.
std::span<const L10nEntry> optionWindowTexts() { return kTexts; }

}  // namespace palvex::l10n
