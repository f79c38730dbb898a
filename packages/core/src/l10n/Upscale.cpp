/*
 * Supplies the English texts for the upscaling options, the custom model problems and the upscale
 * results, as a compile-time table exposed through a span.
 */
#include <array>

#include "Texts.hpp"

namespace palvex::l10n {

namespace {

// The model and engine keys end in an identifier, so a renamed identifier needs its key renamed
// too. Two models may share a text, as the two "Photo" entries do, but not a key. In "%lldx" the
// placeholder ends before the x, so a factor of 4 reads "4x"; the detail line fills its name first
// and its factor second, as in "Photo · 4x".
constexpr auto kTexts = std::to_array<L10nEntry>({
    // Engines, models and denoise levels of the upscale options
    {"upscale.engine.realesrgan.summary", "General-purpose upscaling for photos and artwork."},
    {"upscale.engine.realcugan.summary", "Upscaling tuned for anime and illustrations."},
    {"upscale.engine.waifu2x.summary", "Upscaling with noise reduction for drawings and photos."},
    {"upscale.engine.srmd.summary", "Upscaling with strong noise reduction for degraded pictures."},
    {"upscale.model.realesrgan-x4plus", "Photo"},
    {"upscale.model.realesrgan-x4plus-anime", "Anime illustration"},
    {"upscale.model.realesr-animevideov3", "Anime video"},
    {"upscale.model.pro", "Pro"},
    {"upscale.model.se", "Standard"},
    {"upscale.model.cunet", "CUNet"},
    {"upscale.model.upconv_7_anime_style_art_rgb", "Anime-style art"},
    {"upscale.model.upconv_7_photo", "Photo"},
    {"upscale.model.srmd", "SRMD"},
    {"upscale.denoise.off", "Off"},
    {"upscale.denoise.conservative", "Conservative"},
    {"upscale.denoise.level %lld", "Level %lld"},
    {"upscale.customModel.missing", "The chosen custom model is no longer available."},
    {"upscale.error.notPNG", "The upscaler did not write a PNG picture."},
    {"upscale.error.noVulkan %@",
     "The upscaler found no Vulkan graphics driver to run on. Install one with: %@ (the Mesa driver works on "
     "any computer, slowly without a graphics card)."},

    // Custom model folders that were turned down
    {"tools.customModels.problem.badManifest", "model.json cannot be read."},
    {"tools.customModels.problem.badEngine", "model.json names an unknown engine."},
    {"tools.customModels.problem.badScales", "model.json needs scales between 1 and 8."},
    {"tools.customModels.problem.missingWeights", "The model's .param and .bin files are missing."},
    {"tools.error.missing", "The tool is not installed. Install it on the Tools page."},

    // Upscale results
    {"image.suffix.upscaled %lld", "%lldx"},
    {"feedback.imagesUpscaled", "Images upscaled"},
    {"feedback.detail.upscale %@ %lld", "%@ · %lldx"},
});

}  // namespace

// Callers get a view and not a copy; the table outlives it because it has static storage.
std::span<const L10nEntry> upscaleTexts() { return kTexts; }

}  // namespace palvex::l10n
