#pragma once

// Audio and video work for the executors: describing a file, converting,
// compressing, extracting sound, frames, GIFs, poster frames and cover art,
// joining files, and the 16 kHz mono WAV the speech recogniser reads. Every
// call is a blocking function without state: run it on a worker thread (a
// request's thread), never on the main thread; any number may run at once on
// different files.
//
// Inputs are untrusted. They are read in-process through FFmpeg, from local
// files only, in a fixed set of container formats (a playlist or any other
// format that refers to further files is refused as unreadable), and a stop
// request interrupts reading at once.
//
// Every result file is written as a hidden ".palvex-tmp-" sibling and takes
// its name only when complete (renamed over an existing file in one step);
// a failure leaves the destination as it was and removes the sibling. No call
// writes over one of its own inputs: that fails first with writeFailed.
//
// Errors: MediaServiceError, CancellationError after a stop request (work
// stops, nothing is placed), and where stated AtomicOutputError. Progress
// callbacks get a fraction from 0 to 1 on the calling thread.

#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "palvex/media/AudioFormat.hpp"
#include "palvex/media/MediaInfo.hpp"
#include "palvex/media/MediaServiceError.hpp"
#include "palvex/media/VideoFormat.hpp"
#include "palvex/support/FileURL.hpp"

namespace palvex::MediaService {

using Progress = std::function<void(double fraction)>;

// GIF making as the executors do it.
inline constexpr int gifMaxWidth = 480;
inline constexpr double gifFrameRate = 10;
inline constexpr double gifMaxDuration = 15;
// Most frames one extractFrames call writes, and the limit offered by default.
inline constexpr int frameHardLimit = 500;
inline constexpr int frameDefaultLimit = 100;
// Samples per second of every speech file.
inline constexpr double speechSampleRate = 16000;

// A decoded picture: 8-bit RGB, rows packed without padding (width * 3 bytes each).
struct Picture {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgb;
};

// Cover art as stored in the file, and "png" or "jpg" by its first bytes.
struct Artwork {
  std::vector<std::uint8_t> data;
  std::string fileExtension;
};

// --- Information ---

// Reads the file's description. Only the container header is read when it
// tells everything; the streams are probed only for what it leaves unknown.
// Throws unreadable when the file is not audio or video (no duration, no
// track, a format we do not read).
MediaInfo info(const FileURL& file, std::stop_token stop = {});

// Returns when the file has a video track; throws noVideoTrack for a file
// with sound only, unreadable otherwise.
void requireVideo(const FileURL& file, std::stop_token stop = {});

// --- Conversion and compression ---

// Writes the video into another container, copying its streams when the
// container takes them and re-encoding at the highest quality otherwise.
// mkv, webm and avi throw unsupportedOutput with the extension at once.
void convert(const FileURL& source, const FileURL& destination, VideoFormat format, const Progress& progress = {},
             std::stop_token stop = {});

// Re-encodes the video as HEVC in an MPEG-4 file (scaled to fit 1920×1080
// when its longer side is longer than 1920); when that export fails, tries
// the medium-quality H.264 preset. Returns the written file's size in bytes.
std::int64_t compress(const FileURL& source, const FileURL& destination, const Progress& progress = {},
                      std::stop_token stop = {});

// --- Sound ---

// Writes the file's sound: m4a as AAC, wav and aiff as 16-bit PCM (little-
// and big-endian) of the first audio track at its own rate and channels.
// noAudioTrack comes before any format test; mp3 and flac throw
// unsupportedOutput. Reports no progress.
void extractAudio(const FileURL& source, const FileURL& destination, AudioFormat format, std::stop_token stop = {});

// Writes the first audio track as a WAV of 16-bit little-endian samples, one
// channel, 16000 per second, for the speech recogniser.
void exportSpeechWAV(const FileURL& source, const FileURL& destination, std::stop_token stop = {});

}  // namespace palvex::MediaService
