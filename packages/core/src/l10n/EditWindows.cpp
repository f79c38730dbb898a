/*
 * Supplies the labels, hints, status lines and problem notes of three windows: batch rename, crop
 * and upscale options. Each window's entries share a key prefix, which keeps equal words such as
 * "Prefix" as a mode and "Prefix" as a field separate, so one can be reworded without the other.
 * editWindowTexts() exposes the table as it stands, with counts and names still to be filled in.
 */
#include <array>

#include "Texts.hpp"

namespace palvex::l10n {

namespace {

// The type is named in to_array because a braced list of pairs gives the compiler nothing to
// deduce it from. "$1" in the regex hint is literal text for the user to read, since placeholders
// begin with a percent sign. "rename.execute %lld" needs a count, giving "Rename 1 File" or
// "Rename 4 Files", while "rename.execute.none" is the label without one. Characters such as "…"
// and "×" are written directly, so the file has to stay in UTF-8. Hints are full sentences with a
// full stop; the "rename.problem" notes are short fragments without one.
constexpr auto kTexts = std::to_array<L10nEntry>({
    // The batch-rename window
    {"rename.batch.title", "Batch Rename"},
    {"rename.mode.replace", "Replace"},
    {"rename.mode.prefix", "Prefix"},
    {"rename.mode.suffix", "Suffix"},
    {"rename.mode.sequence", "Sequence"},
    {"rename.mode.date", "Date"},
    {"rename.mode.regex", "Regex"},
    {"rename.mode.smart", "Smart"},
    {"rename.hint.replace", "Replaces every occurrence in each name, matching case."},
    {"rename.hint.prefix", "Puts the text before each name."},
    {"rename.hint.suffix", "Puts the text after each name, before the extension."},
    {"rename.hint.sequence", "Numbers the files in order, keeping their own names when the base name is empty."},
    {"rename.hint.date", "Puts today's date before each name."},
    {"rename.hint.regex", "Replaces matches of a regular expression; $1 inserts the first group."},
    {"rename.hint.smart", "Suggestions come from the AI service; edit any name before renaming."},
    {"rename.field.find", "Find"},
    {"rename.field.replacement", "Replace with"},
    {"rename.field.prefix", "Prefix"},
    {"rename.field.suffix", "Suffix"},
    {"rename.field.baseName", "Base name"},
    {"rename.field.start", "Start at"},
    {"rename.field.dateFormat", "Date format"},
    {"rename.field.pattern", "Pattern"},
    {"rename.field.template", "Replacement"},
    {"rename.regex.invalid", "This regular expression is not valid."},
    {"rename.smart.requirement", "What the names should say (optional)"},
    {"rename.smart.generate", "Suggest Names"},
    {"rename.smart.generating", "Suggesting…"},
    {"rename.smart.regenerate", "Suggest Again"},
    {"rename.smart.status.extracting", "Reading the files…"},
    {"rename.smart.status.generating", "Asking the AI service…"},
    {"rename.smart.status.done %lld", "Suggested names for %lld %{one:file|other:files}."},
    {"rename.fileCount %lld", "%lld %{one:file|other:files}"},
    {"rename.problem.empty", "Name is empty"},
    {"rename.problem.invalidName", "Name is not allowed"},
    {"rename.problem.duplicateInBatch", "Name used twice"},
    {"rename.problem.existsOnDisk", "Name already taken"},
    {"rename.problem.ruleFailed", "Name could not be worked out"},
    {"rename.problem.undecodableName", "Name cannot be read; left alone"},
    {"rename.problem.sourceMissing", "File is no longer there"},
    {"rename.execute %lld", "Rename %lld %{one:File|other:Files}"},
    {"rename.execute.none", "Rename"},
    // The crop window
    {"crop.title", "Crop"},
    {"crop.zoom", "Zoom"},
    {"crop.selectAll", "Select All"},
    {"crop.hint", "Drag to select the part to keep; drag the handles to adjust it."},
    {"crop.saveAs", "Save As…"},
    {"crop.overwrite", "Crop"},
    // The upscale-options window
    {"upscale.title", "Upscale"},
    {"upscale.guide", "Choose the engine and model that suit the picture. Larger scales take longer."},
    {"upscale.notInstalled", "Not installed"},
    {"upscale.model", "Model"},
    {"upscale.customModel.title %@", "%@ (custom)"},
    {"upscale.scale", "Scale"},
    {"upscale.scale.value %lld", "%lld×"},
    {"upscale.denoise", "Noise reduction"},
    {"upscale.tta", "Test-time augmentation (slower, slightly better)"},
    {"upscale.compressAfter", "Compress the result afterwards"},
    {"upscale.openTools", "Install more engines…"},
    {"upscale.run", "Upscale"},
});

}  // namespace

// Sits outside the unnamed namespace so that other source files can link to it, while the table
// itself stays private. The span's length follows the array, so new entries are included without a
// change here.
std::span<const L10nEntry> editWindowTexts() { return kTexts; }

}  // namespace palvex::l10n
