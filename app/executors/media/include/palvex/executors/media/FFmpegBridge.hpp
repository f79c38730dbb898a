#pragma once

// The media actions' runs of the ffmpeg program, always the installed record
// from the tools list, never one found on PATH. ffmpeg writes a hidden
// ".palvex-tmp-" sibling of the destination that takes the destination's
// name only after a good run; the sibling is gone afterwards on every path.

#include <functional>
#include <stop_token>
#include <string>
#include <vector>

#include "palvex/core/catalogue/ExternalTool.hpp"
#include "palvex/media/AudioFormat.hpp"
#include "palvex/support/FileURL.hpp"

namespace palvex::FFmpegBridge {

using Progress = std::function<void(double fraction)>;

// The arguments of one audio run from `source` into `temporaryOutput`.
std::vector<std::string> audioArguments(const FileURL& source, const FileURL& temporaryOutput, AudioFormat format);

// Writes the sound of `source` as MP3 or FLAC at `destination` (replacing a
// file there) and returns true. Returns false at once, starting nothing, for
// the formats written in-process (m4a, wav, aiff). Throws NeedsFFmpeg when
// the format needs ffmpeg and no complete ffmpeg is installed;
// ExecutionError::toolFailed("FFmpeg", …) when ffmpeg fails, times out or
// writes nothing; CancellationError when stopped (checked before the run,
// and the process is ended through the runner). Progress comes from ffmpeg's
// "out_time_us=" lines over the source's duration; without a readable
// positive duration there is none.
bool transcodeAudio(const FileURL& source, const FileURL& destination, AudioFormat format,
                    const InstalledTools& tools, const Progress& progress, std::stop_token stop = {});

}  // namespace palvex::FFmpegBridge
