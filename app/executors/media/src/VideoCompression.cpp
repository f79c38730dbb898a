/*
 * Compresses a video into a temporary file beside the destination and moves it into place only if
 * that saves space. The installed ffmpeg is tried first, and the in-process encoder runs when that
 * attempt returns false. Both write to the same staged path, so the size check and the final move
 * are shared.
 */
#include "VideoCompression.hpp"

#include <filesystem>
#include <system_error>

#include "palvex/executors/media/FFmpegBridge.hpp"
#include "palvex/media/MediaService.hpp"
#include "palvex/pipeline/OutputPlacement.hpp"
#include "palvex/support/Cancellation.hpp"
#include "palvex/support/FileSystem.hpp"

namespace palvex::VideoCompression {

Result run(const FileURL& source, const FileURL& destination, const ExecutionContext& context, std::stop_token stop) {
  Result result;
  result.before = fileSize(source.path()).value_or(0);
  const FileURL staged = OutputPlacement::temporarySibling(destination, "mp4");
  const RemovedOnExit guard(staged.path());
  try {
    if (FFmpegBridge::compress(source, staged, context.tools, context.reportItemProgress, stop)) {
      result.encoder = ExternalToolID::ffmpeg;
    } else {
      MediaService::compress(source, staged, context.reportItemProgress, stop);
    }
  } catch (const MediaServiceError& error) {
    // The result is made under a hidden name the user never sees.
    if (error.file() != staged) throw;
    switch (error.kind()) {
      case MediaServiceError::Kind::exportFailed:
        throw MediaServiceError::exportFailed(destination, error.text());
      case MediaServiceError::Kind::writeFailed:
        throw MediaServiceError::writeFailed(destination);
      default:
        throw;
    }
  }
  result.after = fileSize(staged.path()).value_or(0);
  if (result.after <= 0) throw MediaServiceError::exportFailed(destination, "no output");
  // Equal sizes count as no gain: 1000 bytes before and 1000 after return with kept false. A
  // source size of 0 means unknown and skips the rule.
  if (result.before > 0 && result.after >= result.before) return result;
  // Last chance to stop before the destination is touched.
  checkCancellation(stop);
  OutputPlacement::placeOutput(staged, destination);
  result.kept = true;
  return result;
}

}  // namespace palvex::VideoCompression
