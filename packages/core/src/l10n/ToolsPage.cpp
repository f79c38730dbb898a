/*
 * Supplies the wording of the external tools page: what tools add, where a tool came from, how its
 * installation stands, and the help for custom upscale models and speech models. One constant
 * array holds the pairs, grouped by the part of the page they belong to, and the accessor at the
 * end gives allAreas() a read-only view of it. Many rows are built from families of keys that
 * share a prefix and differ in the last part, so an added tool or capability usually needs an
 * entry in more than one family.
 */
#include <array>

#include "Texts.hpp"

namespace palvex::l10n {

namespace {

// The middle part of a tools.gain key repeats a tools.capability key: tools.gain.pdf.merge belongs
// to tools.capability.pdf. With 2 and 3, status.partial reads "2 of 3"; customModels.count reads
// "1 model" for 1 and "3 models" for 3. The aiPrompt text takes one value, the models folder; its
// \" become plain quotes, so the reader gets sample JSON, and its braces have no % before them,
// unlike a plural group. The four engine names stand in both aiPrompt.body and
// customModels.help.body, so keep them alike. In help.body \n\n starts a new paragraph.
constexpr auto kTexts = std::to_array<L10nEntry>({
    // The page
    {"tools.intro",
     "Palvex does most of its work itself. These command-line tools add formats, better compression and more "
     "actions. Palvex finds them where your distribution's packages put them, in a folder of its own, or at a "
     "path you choose."},
    {"tools.footer", "Palvex looks for tools again every second while this page is open."},
    {"tools.action.refresh", "Refresh"},
    // Homebrew on Linux, and the install-commands sheet
    {"tools.homebrew.header", "Homebrew"},
    {"tools.homebrew.installed", "Found"},
    {"tools.homebrew.missing", "Not needed"},
    {"tools.homebrew.footer",
     "Most tools come from your distribution's packages. When Homebrew is installed, Palvex can also install "
     "tools with it."},
    {"tools.action.homebrewGuide", "Install Commands…"},
    {"tools.homebrew.guide.title", "Install the missing tools"},
    {"tools.homebrew.guide.body",
     "Your distribution packages these tools. Run this command in a terminal, then press OK: Palvex looks for the "
     "tools again. Palvex never installs packages itself."},
    {"tools.homebrew.guide.nothing", "Every tool your distribution packages is installed."},
    {"tools.homebrew.guide.copy", "Copy Command"},
    {"tools.homebrew.guide.openTerminal", "Open Terminal"},
    {"tools.homebrew.guide.site", "Find Packages"},
    {"tools.homebrew.guide.copied", "Copied"},
    // Capabilities
    {"tools.capability.video", "Video & Audio"},
    {"tools.capability.image", "Images"},
    {"tools.capability.archive", "Archives"},
    {"tools.capability.pdf", "PDF"},
    {"tools.capability.document", "Documents"},
    {"tools.capability.upscale", "Upscaling"},
    {"tools.capability.speech", "Speech"},
    {"tools.capability.status.ready", "Ready"},
    {"tools.capability.status.partial %lld %lld", "%lld of %lld"},
    {"tools.capability.status.off", "Off"},
    {"tools.capability.action.complete", "Install the Rest"},
    {"tools.capability.action.enable", "Install"},
    {"tools.capability.brewNote", "These tools come from your distribution's packages."},
    {"tools.capability.details", "Tools"},
    {"tools.status.installing", "Installing"},
    {"tools.gain.video.formats", "Convert to and from MKV, WebM, AVI, MP3 and FLAC"},
    {"tools.gain.video.speed", "Faster video conversion and compression"},
    {"tools.gain.video.gif", "Sharper, smaller GIFs"},
    {"tools.gain.image.compress", "Stronger JPEG and PNG compression"},
    {"tools.gain.image.webp", "WebP conversion with the reference encoder"},
    {"tools.gain.image.lossless", "Lossless PNG optimisation"},
    {"tools.gain.archive.sevenZip", "Create and open 7z archives"},
    {"tools.gain.archive.encrypt", "Encrypted archives with AES-256"},
    {"tools.gain.archive.extract", "Extract RAR and other formats"},
    {"tools.gain.pdf.compress", "Compress PDFs"},
    {"tools.gain.pdf.merge", "Faster, more robust PDF merging"},
    {"tools.gain.document.word", "Convert Word documents"},
    {"tools.gain.document.markdown", "Convert Markdown and HTML"},
    {"tools.gain.document.epub", "Make EPUB books"},
    {"tools.gain.document.pdf", "Turn office documents into PDFs"},
    {"tools.gain.upscale.photo", "Upscale photos"},
    {"tools.gain.upscale.anime", "Upscale anime and illustrations"},
    {"tools.gain.upscale.denoise", "Remove noise while upscaling"},
    {"tools.gain.upscale.custom", "Use models of your own"},
    {"tools.gain.speech.transcribe", "Transcribe audio and video"},
    {"tools.gain.speech.subtitles", "Write subtitles"},
    {"tools.gain.speech.local", "Everything stays on this computer"},
    // The office suite
    {"tools.libreOffice.installed", "LibreOffice installed"},
    {"tools.libreOffice.missing", "LibreOffice missing"},
    {"tools.libreOffice.note", "Office documents become PDFs through LibreOffice."},
    {"tools.libreOffice.download", "Get LibreOffice"},
    // Slots
    {"tools.preferred", "Preferred for"},
    {"tools.choice.automatic", "Automatic"},
    {"tools.choice.system", "Built-in"},
    {"tools.choice.oxipngOnly", "oxipng only (lossless)"},
    {"tools.choice.notInstalled %@", "%@ (not installed)"},
    // Rows
    {"tools.usedBy.ffmpeg", "Video and audio conversion, compression, GIFs, MP3 and FLAC."},
    {"tools.usedBy.pngquant", "Lossy PNG compression."},
    {"tools.usedBy.mozjpeg",
     "JPEG compression with cjpeg: libjpeg-turbo's from your distribution, or MozJPEG's where it is installed."},
    {"tools.usedBy.realesrgan", "Upscaling photos and illustrations."},
    {"tools.usedBy.sevenZip", "7z archives, encrypted archives and extracting more formats."},
    {"tools.usedBy.webp", "WebP conversion."},
    {"tools.usedBy.oxipng", "Lossless PNG optimisation."},
    {"tools.usedBy.jpegoptim", "JPEG optimisation."},
    {"tools.usedBy.gifski", "High-quality GIFs from video."},
    {"tools.usedBy.gifsicle", "Smaller GIFs."},
    {"tools.usedBy.ghostscript", "PDF compression."},
    {"tools.usedBy.qpdf", "PDF merging and repair."},
    {"tools.usedBy.pandoc", "Document conversion (Word, Markdown, HTML, EPUB)."},
    {"tools.usedBy.whisper", "Transcription and subtitles."},
    {"tools.usedBy.realcugan", "Upscaling anime."},
    {"tools.usedBy.waifu2x", "Upscaling drawings with noise reduction."},
    {"tools.usedBy.srmd", "Upscaling degraded pictures."},
    {"tools.status.installingBrew", "Installing with Homebrew…"},
    {"tools.status.payloadMissing", "Incomplete"},
    {"tools.status.installed", "Installed"},
    {"tools.status.missing", "Missing"},
    {"tools.source.palvex", "installed by Palvex"},
    {"tools.source.homebrew", "Homebrew"},
    {"tools.source.system", "system package"},
    {"tools.source.local", "installed locally"},
    {"tools.runtime.needs", "Needs these packages to run:"},
    {"tools.source.custom", "chosen by you"},
    {"tools.payload.missing %@ %@", "%@ is missing (%@)"},
    {"tools.payload.download", "Download"},
    {"tools.action.cancel", "Cancel"},
    {"tools.action.install", "Install"},
    {"tools.action.installBrew", "Install with Homebrew"},
    {"tools.action.copyBrew", "Copy Install Command"},
    {"tools.action.choose", "Choose Executable…"},
    {"tools.action.clearCustom", "Forget Chosen Executable"},
    {"tools.action.remove", "Remove"},
    {"tools.action.website", "Open Website"},
    {"tools.action.more %@", "More actions for %@"},
    {"tools.copied", "Install command copied."},
    {"tools.choose.title", "Choose an Executable"},
    // Custom upscale models
    {"tools.customModels.title", "Custom Models"},
    {"tools.customModels.count %lld", "%lld %{one:model|other:models}"},
    {"tools.customModels.empty", "No custom models yet."},
    {"tools.customModels.openFolder", "Open Folder"},
    {"tools.customModels.rescan", "Rescan"},
    {"tools.customModels.aiPrompt.body %@",
     "Help me add a custom upscaling model to Palvex on Linux. Models live in %@, one folder per model. Each "
     "folder holds the model's .param and .bin weight files and a model.json such as {\"name\": \"My model\", "
     "\"engine\": \"realesrgan\", \"model\": \"<weights file name without extension>\", \"scales\": [2, 4], "
     "\"denoise\": [-1, 0]}. The engine is one of realesrgan, realcugan, waifu2x or srmd; scales run from 1 to 8. "
     "Tell me step by step how to get a model in the NCNN format and set up its folder."},
    {"tools.customModels.help.title", "Custom upscale models"},
    {"tools.customModels.help.body",
     "Put each model in a folder of its own inside the models folder. The folder needs the model's .param and .bin "
     "files and a model.json naming the engine (realesrgan, realcugan, waifu2x or srmd), the weights' file name "
     "and the scales it supports.\n\nValid models appear in the upscale options. Folders Palvex cannot use are "
     "listed here with the reason. Press Rescan after changing the folder."},
    // Speech models
    {"tools.whisperModels.title", "Speech Models"},
    {"tools.whisperModels.picker", "Model"},
    {"tools.whisperModels.builtIn", "Built-in"},
    {"tools.whisperModels.missing %@", "%@ (missing)"},
    {"tools.whisperModels.hint", "Transcription uses this model. Larger models are slower and more accurate."},
    {"tools.whisperModels.missingHint",
     "The chosen model is not in the folder. Transcription uses the built-in model until it is back."},
    {"tools.whisperModels.help.title", "Speech models"},
    {"tools.whisperModels.help.body",
     "Transcription works with the model that comes with the speech tool. To use another one, put its ggml "
     "file (for example ggml-small.bin) into the speech models folder, press Rescan and pick it here."},
});

}  // namespace

// The page's errors are not in this view: they come from toolsTexts(), and the names of the jobs
// that several tools can do come from scriptActionTexts(). Whoever needs the full wording of the
// page therefore goes through allAreas(), which lists the three views separately. The span points
// at static data, so it stays valid for as long as the program runs, and copying it costs a
// pointer and a length.
std::span<const L10nEntry> toolsPageTexts() { return kTexts; }

}  // namespace palvex::l10n
