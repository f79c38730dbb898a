/*
 * Describes what the upscale engines offer and turns chosen options into a tool's argument list.
 * The tables narrow step by step: models depends on the engine, scales also on the model, and
 * denoiseLevels also on the scale, so defaultOptions has to choose in that order. Raw names link
 * engines to JSON, stored settings and text keys, while tool links them to the catalog of external
 * tools. The last two functions recognise output that points to a missing graphics runtime and
 * word the advice for it.
 */
#include "palvex/pipeline/upscale/UpscaleEngine.hpp"

#include <algorithm>
#include <numeric>

#include "palvex/core/l10n/L10n.hpp"
#include "palvex/pipeline/upscale/CustomUpscaleModel.hpp"
#include "palvex/pipeline/upscale/UpscaleOptions.hpp"
#include "palvex/services/tools/ExternalToolCatalog.hpp"

namespace palvex {

// These strings are written to JSON and remembered options and read back by
// upscaleEngineFromRawValue, so changing one makes values stored earlier unreadable.
std::string_view rawValue(UpscaleEngine engine) {
  switch (engine) {
    case UpscaleEngine::realesrgan:
      return "realesrgan";
    case UpscaleEngine::realcugan:
      return "realcugan";
    case UpscaleEngine::waifu2x:
      return "waifu2x";
    case UpscaleEngine::srmd:
      return "srmd";
  }
  return "realesrgan";
}

// Compares exactly, case included. It searches through rawValue, so both directions share one
// table, but an engine has to be in allUpscaleEngines to be found.
std::optional<UpscaleEngine> upscaleEngineFromRawValue(std::string_view text) {
  for (UpscaleEngine engine : allUpscaleEngines) {
    if (rawValue(engine) == text) return engine;
  }
  return std::nullopt;
}

void to_json(Json& json, UpscaleEngine engine) { json = std::string(rawValue(engine)); }

void from_json(const Json& json, UpscaleEngine& engine) {
  auto parsed = upscaleEngineFromRawValue(json.get<std::string>());
  // 302 is the JSON library's own number for a type mismatch, so an unknown name fails with the
  // same exception type as a value that is not text. The target engine is left untouched.
  if (!parsed) throw Json::type_error::create(302, "not an upscale engine", &json);
  engine = *parsed;
}

namespace UpscaleEngines {

namespace {

std::vector<int> range(int first, int last) {
  // Both ends are included: range(-1, 3) has 3 - (-1) + 1 = 5 values. last must not lie more than
  // one below first, or the negative count would turn into a huge size.
  std::vector<int> values(static_cast<std::size_t>(last - first + 1));
  std::iota(values.begin(), values.end(), first);
  return values;
}

// A wish rather than a guarantee: defaultOptions takes it when the level list contains it and
// otherwise uses the first level.
int preferredDenoise(UpscaleEngine engine) {
  switch (engine) {
    case UpscaleEngine::realesrgan:
      return -1;
    case UpscaleEngine::realcugan:
      return 0;
    case UpscaleEngine::waifu2x:
      return 1;
    case UpscaleEngine::srmd:
      return 3;
  }
  return -1;
}

bool contains(const std::vector<int>& values, int value) {
  return std::find(values.begin(), values.end(), value) != values.end();
}

}  // namespace

ExternalToolID tool(UpscaleEngine engine) {
  switch (engine) {
    case UpscaleEngine::realesrgan:
      return ExternalToolID::realesrgan;
    case UpscaleEngine::realcugan:
      return ExternalToolID::realcugan;
    case UpscaleEngine::waifu2x:
      return ExternalToolID::waifu2x;
    case UpscaleEngine::srmd:
      return ExternalToolID::srmd;
  }
  return ExternalToolID::realesrgan;
}

std::string name(UpscaleEngine engine) { return ExternalToolCatalog::descriptor(tool(engine)).name; }

// The lists are function statics, so the returned references stay valid. They must not be empty
// and their order matters: defaultOptions and the custom model parser take front(). For realcugan
// and waifu2x the names are also part of the folder names built in arguments.
const std::vector<std::string>& models(UpscaleEngine engine) {
  static const std::vector<std::string> realesrgan = {"realesrgan-x4plus", "realesrgan-x4plus-anime",
                                                      "realesr-animevideov3"};
  static const std::vector<std::string> realcugan = {"pro", "se"};
  static const std::vector<std::string> waifu2x = {"cunet", "upconv_7_anime_style_art_rgb", "upconv_7_photo"};
  static const std::vector<std::string> srmd = {"srmd"};
  switch (engine) {
    case UpscaleEngine::realesrgan:
      return realesrgan;
    case UpscaleEngine::realcugan:
      return realcugan;
    case UpscaleEngine::waifu2x:
      return waifu2x;
    case UpscaleEngine::srmd:
      return srmd;
  }
  return realesrgan;
}

// The model name is not verified. An unknown realcugan name gets {2, 3, 4} like "se", so
// UpscaleOptions::isValid checks the name before it asks for scales.
std::vector<int> scales(UpscaleEngine engine, std::string_view model) {
  switch (engine) {
    case UpscaleEngine::realesrgan:
      return model == "realesr-animevideov3" ? std::vector<int>{2, 3, 4} : std::vector<int>{2, 4};
    case UpscaleEngine::realcugan:
      return model == "pro" ? std::vector<int>{2, 3} : std::vector<int>{2, 3, 4};
    case UpscaleEngine::waifu2x:
      return {2, 4};
    case UpscaleEngine::srmd:
      return {2, 3, 4};
  }
  return {};
}

std::vector<int> denoiseLevels(UpscaleEngine engine, std::string_view model, int scale) {
  switch (engine) {
    case UpscaleEngine::realesrgan:
      return {-1};
    case UpscaleEngine::realcugan:
      // The full run from -1 to 3 belongs to "se" at scale 2; at scale 3, or with "pro", levels 1
      // and 2 are absent.
      return model == "se" && scale == 2 ? range(-1, 3) : std::vector<int>{-1, 0, 3};
    case UpscaleEngine::waifu2x:
      return range(-1, 3);
    case UpscaleEngine::srmd:
      return range(-1, 10);
  }
  return {-1};
}

std::string denoiseTitle(UpscaleEngine engine, int level) {
  if (level == -1) return L10n::string("upscale.denoise.off");
  // Level 0 has a name of its own for realcugan; for waifu2x and srmd it is shown as an ordinary
  // numbered level.
  if (engine == UpscaleEngine::realcugan && level == 0) return L10n::string("upscale.denoise.conservative");
  // The cast makes the argument match the %lld in the key.
  return L10n::format("upscale.denoise.level %lld", static_cast<long long>(level));
}

// Returns the key, not the translated text, for example "upscale.engine.srmd.summary".
std::string summaryKey(UpscaleEngine engine) { return "upscale.engine." + std::string(rawValue(engine)) + ".summary"; }

std::string modelTitleKey(std::string_view model) { return "upscale.model." + std::string(model); }

// For realcugan this gives "pro", then scale 2 from {2, 3}, then level 0 from {-1, 0, 3}. For srmd
// it gives scale 2 and level 3.
UpscaleOptions defaultOptions(UpscaleEngine engine) {
  UpscaleOptions options;
  options.engine = engine;
  options.model = models(engine).front();
  const std::vector<int> allowedScales = scales(engine, options.model);
  options.scale = contains(allowedScales, 2) ? 2 : allowedScales.front();
  const std::vector<int> levels = denoiseLevels(engine, options.model, options.scale);
  options.denoise = contains(levels, preferredDenoise(engine)) ? preferredDenoise(engine) : levels.front();
  options.tta = false;
  options.compressAfter = false;
  options.customModel.reset();
  return options;
}

std::vector<UpscaleEngine> available(const InstalledTools& tools) {
  std::vector<UpscaleEngine> engines;
  for (UpscaleEngine engine : allUpscaleEngines) {
    // The result keeps the order of allUpscaleEngines, whatever order the tools were found in.
    if (tools[tool(engine)]) engines.push_back(engine);
  }
  return engines;
}

std::vector<std::string> arguments(const FileURL& source, const FileURL& output, const UpscaleOptions& options,
                                   const FileURL& executable, const CustomUpscaleModel* custom) {
  std::vector<std::string> arguments = {"-i", source.path(), "-o", output.path(), "-s", std::to_string(options.scale)};
  const FileURL toolFolder = executable.deletingLastPathComponent();
  const std::string denoise = std::to_string(options.denoise);
  // The pointer decides, not options.customModel, so the caller has to look the custom model up
  // first. Passing null builds the arguments for a built-in model.
  if (custom) {
    arguments.push_back("-n");
    // -n means different things: realesrgan reads it as the model name, the others as the denoise
    // level. Its denoise value is therefore not passed on at all.
    arguments.push_back(options.engine == UpscaleEngine::realesrgan ? custom->model : denoise);
    arguments.push_back("-m");
    arguments.push_back(custom->folder.path());
  } else {
    switch (options.engine) {
      case UpscaleEngine::realesrgan:
        arguments.insert(arguments.end(), {"-n", options.model, "-m", toolFolder.appending("models", true).path()});
        break;
      case UpscaleEngine::realcugan:
      case UpscaleEngine::waifu2x:
        arguments.insert(arguments.end(),
                         {"-n", denoise, "-m", toolFolder.appending("models-" + options.model, true).path()});
        break;
      case UpscaleEngine::srmd:
        arguments.insert(arguments.end(), {"-n", denoise, "-m", toolFolder.appending("models-srmd", true).path()});
        break;
    }
  }
  if (options.tta) arguments.push_back("-x");
  return arguments;
}

// One matching fragment anywhere in the line is enough, and case counts. libgomp is the OpenMP
// runtime rather than Vulkan, but its name is treated the same way.
bool isMissingVulkanLine(std::string_view line) {
  for (std::string_view sign : {"libvulkan.so", "libgomp.so", "vkCreateInstance failed", "invalid gpu device"})
    if (line.find(sign) != std::string_view::npos) return true;
  return false;
}

std::string missingVulkanAdvice(UpscaleEngine engine) {
  const std::optional<std::string> command = ExternalToolCatalog::descriptor(tool(engine)).runtimeCommand();
  // The catalog's own command wins; the apt line is the fallback for a tool whose descriptor has
  // none.
  return L10n::format("upscale.error.noVulkan %@", command.value_or("sudo apt install libvulkan1 mesa-vulkan-drivers"));
}

}  // namespace UpscaleEngines

}  // namespace palvex
