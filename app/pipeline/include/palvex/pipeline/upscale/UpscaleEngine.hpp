#pragma once

// The four upscaler engines: each is one command-line tool with its built-in
// model folders beside its executable. This is their fixed table: the
// built-in models, the scale factors and denoise levels each model allows,
// the text keys of engines, models and levels, which engines are installed,
// and the exact command line of a run. Nothing here keeps state; every
// function may be called from any thread.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "palvex/core/catalogue/ExternalTool.hpp"
#include "palvex/support/FileURL.hpp"
#include "palvex/support/Json.hpp"

namespace palvex {

struct UpscaleOptions;
struct CustomUpscaleModel;

// Declared in the order every engine list keeps.
enum class UpscaleEngine { realesrgan, realcugan, waifu2x, srmd };

inline constexpr std::array<UpscaleEngine, 4> allUpscaleEngines = {UpscaleEngine::realesrgan, UpscaleEngine::realcugan,
                                                                   UpscaleEngine::waifu2x, UpscaleEngine::srmd};

// "realesrgan", "realcugan", "waifu2x", "srmd".
std::string_view rawValue(UpscaleEngine engine);
// Exact and case-sensitive; no engine for any other text.
std::optional<UpscaleEngine> upscaleEngineFromRawValue(std::string_view text);

// JSON: the raw value; any other text fails to decode.
void to_json(Json& json, UpscaleEngine engine);
void from_json(const Json& json, UpscaleEngine& engine);

namespace UpscaleEngines {

// The tool that runs the engine (the tool of the same name).
ExternalToolID tool(UpscaleEngine engine);
// The engine's display name: its tool's name in the tool catalogue.
std::string name(UpscaleEngine engine);
// The built-in model names; the first is the engine's default model.
const std::vector<std::string>& models(UpscaleEngine engine);
// The scale factors `model` allows, ascending. Answers for any name: only
// two engines look at the name at all.
std::vector<int> scales(UpscaleEngine engine, std::string_view model);
// The denoise levels `model` allows at `scale`, ascending; -1 is off.
std::vector<int> denoiseLevels(UpscaleEngine engine, std::string_view model, int scale);
// The label of a denoise level, looked up now.
std::string denoiseTitle(UpscaleEngine engine, int level);
// "upscale.engine.<raw value>.summary".
std::string summaryKey(UpscaleEngine engine);
// "upscale.model.<model>": the title of a built-in model.
std::string modelTitleKey(std::string_view model);
// The engine's default choice: its first model, scale 2 when allowed (else
// the first scale), its preferred denoise level when allowed (else the first
// level), no augmentation, no recompression, no custom model.
UpscaleOptions defaultOptions(UpscaleEngine engine);
// The engines whose tool has a complete record in `tools`, in declaration order.
std::vector<UpscaleEngine> available(const InstalledTools& tools);

// The tool's arguments for one run of `options.engine`: "-i" source, "-o"
// output, "-s" scale, then "-n" and "-m" (the model name and the tool
// folder's "models" for Real-ESRGAN, else the denoise level and the tool
// folder's "models-<model>" or "models-srmd"; with a custom model its model
// name for Real-ESRGAN or the denoise level, and its folder), then "-x" when
// augmentation is on. The tool folder is the folder of `executable`.
std::vector<std::string> arguments(const FileURL& source, const FileURL& output, const UpscaleOptions& options,
                                   const FileURL& executable, const CustomUpscaleModel* custom);

// Whether a line the tool printed says it found no Vulkan device, loader
// or OpenMP library to run on: the dynamic loader's "libvulkan.so.1" or
// "libgomp.so.1" error, or the engines' own "vkCreateInstance failed" and
// "invalid gpu device".
bool isMissingVulkanLine(std::string_view line);
// The reason a file fails with when the engine cannot start for that: what
// to install, as the "sudo apt install …" line of the tool's run-time
// packages.
std::string missingVulkanAdvice(UpscaleEngine engine);

}  // namespace UpscaleEngines

}  // namespace palvex
