#include "palvex/executors/media/FFmpegBridge.hpp"

#include <cmath>
#include <filesystem>
#include <system_error>
#include <string>

#include "palvex/core/l10n/L10n.hpp"
#include "palvex/executors/media/NeedsFFmpeg.hpp"
#include "palvex/media/MediaService.hpp"
#include "palvex/pipeline/ExecutionError.hpp"
#include "palvex/pipeline/OutputPlacement.hpp"
#include "palvex/pipeline/ToolProgress.hpp"
#include "palvex/pipeline/ToolRunner.hpp"
#include "palvex/support/Cancellation.hpp"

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

}  // namespace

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
  checkCancellation(stop);
  const double duration = durationOf(source, stop);
  ProcessRunner::LineCallback onLine;
  if (duration > 0 && progress) {
    onLine = [&progress, duration](const std::string& line, bool isStdout) {
      if (!isStdout) return;
      if (const auto fraction = ToolProgress::ffmpegFraction(line, duration)) progress(*fraction);
    };
  }
  // ffmpeg can exit 0 having written nothing: its result is checked in a
  // scratch sibling of our own before it may take the destination's name.
  const FileURL scratch = OutputPlacement::temporarySibling(destination, destination.pathExtension());
  struct ScratchGuard {
    const FileURL& url;
    ~ScratchGuard() {
      std::error_code ignored;
      std::filesystem::remove(url.path(), ignored);
    }
  } guard{scratch};
  ToolRunner::produce(
      *ffmpeg, "FFmpeg", scratch, runTimeout, {}, onLine,
      [&](const FileURL& temporary) { return audioArguments(source, temporary, format); }, stop);
  std::error_code error;
  const auto size = std::filesystem::file_size(scratch.path(), error);
  if (error || size == 0) throw ExecutionError::toolFailed("FFmpeg", L10n::string("media.ffmpeg.emptyOutput"));
  checkCancellation(stop);
  OutputPlacement::placeOutput(scratch, destination);
  return true;
}

}  // namespace palvex::FFmpegBridge
