#include "palvex/executors/media/FFmpegBridge.hpp"

#include <cmath>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <system_error>

#include "palvex/core/l10n/L10n.hpp"
#include "palvex/executors/media/NeedsFFmpeg.hpp"
#include "palvex/media/MediaService.hpp"
#include "palvex/pipeline/ExecutionError.hpp"
#include "palvex/pipeline/OutputPlacement.hpp"
#include "palvex/pipeline/ToolProgress.hpp"
#include "palvex/pipeline/ToolRunner.hpp"
#include "palvex/support/Cancellation.hpp"
#include "palvex/support/FileSystem.hpp"
#include "palvex/support/Log.hpp"

namespace palvex::FFmpegBridge {

namespace {

// Four hours: long enough for any file a person converts from the menu.
constexpr double runTimeout = 14400;

std::string upper(std::string_view text) {
  std::string result(text);
  for (char& c : result) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  return result;
}

// The source's length for progress; 0 (no progress) when it cannot be read.
double durationOf(const FileURL& source, std::stop_token stop) {
  try {
    const double duration = MediaService::info(source, stop).duration;
    return std::isfinite(duration) && duration > 0 ? duration : 0;
  } catch (const CancellationError&) {
    throw;
  } catch (const std::exception&) {
    return 0;
  }
}

// Turns ffmpeg's progress blocks into fractions. Each block holds an
// "out_time_us=" line and ends with "progress=continue" (every half second)
// or "progress=end" (once, when ffmpeg is done). The source's duration is
// read at the first "continue", while ffmpeg is already at work, so a run
// never waits for it and a run shorter than half a second never reads it.
// One handler serves every run of a call.
ProcessRunner::LineCallback progressLines(const FileURL& source, const Progress& progress, std::stop_token stop) {
  if (!progress) return {};
  struct State {
    std::optional<double> duration;
    std::optional<std::string> time;  // the block's "out_time_us=" line
  };
  auto state = std::make_shared<State>();
  return [source, &progress, stop, state](const std::string& line, bool isStdout) {
    if (!isStdout) return;
    if (line.starts_with("out_time_us=")) {
      state->time = line;
      return;
    }
    if (!line.starts_with("progress=") || !state->time) return;
    const std::string time = *state->time;
    state->time.reset();
    if (!state->duration) {
      if (line.starts_with("progress=end")) return;
      state->duration = durationOf(source, stop);
    }
    if (*state->duration <= 0) return;
    if (const auto fraction = ToolProgress::ffmpegFraction(time, *state->duration)) progress(*fraction);
  };
}

// One ffmpeg run that ends with its result at `destination`. ffmpeg can exit
// 0 having written nothing: its result is checked in a scratch sibling of
// our own before it may take the destination's name, so an empty file never
// replaces anything.
void produceInto(const InstalledTool& ffmpeg, const FileURL& destination, const ProcessRunner::LineCallback& onLine,
                 const ToolRunner::ArgumentBuilder& arguments, std::stop_token stop) {
  checkCancellation(stop);
  const FileURL scratch = OutputPlacement::temporarySibling(destination, destination.pathExtension());
  const RemovedOnExit guard(scratch.path());
  ToolRunner::produce(ffmpeg, "FFmpeg", scratch, runTimeout, {}, onLine, arguments, stop);
  std::error_code error;
  const auto size = std::filesystem::file_size(scratch.path(), error);
  if (error || size == 0) throw ExecutionError::toolFailed("FFmpeg", L10n::string("media.ffmpeg.emptyOutput"));
  checkCancellation(stop);
  OutputPlacement::placeOutput(scratch, destination);
}

void produceVideo(const InstalledTool& ffmpeg, const FileURL& source, const FileURL& destination,
                  const std::vector<std::string>& options, const ProcessRunner::LineCallback& onLine,
                  std::stop_token stop) {
  produceInto(
      ffmpeg, destination, onLine,
      [&](const FileURL& temporary) { return videoArguments(source, temporary, options); }, stop);
}

std::vector<std::string> faststart(VideoFormat format) {
  switch (format) {
    case VideoFormat::mp4:
    case VideoFormat::mov:
    case VideoFormat::m4v:
      return {"-movflags", "+faststart"};
    default:
      return {};
  }
}

}  // namespace

std::vector<std::string> videoArguments(const FileURL& source, const FileURL& temporaryOutput,
                                        const std::vector<std::string>& codecOptions) {
  std::vector<std::string> arguments = {"-y",      "-hide_banner", "-loglevel", "error",         "-nostdin",
                                        "-progress", "pipe:1",     "-i",        source.path(), "-map_metadata",
                                        "0"};
  arguments.insert(arguments.end(), codecOptions.begin(), codecOptions.end());
  arguments.push_back(temporaryOutput.path());
  return arguments;
}

std::vector<std::string> convertCopyOptions(VideoFormat format) {
  if (format == VideoFormat::webm || format == VideoFormat::avi) return {};
  std::vector<std::string> options = {"-c", "copy"};
  const auto fast = faststart(format);
  options.insert(options.end(), fast.begin(), fast.end());
  return options;
}

std::vector<std::string> convertEncodeOptions(VideoFormat format) {
  switch (format) {
    case VideoFormat::webm:
      return {"-c:v", "libvpx-vp9", "-crf", "32", "-b:v", "0", "-row-mt", "1", "-c:a", "libopus", "-b:a", "128k"};
    case VideoFormat::avi:
      return {"-c:v",   "libx264", "-preset", "medium",     "-crf", "20", "-pix_fmt",
              "yuv420p", "-c:a",   "libmp3lame", "-q:a", "2"};
    default: {
      std::vector<std::string> options = {"-c:v",   "libx264", "-preset", "medium", "-crf", "20", "-pix_fmt",
                                          "yuv420p", "-c:a",   "aac",     "-b:a",   "160k"};
      const auto fast = faststart(format);
      options.insert(options.end(), fast.begin(), fast.end());
      return options;
    }
  }
}

std::vector<std::string> compressOptions() {
  return {"-c:v",    "libx265", "-tag:v", "hvc1", "-preset", "medium", "-crf",      "28",
          "-pix_fmt", "yuv420p", "-c:a",   "aac",  "-b:a",    "128k",   "-movflags", "+faststart"};
}

bool convert(const FileURL& source, const FileURL& destination, VideoFormat format, const InstalledTools& tools,
             const Progress& progress, std::stop_token stop) {
  const auto ffmpeg = tools.resolved(ToolSlot::videoEncoder);
  if (!ffmpeg) return false;
  const auto onLine = progressLines(source, progress, stop);
  if (const auto copy = convertCopyOptions(format); !copy.empty()) {
    try {
      produceVideo(ffmpeg->second, source, destination, copy, onLine, stop);
      return true;
    } catch (const ExecutionError&) {
      // The streams do not fit the container as they are: re-encode below.
    }
  }
  try {
    produceVideo(ffmpeg->second, source, destination, convertEncodeOptions(format), onLine, stop);
    return true;
  } catch (const ExecutionError& error) {
    Log::video().warning("ffmpeg convert declined: " + error.errorDescription());
    // Nothing else writes these containers: ffmpeg's own reason is the file's.
    if (needsFFmpeg(format)) throw;
    return false;
  }
}

bool compress(const FileURL& source, const FileURL& destination, const InstalledTools& tools,
              const Progress& progress, std::stop_token stop) {
  const auto ffmpeg = tools.resolved(ToolSlot::videoEncoder);
  if (!ffmpeg) return false;
  try {
    produceVideo(ffmpeg->second, source, destination, compressOptions(), progressLines(source, progress, stop), stop);
    return true;
  } catch (const ExecutionError& error) {
    Log::video().warning("ffmpeg compress declined: " + error.errorDescription());
    return false;
  }
}

std::vector<std::string> audioArguments(const FileURL& source, const FileURL& temporaryOutput, AudioFormat format) {
  std::vector<std::string> arguments = {"-y", "-hide_banner", "-loglevel", "error", "-nostdin", "-progress",
                                        "pipe:1", "-i", source.path(), "-vn", "-map_metadata", "0"};
  if (format == AudioFormat::mp3) {
    arguments.insert(arguments.end(), {"-c:a", "libmp3lame", "-q:a", "2"});
  } else {
    arguments.insert(arguments.end(), {"-c:a", "flac"});
  }
  arguments.push_back(temporaryOutput.path());
  return arguments;
}

bool transcodeAudio(const FileURL& source, const FileURL& destination, AudioFormat format,
                    const InstalledTools& tools, const Progress& progress, std::stop_token stop) {
  if (!needsFFmpeg(format)) return false;
  const auto ffmpeg = tools[ExternalToolID::ffmpeg];
  if (!ffmpeg) throw NeedsFFmpeg(upper(fileExtension(format)));
  produceInto(
      *ffmpeg, destination, progressLines(source, progress, stop),
      [&](const FileURL& temporary) { return audioArguments(source, temporary, format); }, stop);
  return true;
}

}  // namespace palvex::FFmpegBridge
