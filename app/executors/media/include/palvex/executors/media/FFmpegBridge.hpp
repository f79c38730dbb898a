#pragma once

// The media actions' runs of the ffmpeg program, always the installed record
// from the tools list, never one found on PATH. ffmpeg writes a hidden
// ".palvex-tmp-" sibling of the destination that takes the destination's
// name only after a good run; the sibling is gone afterwards on every path.
//
// Progress of every run comes from ffmpeg's progress blocks ("out_time_us="
// over the source's duration). The duration is read while ffmpeg works, at
// its first half-second block: from the movie header of a QuickTime or MP4
// file (a few small reads), else through the media engines; without a
// readable positive duration there is no progress. The callback is called
// on the calling thread.

#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "palvex/core/catalogue/ExternalTool.hpp"
#include "palvex/media/AudioFormat.hpp"
#include "palvex/media/VideoFormat.hpp"
#include "palvex/support/FileURL.hpp"

namespace palvex::FFmpegBridge {

using Progress = std::function<void(double fraction)>;

// The duration in seconds that the movie header ("moov"/"mvhd") of a
// QuickTime or ISO media file (mov, mp4, m4v, m4a, 3gp) states; none for
// other files, a header that states none, or one that cannot be read. Reads
// only box headers and the movie header, a few kilobytes at most, however
// large or damaged the file.
std::optional<double> movieHeaderDuration(const FileURL& file);

// The arguments of one video run: the common head ("-y" … "-i", the source,
// "-map_metadata", "0"), the codec options, the temporary output last.
std::vector<std::string> videoArguments(const FileURL& source, const FileURL& temporaryOutput,
                                        const std::vector<std::string>& codecOptions);

// The codec options of a conversion's first run, copying the streams into
// the new container; empty for webm and avi, which are always re-encoded.
std::vector<std::string> convertCopyOptions(VideoFormat format);
// The codec options of a conversion that re-encodes.
std::vector<std::string> convertEncodeOptions(VideoFormat format);
// The codec options of a compression (HEVC and AAC in an MP4 file).
std::vector<std::string> compressOptions();

// Writes `source` in the container of `format` at `destination` (replacing a
// file there only after a good run) through the ffmpeg that fills the video
// encoder slot, and returns true. A stream copy comes first where the
// container has one; when it fails, one re-encode follows. Returns false,
// having started nothing, when the slot resolves to no tool (the choice
// "system", or no ffmpeg record); returns false after one "declined" warning
// in the video log when the last run failed, timed out or wrote nothing or
// an empty file, leaving the destination untouched; for mkv, webm and avi,
// which nothing else writes, that last failure is thrown instead
// (ExecutionError::toolFailed with ffmpeg's reason). Throws CancellationError
// when stopped (checked before each run; a running ffmpeg is ended with its
// process group), std::system_error when ffmpeg cannot be started and
// std::filesystem_error when the result cannot be put in place.
bool convert(const FileURL& source, const FileURL& destination, VideoFormat format, const InstalledTools& tools,
             const Progress& progress, std::stop_token stop = {});

// Re-encodes `source` as HEVC in an MP4 file at `destination`, as convert
// does its runs: one run; false without a tool for the slot or, after one
// "declined" warning, when the run failed. Throws as convert does.
bool compress(const FileURL& source, const FileURL& destination, const InstalledTools& tools,
              const Progress& progress, std::stop_token stop = {});

// The arguments of one audio run from `source` into `temporaryOutput`.
std::vector<std::string> audioArguments(const FileURL& source, const FileURL& temporaryOutput, AudioFormat format);

// Writes the sound of `source` as MP3 or FLAC at `destination` (replacing a
// file there) and returns true. Returns false at once, starting nothing, for
// the formats written in-process (m4a, wav, aiff). Throws NeedsFFmpeg when
// the format needs ffmpeg and no complete ffmpeg is installed;
// ExecutionError::toolFailed("FFmpeg", …) when ffmpeg fails, times out or
// writes nothing; CancellationError when stopped (checked before the run,
// and the process is ended through the runner).
bool transcodeAudio(const FileURL& source, const FileURL& destination, AudioFormat format,
                    const InstalledTools& tools, const Progress& progress, std::stop_token stop = {});

}  // namespace palvex::FFmpegBridge
