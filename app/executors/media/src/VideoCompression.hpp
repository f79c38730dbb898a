#pragma once

// The compression step of the video compress actions: one video re-encoded
// as HEVC in an MP4 file, kept only when it is smaller than its source.

#include <cstdint>
#include <optional>
#include <stop_token>

#include "palvex/core/catalogue/ExternalTool.hpp"
#include "palvex/pipeline/ExecutionContext.hpp"
#include "palvex/support/FileURL.hpp"

namespace palvex::VideoCompression {

struct Result {
  // The result is at the destination; false: it was not smaller than its
  // source and is gone, and the destination is as it was.
  bool kept = false;
  // ffmpeg, or none for the in-process encoder.
  std::optional<ExternalToolID> encoder;
  std::int64_t before = 0;  // the source's size; 0 when it cannot be read
  std::int64_t after = 0;   // the result's size
};

// Encodes `source` into a hidden sibling of `destination` (through the
// installed ffmpeg when it fills the video encoder slot, else, or when ffmpeg
// declined, in-process), then applies the size rule: a result that is not
// smaller than a source of known size is removed and nothing else changes;
// otherwise it is renamed to `destination` in one step, replacing a file
// there. Because the rule runs before the rename, a file at the destination
// that the user chose to replace survives a result that is not smaller.
// An empty result fails (MediaServiceError exportFailed) and replaces
// nothing. Throws what the encoders throw; never an ExecutionError; the
// hidden sibling is gone on every path. Runs on the request's thread.
Result run(const FileURL& source, const FileURL& destination, const ExecutionContext& context, std::stop_token stop);

}  // namespace palvex::VideoCompression
