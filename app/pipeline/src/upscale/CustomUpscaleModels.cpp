/*
 * Finds custom upscale models on disk and sorts them into usable models and problems to report.
 * load lists the root, skips hidden names, non-folders and folders without model.json, and gives
 * the rest to parse, which decodes the manifest and then checks engine, scales and weights in that
 * order. The first failed check decides the problem, so a folder yields one model or one problem.
 * decode signals bad input by throwing; parse turns that into a log line and a problem, so one bad
 * manifest does not stop the scan.
 */
#include "palvex/pipeline/upscale/CustomUpscaleModels.hpp"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "palvex/core/l10n/L10n.hpp"
#include "palvex/support/AppGroup.hpp"
#include "palvex/support/Directory.hpp"
#include "palvex/support/FileSystem.hpp"
#include "palvex/support/Json.hpp"
#include "palvex/support/Log.hpp"
#include "palvex/support/Text.hpp"

namespace palvex::CustomUpscaleModels {

namespace {

// A manifest is a few hundred bytes; anything far larger is not one.
constexpr std::size_t kManifestLimit = 1 << 20;

// The names in `folder`, hidden ones included; none when it cannot be listed.
std::optional<std::vector<std::string>> entryNames(const std::string& folder) {
  Directory dir(::opendir(folder.c_str()));
  if (!dir) return std::nullopt;
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(dir.get())) {
    // Copied at once, because the next readdir call may overwrite the entry.
    std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(std::move(name));
  }
  return names;
}

bool isDirectory(const std::string& path) {
  struct stat info;
  // stat follows symbolic links, so a link to a folder counts as a folder.
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool exists(const std::string& path) {
  struct stat info;
  // The kind of entry is not checked, and a dangling link counts as absent because stat follows
  // it.
  return ::stat(path.c_str(), &info) == 0;
}

// Unique and ascending.
std::vector<int> normalized(std::vector<int> values) {
  // Sorting must come first, since std::unique drops just neighbouring repeats: {4, 2, 4} becomes
  // {2, 4, 4}, then {2, 4}. parse relies on front being the smallest value and back the largest.
  std::sort(values.begin(), values.end());
  values.erase(std::unique(values.begin(), values.end()), values.end());
  return values;
}

// The values of model.json with their types checked but not their meaning; parse does the rest.
struct Manifest {
  std::optional<std::string> name;
  std::string engine;
  std::optional<std::string> model;
  std::vector<int> scales;
  std::optional<std::vector<int>> denoise;
};

std::optional<std::string> optionalText(const Json& object, const char* key) {
  auto found = object.find(key);
  if (found == object.end() || found->is_null()) return std::nullopt;
  if (!found->is_string()) throw std::runtime_error(std::string("\"") + key + "\" is not text");
  return found->get<std::string>();
}

std::vector<int> integers(const Json& value, const char* key) {
  if (!value.is_array()) throw std::runtime_error(std::string("\"") + key + "\" is not a list");
  std::vector<int> result;
  for (const Json& item : value) {
    // A scale written as 2.0 is refused as well, because the parser stores it as a floating-point
    // number.
    if (!item.is_number_integer()) throw std::runtime_error(std::string("\"") + key + "\" holds a non-integer");
    // Read as 64 bits first: 4294967298 cut straight down to a 32-bit int would become 2 and pass
    // as a valid scale.
    const auto number = item.get<std::int64_t>();
    // Far outside any scale or level; clamped so a huge value still fails the range test.
    result.push_back(static_cast<int>(std::clamp<std::int64_t>(number, -1000000, 1000000)));
  }
  return result;
}

// Throws (with a reason for the log) when the manifest is not an object or a
// key has the wrong type; null counts as absent for the optional keys.
Manifest decode(const std::string& text) {
  const Json object = Json::parse(text);
  if (!object.is_object()) throw std::runtime_error("not a JSON object");
  Manifest manifest;
  manifest.name = optionalText(object, "name");
  auto engine = object.find("engine");
  if (engine == object.end() || !engine->is_string()) throw std::runtime_error("\"engine\" missing or not text");
  manifest.engine = engine->get<std::string>();
  manifest.model = optionalText(object, "model");
  auto scales = object.find("scales");
  // A null here is not taken as absent: it reaches integers, which throws because it is not a
  // list.
  if (scales == object.end()) throw std::runtime_error("\"scales\" missing");
  manifest.scales = integers(*scales, "scales");
  if (auto denoise = object.find("denoise"); denoise != object.end() && !denoise->is_null()) {
    manifest.denoise = integers(*denoise, "denoise");
  }
  return manifest;
}

// A weights stem names files inside the model folder only: a stem with a
// slash (or "." / "..") would reach outside it.
bool isPlainStem(const std::string& stem) {
  // The NUL test matters because JSON text can hold one, and c_str() would end the checked path
  // there.
  return !stem.empty() && stem != "." && stem != ".." && stem.find('/') == std::string::npos &&
         stem.find('\0') == std::string::npos;
}

// For realesrgan the exact pair model.param and model.bin must exist, because
// UpscaleEngines::arguments passes that stem to the tool. The other engines are given just the
// folder, so one file of each suffix is enough and the model name is not looked at.
bool hasWeights(const FileURL& folder, UpscaleEngine engine, const std::string& model) {
  if (engine == UpscaleEngine::realesrgan) {
    return isPlainStem(model) && exists(folder.appending(model + ".param").path()) &&
           exists(folder.appending(model + ".bin").path());
  }
  // A folder that cannot be listed becomes an empty list and so counts as having no weights.
  const std::vector<std::string> names = entryNames(folder.path()).value_or(std::vector<std::string>{});
  const auto endsWith = [&](std::string_view suffix) {
    return std::any_of(names.begin(), names.end(), [&](const std::string& name) { return name.ends_with(suffix); });
  };
  return endsWith(".param") && endsWith(".bin");
}

CustomUpscaleModelProblem problem(const std::string& folder, std::string_view key) {
  return {folder, L10n::string(key)};
}

std::variant<CustomUpscaleModel, CustomUpscaleModelProblem> parse(const FileURL& folder, const FileURL& manifestURL) {
  const std::string folderName = folder.lastPathComponent();
  Manifest manifest;
  try {
    // Reading and decoding share one try block: the exact reason goes to the log, while the caller
    // gets a general manifest problem.
    manifest = decode(readWholeFile(manifestURL.path(), kManifestLimit));
  } catch (const std::exception& error) {
    Log::image().warning([&] { return "Custom model manifest unreadable in " + folderName + ": " + error.what(); });
    return problem(folderName, "tools.customModels.problem.badManifest");
  }

  // The raw names are lower case and matched exactly, so "Waifu2x" is accepted thanks to this
  // step.
  const auto engine = upscaleEngineFromRawValue(lowercased(manifest.engine));
  if (!engine) return problem(folderName, "tools.customModels.problem.badEngine");

  const std::vector<int> scales = normalized(manifest.scales);
  // The list is sorted, so its two ends bound it: {0, 2} fails at the front and {1, 9} at the
  // back. The empty test comes first because front() and back() need an element.
  if (scales.empty() || scales.front() < 1 || scales.back() > 8) {
    return problem(folderName, "tools.customModels.problem.badScales");
  }

  const std::string model = trimmed(manifest.model.value_or(""));
  if (!hasWeights(folder, *engine, model)) return problem(folderName, "tools.customModels.problem.missingWeights");

  std::vector<int> levels = normalized(manifest.denoise.value_or(std::vector<int>{}));
  if (levels.empty()) {
    // A missing and an empty denoise list both end up here. The levels come from the engine's
    // first built-in model: realcugan gives "pro" and so {-1, 0, 3}.
    levels = *engine == UpscaleEngine::realesrgan
                 ? std::vector<int>{-1}
                 : UpscaleEngines::denoiseLevels(*engine, UpscaleEngines::models(*engine).front(), scales.front());
  }

  const std::string name = trimmed(manifest.name.value_or(""));
  CustomUpscaleModel result;
  // UpscaleOptions::isValid looks a custom model up by this id, so renaming the folder invalidates
  // options that refer to it.
  result.id = folderName;
  result.name = name.empty() ? folderName : name;
  result.engine = *engine;
  // The fallback is not reached for realesrgan, where hasWeights has already refused an empty
  // stem.
  result.model = model.empty() ? folderName : model;
  result.scales = scales;
  result.denoiseLevels = std::move(levels);
  result.folder = folder;
  return result;
}

}  // namespace

FileURL defaultRoot() { return AppGroup::fallbackContainerURL().appending("Models", true); }

Listing load(const FileURL& root) {
  Listing listing;
  auto names = entryNames(root.path());
  // A root that cannot be listed gives the same empty listing as an empty one, with no problem
  // recorded.
  if (!names) return listing;
  std::erase_if(*names, [](const std::string& name) { return name.starts_with('.'); });
  std::stable_sort(names->begin(), names->end(), FinderOrder{});

  for (const std::string& name : *names) {
    const FileURL folder = root.appending(name, true);
    if (!isDirectory(folder.path())) continue;
    const FileURL manifest = folder.appending("model.json");
    if (!exists(manifest.path())) continue;
    auto parsed = parse(folder, manifest);
    if (auto* model = std::get_if<CustomUpscaleModel>(&parsed)) {
      listing.models.push_back(std::move(*model));
    } else {
      listing.problems.push_back(std::get<CustomUpscaleModelProblem>(std::move(parsed)));
    }
  }
  return listing;
}

}  // namespace palvex::CustomUpscaleModels
