#include "VideoConversion.hpp"

#include "palvex/executors/media/FFmpegBridge.hpp"
#include "palvex/media/MediaService.hpp"

namespace palvex::VideoConversion {

void run(const FileURL& source, const FileURL& destination, VideoFormat format, const ExecutionContext& context,
         std::stop_token stop) {
  // An error thrown by the ffmpeg attempt (it could not start, its result
  // could not be put in place) fails the file; only a declined run falls back.
  if (FFmpegBridge::convert(source, destination, format, context.tools, context.reportItemProgress, stop)) return;
  MediaService::convert(source, destination, format, context.reportItemProgress, stop);
}

}  // namespace palvex::VideoConversion
