#pragma once

// The media executor's steps for frames, GIFs, cover pictures, information
// and merging, and the per-request totals the per-file run keeps for them.
// Private to the executor. Every step runs on the request's thread and checks
// `stop` where it waits; a stop throws CancellationError.

#include <cstdint>
#include <exception>
#include <optional>
#include <stop_token>
#include <string>
#include <system_error>
#include <vector>

#include "palvex/pipeline/ActionExecutor.hpp"
#include "palvex/pipeline/ConflictResolver.hpp"
#include "palvex/pipeline/FrameOptions.hpp"
#include "palvex/pipeline/ToolNote.hpp"
#include "palvex/support/Error.hpp"
#include "palvex/support/FileURL.hpp"

namespace palvex::MediaSteps {

// What the steps of one request add up: the tools that made the outputs (for
// the notice's detail) and the frames written by the GIF and frame steps.
struct RunTotals {
  ToolNote::Tally tally;
  std::int64_t frameCount = 0;
  // GIFs that hold only the first part of a longer video.
  std::int64_t shortenedGIFs = 0;
};

// Creates `folder` and saves the frames of `source` into it as JPEGs, no
// larger than 1920 pixels a side; returns how many were written. When no
// frame could be written the folder, if this call made it and it is still
// empty, is removed again before the error goes on.
std::int64_t exportFrames(const FileURL& source, const FileURL& folder, const FrameOptions& options,
                          const ExecutionContext& context, std::stop_token stop);

// Writes an animated GIF of the first 15 s of `source` at `destination`:
// gifski when the GIF slot names an installed one, our own encoder
// otherwise, then gifsicle's smaller copy when there is one. Adds the GIF's
// frames to the totals once it is written, and its tools once the step is
// done; counts it as shortened when the video is longer than a GIF holds.
// A failed gifski run throws ExecutionError::toolFailed.
void makeGIF(const FileURL& source, const FileURL& destination, const ExecutionContext& context, RunTotals& totals,
             std::stop_token stop);

// Writes a poster frame of the video at full size as a JPEG at `destination`.
void writeVideoCover(const FileURL& source, const FileURL& destination, std::stop_token stop);

// Writes the audio file's embedded cover art, byte for byte, at
// `destination`, or, when the art is of another type than the destination's
// extension says, at the same name with the art's extension. That other name
// is resolved through `resolver` like any output (with `remaining` files to
// come). Returns the file written; none when the user chose to skip it.
std::optional<FileURL> writeAudioCover(const FileURL& source, const FileURL& destination, std::int64_t remaining,
                                       ConflictResolver& resolver, std::stop_token stop);

// Shows the media information of `file` in a result panel with a copy
// button and returns once it is closed: the file as the only succeeded
// entry, and no notice. Throws ExecutionError::mediaFailed when the file
// cannot be read as media; nothing is shown then.
ActionOutcome presentInfo(const FileURL& file, const ActionRequest& request, const ExecutionContext& context,
                          std::stop_token stop);

// Joins the files, in the order the user arranges, into one MPEG-4 video (or
// M4A sound with `audioOnly`) beside the first file of that order. Throws
// ExecutionError::noInput for fewer than two files (before asking anything),
// cancelled when the order window or the conflict question is dismissed or
// the name is skipped, mediaFailed when joining fails.
ActionOutcome merge(const std::vector<FileURL>& inputs, bool audioOnly, const ActionRequest& request,
                    const ExecutionContext& context, std::stop_token stop);

}  // namespace palvex::MediaSteps
