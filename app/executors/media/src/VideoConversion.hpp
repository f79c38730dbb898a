#pragma once

// The conversion step of the video convert actions: one video written again
// in another container.

#include <stop_token>

#include "palvex/media/VideoFormat.hpp"
#include "palvex/pipeline/ExecutionContext.hpp"
#include "palvex/support/FileURL.hpp"

namespace palvex::VideoConversion {

// Writes `source` as `format` at `destination` (replacing a file there only
// once the result is complete): through the installed ffmpeg when it fills
// the video encoder slot, else, or when ffmpeg declined the file, in-process.
// mkv, webm and avi without ffmpeg throw MediaServiceError unsupportedOutput;
// when ffmpeg fails on them, its reason is thrown (ExecutionError::toolFailed,
// a failure of this file). Throws what the two converters throw. Runs on the
// request's thread; progress goes to the context's item progress.
void run(const FileURL& source, const FileURL& destination, VideoFormat format, const ExecutionContext& context,
         std::stop_token stop);

}  // namespace palvex::VideoConversion
