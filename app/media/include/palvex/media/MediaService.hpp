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

// --- Frames ---

// How many frames every `interval` seconds of `duration` gives (rounded up);
// 0 when either is not a positive finite number.
int projectedFrameCount(double duration, double interval);

// The times 0, interval, 2 × interval, … below the duration (just 0 for a
// duration of at most 0.001 s), at most `limit` of them; none when the
// interval is not a positive finite number or the duration is not a number.
std::vector<double> plannedFrameTimes(double duration, double interval, int limit);

// Writes one JPEG per planned time into `folder` as "<baseName> - 0001.jpg",
// … (numbered by the time's place in the plan; a frame that cannot be decoded
// leaves a gap), each fitting `maxPixelSize` × `maxPixelSize`, upright.
// Intervals below 0.1 s become 0.1 s; an interval that is not a positive
// finite number is refused (exportFailed). The limit is clamped to
// 1…frameHardLimit. Returns the written files in time order; exportFailed
// with "no frames could be read" when none was written. Files written before
// a failure or a stop stay.
std::vector<FileURL> extractFrames(const FileURL& source, const FileURL& folder, const std::string& baseName,
                                   double everySeconds, int limit, int maxPixelSize, const Progress& progress = {},
                                   std::stop_token stop = {});

// Writes the picture as a JPEG (quality 0 to 1) at the destination.
// Throws writeFailed for the destination or the atomic writer's errors.
void writeJPEG(const Picture& picture, const FileURL& destination, double quality);

// Writes an endlessly looping GIF of the first min(maxDuration, duration)
// seconds at `frameRate` frames per second, frames fitting maxWidth × maxWidth.
// Returns the number of frames. A rate or duration that is not a positive
// finite number is refused (exportFailed; unreadable for a video without a
// positive duration).
int makeGIF(const FileURL& source, const FileURL& destination, int maxWidth, double frameRate, double maxDuration,
            std::stop_token stop = {});

// The same frames as "frame-0001.png", … (numbered without gaps) in `folder`.
std::vector<FileURL> exportFrameSequence(const FileURL& source, const FileURL& folder, int maxWidth, double frameRate,
                                         double maxDuration, std::stop_token stop = {});

// One upright picture a tenth of the way in (at most 3 s in, and at least
// 0.05 s before the end), fitting maxPixelSize × maxPixelSize when given.
Picture posterFrame(const FileURL& source, std::optional<int> maxPixelSize = std::nullopt, std::stop_token stop = {});

// One upright picture at `seconds` (held to 0 ... the duration), fitting
// maxPixelSize × maxPixelSize when given. Throws as posterFrame does.
Picture frameAt(const FileURL& source, double seconds, std::optional<int> maxPixelSize = std::nullopt,
                std::stop_token stop = {});

// The embedded cover art, bytes as stored; noArtwork when there is none.
Artwork artwork(const FileURL& file, std::stop_token stop = {});

// --- Joining ---

// Joins the files end to end in the given order: an MPEG-4 video (streams
// copied when they fit together, else re-encoded) or, with audioOnly, an M4A
// of their sound. Needs at least two files (exportFailed naming the
// destination); a video merge refuses a file without video (noVideoTrack), an
// audio merge one without sound (noAudioTrack). A video without sound adds
// silence for its length.
void merge(const std::vector<FileURL>& inputs, const FileURL& destination, bool audioOnly,
           const Progress& progress = {}, std::stop_token stop = {});

}  // namespace palvex::MediaService
