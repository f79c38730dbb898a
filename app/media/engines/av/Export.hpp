#pragma once

// The export runner: reads one or more inputs in order and writes their first
// video and first audio streams, end to end, into one new file, either by
// copying the compressed packets or by decoding and encoding them with the
// settings of a preset. Every in-process media writer of the service goes
// through it, so threading, cancellation, progress and placement are done
// once.

#include <filesystem>
#include <functional>
#include <stop_token>
#include <string>
#include <vector>

#include "FFmpeg.hpp"
#include "Presets.hpp"
#include "palvex/support/FileURL.hpp"

namespace palvex::av {


struct ExportJob {
  std::vector<Input*> inputs;  // in order; each already opened
  Preset settings;
  bool wantsVideo = true;         // a missing video stream is an error for the caller to have checked
  bool wantsAudio = true;         // the first audio stream of every input that has one
  const char* container = "mp4";  // FFmpeg muxer name
  int sampleRate = 0;             // 0: the first input's
  int channels = 0;               // 0: the first input's
  // Inputs without sound get silence for their length, and each input's
  // sound is padded to its length, so later sound stays with its pictures.
  bool alignSound = false;
  // The hidden sibling's extension; null: the destination's.
  const char* scratchExtension = nullptr;
};

// Whether the job's streams can be copied into the container as they are (and,
// with several inputs, joined: same codecs and parameters).
bool canCopy(const ExportJob& job);

// Throws writeFailed for the destination when it is the input itself (same
// device and inode, however spelled): no call writes over its own input.
void refuseOwnInput(const FileURL& input, const FileURL& destination);

// Runs the job into a hidden sibling of `destination` and puts the finished
// file there (renamed over an existing one in one step). Throws
// MediaServiceError (exportFailed with FFmpeg's reason, "no output",
// writeFailed when the placing fails, unsupportedOutput when an encoder is
// missing), a std::filesystem::filesystem_error when the export failed in a
// folder that takes no more (a full or read-only drive:
// AtomicOutput::discardFailed), or CancellationError; the sibling is removed
// on every failure.
void runExport(const ExportJob& job, const FileURL& destination, const std::function<void(double)>& progress,
               std::stop_token stop);

}  // namespace palvex::av
