#include "palvex/executors/media/MediaExecutor.hpp"

#include "MediaSteps.hpp"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "palvex/core/l10n/ErrorText.hpp"
#include "palvex/core/l10n/L10n.hpp"
#include "palvex/executors/media/FFmpegBridge.hpp"
#include "palvex/media/DurationText.hpp"
#include "palvex/media/MediaService.hpp"
#include "palvex/pipeline/ConflictResolver.hpp"
#include "palvex/pipeline/ExecutionError.hpp"
#include "palvex/pipeline/OutputModeGate.hpp"
#include "palvex/pipeline/OutputPlacement.hpp"
#include "palvex/pipeline/ProgressOnExit.hpp"
#include "palvex/pipeline/ToolNote.hpp"
#include "palvex/support/Cancellation.hpp"
#include "palvex/support/FileSystem.hpp"
#include "palvex/support/Text.hpp"
#include "VideoCompression.hpp"
#include "VideoConversion.hpp"

namespace palvex {

namespace {


// Writes the sound of one file: ffmpeg for the formats only it writes, the
// media service for the others.
void writeAudio(const FileURL& source, const FileURL& destination, AudioFormat format,
                const ExecutionContext& context, std::stop_token stop) {
  if (FFmpegBridge::transcodeAudio(source, destination, format, context.tools, context.reportItemProgress, stop)) {
    return;
  }
  MediaService::extractAudio(source, destination, format, stop);
}

// Runs the kind's step for one file and returns what it wrote; none when
// the user chose to skip it, or when the result was not kept (`kept` turns
// false: a compressed file not smaller than its source; the destination is
// then as it was).
std::optional<FileURL> runStep(MediaExecutor::Kind kind, const FileURL& source, const FileURL& destination,
                               const std::optional<InvocationParameter>& parameter, const FrameOptions& frameOptions,
                               std::int64_t remaining, ConflictResolver& resolver, MediaSteps::RunTotals& totals,
                               bool& kept, const ExecutionContext& context, std::stop_token stop) {
  using Kind = MediaExecutor::Kind;
  switch (kind) {
    case Kind::videoConvert:
      VideoConversion::run(source, destination, MediaExecutor::videoFormat(parameter), context, stop);
      return destination;
    case Kind::videoCompress: {
      const VideoCompression::Result result = VideoCompression::run(source, destination, context, stop);
      if (!result.kept) {
        kept = false;
        return std::nullopt;
      }
      totals.tally.add(result.encoder, result.before, result.after);
      return destination;
    }
    case Kind::extractAudio:
    case Kind::audioConvert:
      writeAudio(source, destination, MediaExecutor::audioFormat(parameter), context, stop);
      return destination;
    case Kind::gif:
      MediaSteps::makeGIF(source, destination, context, totals, stop);
      return destination;
    case Kind::videoCover:
      MediaSteps::writeVideoCover(source, destination, stop);
      return destination;
    case Kind::audioCover:
      return MediaSteps::writeAudioCover(source, destination, remaining, resolver, stop);
    case Kind::frames:
      totals.frameCount += MediaSteps::exportFrames(source, destination, frameOptions, context, stop);
      return destination;
    case Kind::info:
    case Kind::mergeVideo:
    case Kind::mergeAudio:
      break;
  }
  throw std::logic_error("a whole-request kind has no per-file step");
}

}  // namespace

VideoFormat MediaExecutor::videoFormat(const std::optional<InvocationParameter>& parameter) {
  const std::string* word = parameter ? parameter->asOption() : nullptr;
  if (word) {
    if (const auto format = videoFormatFromRawValue(*word)) return *format;
  }
  return VideoFormat::mp4;
}

AudioFormat MediaExecutor::audioFormat(const std::optional<InvocationParameter>& parameter) {
  const std::string* word = parameter ? parameter->asOption() : nullptr;
  if (word) {
    if (const auto format = audioFormatFromRawValue(*word)) return *format;
  }
  return AudioFormat::m4a;
}

FileURL MediaExecutor::proposedOutput(const FileURL& source, const std::optional<InvocationParameter>& parameter) const {
  const FileURL folder = source.deletingLastPathComponent();
  const std::string base = OutputPlacement::baseName(source);
  const auto suffixed = [&base](const char* key) { return base + " (" + L10n::string(key) + ")"; };
  std::string name = base;
  std::string extension;
  switch (kind_) {
    case Kind::videoConvert:
      extension = fileExtension(videoFormat(parameter));
      break;
    case Kind::videoCompress:
      name = suffixed("media.suffix.compressed");
      extension = "mp4";
      break;
    case Kind::extractAudio:
    case Kind::audioConvert:
      extension = fileExtension(audioFormat(parameter));
      break;
    case Kind::gif:
      extension = "gif";
      break;
    case Kind::videoCover:
      extension = "jpg";
      break;
    case Kind::audioCover:
      return folder.appending(suffixed("media.suffix.cover") + ".jpg");
    case Kind::frames:
      // A folder that does not exist yet, so it can never be the source.
      return OutputPlacement::uniqueDirectory(folder, suffixed("media.suffix.frames"));
    case Kind::info:
    case Kind::mergeVideo:
    case Kind::mergeAudio:
      throw ExecutionError::unsupportedAction(actionID_);
  }
  const FileURL candidate = folder.appending(name + "." + extension);
  if (asciiLowercased(candidate.path()) != asciiLowercased(source.path())) return candidate;
  return folder.appending(suffixed("media.suffix.converted") + "." + extension);
}

std::vector<std::string> MediaExecutor::describe(const MediaInfo& info) {
  const std::string dash = "\u2014";
  // A whole number with the fraction dropped, or the dash.
  const auto whole = [&dash](double value) -> std::string {
    if (!std::isfinite(value) || std::fabs(value) >= 1e15) return dash;
    char text[32];
    std::snprintf(text, sizeof text, "%.0f", std::trunc(value));
    return text;
  };
  std::vector<std::string> lines;
  lines.push_back(L10n::format("media.info.duration %@", durationText(info.duration)));
  if (info.hasVideo) {
    std::string size = dash;
    if (info.videoSize) {
      const std::string width = whole(info.videoSize->width);
      const std::string height = whole(info.videoSize->height);
      if (width != dash && height != dash) size = width + "\u00d7" + height;
    }
    std::string rate = dash;
    if (info.frameRate && std::isfinite(*info.frameRate)) rate = whole(std::round(*info.frameRate));
    lines.push_back(L10n::format("media.info.video %@ %@ %@", size, info.videoCodec.value_or(dash), rate));
  }
  if (info.hasAudio) {
    // A count when known, so that the text says "1 channel" or "2 channels".
    const L10nArgument channels = info.audioChannels ? L10nArgument(*info.audioChannels) : L10nArgument(dash);
    const std::string rate = info.sampleRate ? whole(*info.sampleRate) : dash;
    lines.push_back(L10n::format("media.info.audio %@ %@ %@", info.audioCodec.value_or(dash), channels, rate));
  }
  if (info.bitRate > 0) {
    char text[48];
    std::snprintf(text, sizeof text, "%.0f kbps", static_cast<double>(info.bitRate) / 1000);
    lines.push_back(L10n::format("media.info.bitRate %@", std::string(text)));
  }
  lines.push_back(L10n::format("media.info.fileSize %@", ToolNote::formatByteCount(info.fileSize)));
  if (info.title) lines.push_back(L10n::format("media.info.title %@", *info.title));
  if (info.artist) lines.push_back(L10n::format("media.info.artist %@", *info.artist));
  if (info.album) lines.push_back(L10n::format("media.info.album %@", *info.album));
  if (info.hasArtwork) lines.push_back(L10n::string("media.info.artwork"));
  return lines;
}

std::string_view MediaExecutor::feedbackKey() const {
  switch (kind_) {
    case Kind::videoConvert:
      return "feedback.videosConverted";
    case Kind::videoCompress:
      return "feedback.videosCompressed";
    case Kind::extractAudio:
      return "feedback.audioExtracted";
    case Kind::audioConvert:
      return "feedback.audioConverted";
    case Kind::gif:
      return "feedback.gifCreated %lld";
    case Kind::videoCover:
    case Kind::audioCover:
      return "feedback.coverSaved";
    case Kind::frames:
      return "feedback.framesSaved %lld";
    case Kind::mergeVideo:
    case Kind::mergeAudio:
      return "feedback.merged";
    case Kind::info:
      return {};
  }
  return {};
}

ActionOutcome MediaExecutor::execute(const ActionRequest& request, const ExecutionContext& context,
                                     std::stop_token stop) const {
  // One file needs no collation (whose first use costs a few milliseconds).
  std::vector<FileURL> inputs = request.inputURLs();
  if (inputs.size() > 1) inputs = OutputPlacement::sorted(std::move(inputs));
  if (inputs.empty()) throw ExecutionError::noInput();
  // Information and merging take the whole selection at once.
  if (kind_ == Kind::info) return MediaSteps::presentInfo(inputs.front(), request, context, stop);
  if (kind_ == Kind::mergeVideo || kind_ == Kind::mergeAudio) {
    return MediaSteps::merge(inputs, kind_ == Kind::mergeAudio, request, context, stop);
  }
  // Asked once, before any file, with the first file's duration.
  FrameOptions frameOptions;
  if (kind_ == Kind::frames) frameOptions = resolveFrameOptions(request.parameter, inputs.front(), context, stop);
  const std::int64_t total = static_cast<std::int64_t>(inputs.size());
  // Only compression offers to put its results in place of their sources.
  const OutputMode mode = kind_ == Kind::videoCompress
                              ? OutputModeGate::resolve(context, total, OutputModeKind::videos, stop)
                              : OutputMode::keepBoth;

  ConflictResolver resolver(context);
  MediaSteps::RunTotals totals;
  std::int64_t overwritten = 0;
  std::vector<FileURL> succeeded;
  std::vector<FileURL> outputs;
  std::vector<ActionFailure> failures;
  std::vector<std::string> warnings;

  for (std::size_t index = 0; index < inputs.size(); ++index) {
    const FileURL& source = inputs[index];
    checkCancellation(stop);
    const ProgressOnExit progress(context, static_cast<std::int64_t>(index) + 1, total);
    // The result as the user knows it: its own name, or its source's when it
    // is to take the source's place.
    std::optional<FileURL> shownResult;
    try {
      const std::int64_t remaining = total - static_cast<std::int64_t>(index) - 1;
      const FileURL proposed = proposedOutput(source, request.parameter);
      const bool replacing =
          mode == OutputMode::overwrite && OutputPlacement::canOverwrite(source, proposed.pathExtension());
      shownResult = replacing ? source : proposed;
      FileURL destination = proposed;
      if (replacing) {
        destination = OutputPlacement::temporarySibling(source, proposed.pathExtension());
      } else {
        const auto resolved = OutputPlacement::resolve(proposed, remaining, resolver, stop);
        if (!resolved) continue;
        destination = *resolved;
      }
      // The hidden result that is to replace its source is gone afterwards
      // on every path but the one that put it in the source's place.
      const RemovedOnExit scratch(replacing ? destination.path() : std::string());
      bool kept = true;
      const auto output = runStep(kind_, source, destination, request.parameter, frameOptions, remaining, resolver,
                                  totals, kept, context, stop);
      if (!kept) {
        warnings.push_back(source.lastPathComponent());
        continue;
      }
      if (!output) continue;
      if (replacing) {
        checkCancellation(stop);
        OutputPlacement::replaceOriginal(source, destination, context.trash);
        ++overwritten;
        outputs.push_back(source);
      } else {
        outputs.push_back(*output);
      }
      succeeded.push_back(source);
    } catch (const ExecutionError& error) {
      // A tool that failed on this file (ffmpeg, gifski) fails the file and
      // the batch goes on; a cancelled conflict ends the request.
      if (error.errorCase() != ExecutionError::Case::toolFailed) throw;
      failures.push_back(ActionFailure{
          source, L10n::format("error.media %@ %@", source.lastPathComponent(), error.errorDescription())});
    } catch (const CancellationError&) {
      throw;
    } catch (const std::exception& error) {
      // A drive that refused the result is told by its name and the result's.
      if (shownResult) {
        if (auto text = driveProblemText(error, shownResult->deletingLastPathComponent().path(),
                                         shownResult->lastPathComponent())) {
          failures.push_back(ActionFailure{source, std::move(*text)});
          continue;
        }
      }
      failures.push_back(
          ActionFailure{source, L10n::format("error.media %@ %@", source.lastPathComponent(), userReasonOf(error))});
    }
  }

  if (!outputs.empty() && context.workspace) context.workspace->revealInFinder(outputs);
  ActionOutcome outcome;
  outcome.result.requestID = request.id;
  outcome.result.succeeded = succeeded;
  outcome.result.failures = failures;
  outcome.result.outputURLs = outputs;
  outcome.result.warnings = warnings;
  if (succeeded.empty()) {
    if (!failures.empty()) {
      outcome.feedback = ActionFeedback::error(failures.front().reason);
    } else if (!warnings.empty()) {
      // Nothing went wrong: the videos are as small as they get.
      outcome.feedback =
          ActionFeedback::success("media.alreadyCompact %lld", static_cast<std::int64_t>(warnings.size()));
    } else {
      // Every file skipped at a conflict: nothing to tell but that it was called off.
      throw ExecutionError::cancelled();
    }
    return outcome;
  }
  const std::string key(feedbackKey());
  const auto count = static_cast<std::int64_t>(succeeded.size());
  // GIFs and frames count the frames written; a partial notice counts files.
  const bool countsFrames = kind_ == Kind::gif || kind_ == Kind::frames;
  std::optional<std::string> toolDetail = totals.tally.detail();
  if (totals.shortenedGIFs > 0) {
    const std::string shortened = L10n::format("media.gif.shortened %lld", std::llround(MediaService::gifMaxDuration));
    toolDetail = toolDetail ? shortened + " \u00B7 " + *toolDetail : shortened;
  }
  const auto detail = OutputPlacement::detail(toolDetail, overwritten);
  outcome.feedback = failures.empty()
                         ? ActionFeedback::success(key, countsFrames ? totals.frameCount : count, detail)
                         : ActionFeedback::partial(key, count, static_cast<std::int64_t>(failures.size()), detail);
  return outcome;
}


}  // namespace palvex
