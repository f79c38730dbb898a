/*
 * Upscales the pictures of one request with an external engine, writing PNG results either beside
 * the sources or over them. The options are settled first and the engine, any custom model and the
 * output mode are resolved once, so a problem there ends the request before a picture is touched.
 * The files then run one after another, each going through a scratch file that is checked,
 * optionally recompressed and only then put in place. A failure is recorded against its file and
 * the loop goes on, while a cancellation ends the request. The counts gathered on the way decide
 * the feedback at the end.
 */
#include "palvex/executors/images/ImageUpscaleExecutor.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <system_error>

#include "palvex/core/catalogue/BuiltInActions.hpp"
#include "palvex/core/l10n/ErrorText.hpp"
#include "palvex/core/l10n/L10n.hpp"
#include "palvex/media/ImageService.hpp"
#include "palvex/pipeline/ConflictResolver.hpp"
#include "palvex/pipeline/ExecutionError.hpp"
#include "palvex/pipeline/OutputModeGate.hpp"
#include "palvex/pipeline/OutputPlacement.hpp"
#include "palvex/pipeline/ToolProgress.hpp"
#include "palvex/pipeline/ToolRunner.hpp"
#include "palvex/pipeline/upscale/CustomUpscaleModels.hpp"
#include "palvex/pipeline/upscale/UpscaleOptions.hpp"
#include "palvex/support/Cancellation.hpp"
#include "palvex/support/Error.hpp"
#include "palvex/support/FileSystem.hpp"

namespace palvex {

namespace {


// The options the window opens with, asked for and remembered; none when the
// user dismissed the window.
std::optional<UpscaleOptions> resolveOptions(const ExecutionContext& context,
                                             const std::vector<CustomUpscaleModel>& custom, std::stop_token stop) {
  const std::vector<UpscaleEngine> engines = UpscaleEngines::available(context.tools);
  if (engines.empty()) {
    throw ExecutionError::toolFailed(UpscaleEngines::name(UpscaleEngine::realesrgan),
                                     L10n::string("tools.error.missing"));
  }

  const std::string scope(UpscaleOptions::memoryScope);
  const std::map<std::string, std::string> remembered =
      context.memory ? context.memory->values(scope) : std::map<std::string, std::string>{};
  UpscaleOptions defaults = UpscaleOptions::fromRemembered(remembered).value_or(UpscaleOptions::photo4());
  // Remembered options can outlive what they refer to, such as an engine that is no longer
  // installed. They are then dropped as a whole in favour of the defaults of the first available
  // engine, so the window never opens on an engine missing from its list.
  if (std::find(engines.begin(), engines.end(), defaults.engine) == engines.end() || !defaults.isValid(custom)) {
    defaults = UpscaleEngines::defaultOptions(engines.front());
  }
  const auto modelSettings =
      UpscaleOptions::modelSettingsFrom(context.memory ? context.memory->scopes(UpscaleOptions::modelScopePrefix)
                                                       : std::map<std::string, std::map<std::string, std::string>>{});

  // Without panels nobody can confirm the options, so this counts as a dismissed window and
  // execute() turns it into a cancellation.
  if (!context.panels) return std::nullopt;
  auto chosen = context.panels->promptUpscaleOptions(engines, defaults, custom, modelSettings, stop);
  if (!chosen) return std::nullopt;
  // Only a confirmed choice is stored, so dismissing the window leaves the memory as it was. The
  // whole choice goes under the general scope, and the model's own settings go under a scope
  // ending in its key, which is where modelSettings is read from on the next run.
  if (context.memory) {
    context.memory->remember(chosen->remembered(), scope);
    context.memory->remember(UpscaleOptions::modelSettingsValues(chosen->modelSettings()),
                             std::string(UpscaleOptions::modelScopePrefix) + chosen->modelKey());
  }
  return chosen;
}

}  // namespace

ImageUpscaleExecutor::ImageUpscaleExecutor() { options_.customModelsRoot = CustomUpscaleModels::defaultRoot(); }

ActionID ImageUpscaleExecutor::actionID() const { return BuiltInActions::imageUpscale().id; }

// The result stays in the source's folder and ends in .png whatever the source was: cat.jpg at
// scale 4 becomes "cat (", the localized suffix for 4, then ").png".
FileURL ImageUpscaleExecutor::destination(const FileURL& source, int scale) {
  const std::string name = source.deletingPathExtensionName() + " (" +
                           L10n::format("image.suffix.upscaled %lld", static_cast<long long>(scale)) + ").png";
  return source.deletingLastPathComponent().appending(name);
}

// Tries to shrink the PNG in place and keeps the attempt only when it is strictly smaller, so the
// file is never swapped for a larger one. An error removes the attempt, leaves the file alone and
// passes on to the caller.
void ImageUpscaleExecutor::compress(const FileURL& file, const InstalledTools& tools,
                                    const ToolCompressor& toolCompressor, std::stop_token stop) {
  const FileURL scratch = OutputPlacement::temporarySibling(file, "png");
  try {
    const bool toolWrote = toolCompressor && toolCompressor(file, scratch, tools, stop);
    // With no compressor set, or one that returns false, the built-in image service re-encodes the
    // picture instead.
    if (!toolWrote) ImageService::process(file, scratch, ImageFormat::png, std::nullopt, std::nullopt, 0.95, false);
    // An unreadable size counts as 0, which no result can be smaller than, so the file is then
    // kept as it is.
    const std::int64_t before = fileSize(file.path()).value_or(0);
    if (auto after = fileSize(scratch.path()); after && *after < before) OutputPlacement::placeOutput(scratch, file);
  } catch (...) {
    removeQuietly(scratch.path());
    throw;
  }
  removeQuietly(scratch.path());
}

ActionOutcome ImageUpscaleExecutor::execute(const ActionRequest& request, const ExecutionContext& context,
                                            std::stop_token stop) const {
  const std::vector<FileURL> inputs = request.inputURLs();
  if (inputs.empty()) throw ExecutionError::noInput();

  // Loaded once, so the window offers the same list that the chosen model is looked up in below.
  const std::vector<CustomUpscaleModel> custom = CustomUpscaleModels::load(options_.customModelsRoot).models;
  const std::optional<UpscaleOptions> chosen = resolveOptions(context, custom, stop);
  if (!chosen) throw ExecutionError::cancelled();
  const UpscaleOptions& options = *chosen;

  const ExternalToolID toolID = UpscaleEngines::tool(options.engine);
  const std::string toolName = UpscaleEngines::name(options.engine);
  const std::optional<InstalledTool> tool = context.tools[toolID];
  if (!tool) throw ExecutionError::toolFailed(toolName, L10n::string("tools.error.missing"));
  const std::optional<FileURL> executable = tool->executable();
  if (!executable) throw ExecutionError::toolFailed(toolName, L10n::string("tools.error.missing"));

  std::optional<CustomUpscaleModel> model;
  if (options.customModel) {
    // Both the id and the engine must match, since the model is handed to the chosen engine's
    // command line. If none matches, the whole request fails here instead of once for each file.
    auto found = std::find_if(custom.begin(), custom.end(), [&](const CustomUpscaleModel& candidate) {
      return candidate.id == *options.customModel && candidate.engine == options.engine;
    });
    if (found == custom.end()) throw ExecutionError::toolFailed(toolName, L10n::string("upscale.customModel.missing"));
    model = *found;
  }
  // The feedback names the custom model when there is one; error messages keep the engine's name.
  const std::string displayName = model ? model->name : toolName;

  const OutputMode mode =
      OutputModeGate::resolve(context, static_cast<std::int64_t>(inputs.size()), OutputModeKind::images, stop);
  ConflictResolver resolver(context);

  ActionResult result;
  result.requestID = request.id;
  std::int64_t overwritten = 0;
  const auto total = static_cast<std::int64_t>(inputs.size());

  // Set when the tool says it has no Vulkan device or library to run on:
  // its file then fails with what to install, not with the last line.
  bool missingVulkan = false;
  // The callback serves every file's run and holds the flag by reference, so the flag must be
  // reset before each run.
  const ProcessRunner::LineCallback onLine = [&context, &missingVulkan](const std::string& line, bool) {
    if (auto fraction = ToolProgress::percentFraction(line)) context.reportItemProgress(*fraction);
    if (UpscaleEngines::isMissingVulkanLine(line)) missingVulkan = true;
  };

  for (std::size_t offset = 0; offset < inputs.size(); ++offset) {
    checkCancellation(stop);
    const FileURL& source = inputs[offset];
    const auto reportDone = [&] { context.reportProgress(static_cast<std::int64_t>(offset) + 1, total); };

    // Even in overwrite mode, a source that cannot be overwritten by a PNG gets a new file beside
    // it.
    const bool inPlace = mode == OutputMode::overwrite && OutputPlacement::canOverwrite(source, "png");
    // The tool writes into a hidden scratch sibling; only a checked (and, if
    // asked, recompressed) picture takes the output's or the source's place.
    std::optional<FileURL> scratch;
    try {
      std::optional<FileURL> target = source;
      if (!inPlace) {
        // The second argument is how many files still follow: with 5 inputs, the second one
        // (offset 1) passes 3.
        target = OutputPlacement::resolve(destination(source, options.scale),
                                          total - static_cast<std::int64_t>(offset) - 1, resolver, stop);
        // No target means this file is skipped. It counts as done for the progress but enters
        // neither the successes nor the failures.
        if (!target) {
          reportDone();
          continue;
        }
      }
      scratch = OutputPlacement::temporarySibling(*target, "png");

      // Cleared so that an earlier file's Vulkan message cannot explain this file's failure.
      missingVulkan = false;
      try {
        ToolRunner::produce(
            *tool, toolName, *scratch, options_.timeout, {}, onLine,
            [&](const FileURL& temporary) {
              return UpscaleEngines::arguments(source, temporary, options, *executable, model ? &*model : nullptr);
            },
            stop);
      } catch (const ExecutionError& error) {
        // Only a tool failure gets the Vulkan advice. Any other error, a cancellation included,
        // keeps its own meaning for the handlers below.
        if (!missingVulkan || error.errorCase() != ExecutionError::Case::toolFailed) throw;
        throw ExecutionError::toolFailed(toolName, UpscaleEngines::missingVulkanAdvice(options.engine));
      }

      // A tool that exits 0 but leaves something other than a PNG has not
      // done its work: what it wrote never reaches the output or the source.
      std::optional<std::string> written;
      // A file that cannot be read leaves the format empty, which fails the same comparison as a
      // wrong format.
      try {
        written = ImageService::info(*scratch).format;
      } catch (const std::exception&) {
      }
      if (written != "image/png") throw ExecutionError::toolFailed(toolName, L10n::string("upscale.error.notPNG"));

      if (options.compressAfter) {
        try {
          // Runs on the scratch file before placement, so an in-place source is not touched until
          // compression has ended well.
          compress(*scratch, context.tools, options_.toolCompressor, stop);
        } catch (const CancellationError&) {
          throw;
        } catch (...) {
          // A new file keeps the upscaled picture even though the file counts
          // as failed; a source is never replaced by a half-finished run.
          if (!inPlace) OutputPlacement::placeOutput(*scratch, *target);
          throw;
        }
      }
      if (inPlace) {
        OutputPlacement::replaceOriginal(source, *scratch, context.trash);
        ++overwritten;
      } else {
        OutputPlacement::placeOutput(*scratch, *target);
      }
      // In place, the target is the source itself, so its own path is listed as the output. A
      // picture kept after a failed compression does not get here and is listed only as a failure.
      result.outputURLs.push_back(*target);
      result.succeeded.push_back(source);
    } catch (const CancellationError&) {
      // A stop leaves the loop at once. Pictures already placed stay, and only this file's scratch
      // is removed.
      if (scratch) removeQuietly(scratch->path());
      throw;
    } catch (const ExecutionError& error) {
      if (scratch) removeQuietly(scratch->path());
      // A cancellation can also arrive as an ExecutionError. It must end the request too, not be
      // listed as one file's failure.
      if (error.errorCase() == ExecutionError::Case::cancelled) {
        reportDone();
        throw;
      }
      result.failures.push_back({source, error.errorDescription()});
    } catch (const std::exception& error) {
      if (scratch) removeQuietly(scratch->path());
      result.failures.push_back(
          {source, L10n::format("error.image %@ %@", source.lastPathComponent(), userReasonOf(error))});
    }
    reportDone();
  }

  if (!result.outputURLs.empty() && context.workspace) context.workspace->revealInFinder(result.outputURLs);

  ActionOutcome outcome;
  const auto succeeded = static_cast<std::int64_t>(result.succeeded.size());
  const auto failed = static_cast<std::int64_t>(result.failures.size());
  // Skipped files count on neither side: of 3 inputs, 2 done and 1 skipped is a success, while 2
  // done and 1 failed is partial. With no success the first failure's reason is shown, and when
  // every file was skipped the request ends as cancelled.
  if (succeeded > 0) {
    const auto detail = OutputPlacement::detail(
        L10n::format("feedback.detail.upscale %@ %lld", displayName, static_cast<long long>(options.scale)),
        overwritten);
    outcome.feedback = failed == 0 ? ActionFeedback::success("feedback.imagesUpscaled", succeeded, detail)
                                   : ActionFeedback::partial("feedback.imagesUpscaled", succeeded, failed, detail);
  } else if (failed > 0) {
    outcome.feedback = ActionFeedback::error(result.failures.front().reason);
  } else {
    throw ExecutionError::cancelled();
  }
  // Moved last, because the feedback above still reads the failures.
  outcome.result = std::move(result);
  return outcome;
}

}  // namespace palvex
