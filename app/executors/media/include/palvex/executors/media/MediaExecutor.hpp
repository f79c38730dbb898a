#pragma once

// The video and audio actions: a video written in another container
// ("video.convert", "video.batchConvert") or re-encoded smaller
// ("video.compress", "video.batchCompress"); the sound of a video written as
// an audio file ("video.extractAudio", "video.batchExtractAudio") and an
// audio file written again in another format ("audio.convert",
// "audio.batchConvert"). One instance per identifier; single and batch
// variants behave the same, and at most one request of an identifier runs at
// a time.
//
// A request works through its files in Finder order, one at a time. Each
// result is a new file beside its source ("interview.m4a"); a result that
// would name its own source gets "(converted)" in its name, so a source is
// never written over. Only compression may put its results in place of their
// sources (the output mode, asked once per request), and only for MP4
// sources; a compressed result that is not smaller than its source is
// dropped and its name listed as a warning. Video goes through the installed
// ffmpeg when it fills the video encoder slot and in-process otherwise (or
// when ffmpeg declined the file); m4a, wav and aiff are written in-process,
// mp3 and flac only by an installed ffmpeg. A file that fails becomes an
// ActionFailure and the batch goes on; an ExecutionError (a failed ffmpeg
// audio run, a cancelled conflict or output-mode prompt) ends the request.

#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "palvex/core/catalogue/Invocation.hpp"
#include "palvex/media/AudioFormat.hpp"
#include "palvex/media/MediaInfo.hpp"
#include "palvex/media/VideoFormat.hpp"
#include "palvex/pipeline/ActionExecutor.hpp"
#include "palvex/pipeline/ToolNote.hpp"
#include "palvex/support/FileURL.hpp"

namespace palvex {

class MediaExecutor final : public ActionExecutor {
 public:
  enum class Kind { videoConvert, videoCompress, extractAudio, audioConvert };

  MediaExecutor(ActionID actionID, Kind kind) : actionID_(std::move(actionID)), kind_(kind) {}

  ActionID actionID() const override { return actionID_; }
  int maxConcurrency() const override { return 1; }
  Kind kind() const { return kind_; }

  // Throws ExecutionError noInput before anything else when there are no
  // inputs, cancelled when a conflict or the output-mode prompt was
  // cancelled or every file was skipped, toolFailed when an ffmpeg audio run
  // failed, and CancellationError when stopped (checked before each file and
  // each ffmpeg run). Progress is reported after each file, whichever way it
  // ended.
  ActionOutcome execute(const ActionRequest& request, const ExecutionContext& context,
                        std::stop_token stop) const override;

  // The format named exactly (case-sensitive) by the option word; mp4 or
  // m4a for no parameter, another parameter case or any other word.
  static VideoFormat videoFormat(const std::optional<InvocationParameter>& parameter);
  static AudioFormat audioFormat(const std::optional<InvocationParameter>& parameter);

  // The result's name beside the source: its base name and the format's
  // extension (for compression: the base name, " (compressed)" and ".mp4");
  // when that is the source's own path (letter case aside), the base name
  // followed by " (converted)" and the extension.
  FileURL proposedOutput(const FileURL& source, const std::optional<InvocationParameter>& parameter) const;

  // The lines that describe a media file, in order: duration; video (size,
  // codec, frame rate) when it has video; audio (codec, channels, sample
  // rate) when it has sound; bit rate when known; file size; title, artist
  // and album when present; a note when it carries cover art. A value that
  // is absent or not a finite number shows as "—".
  static std::vector<std::string> describe(const MediaInfo& info);

  // The notice key of the kind.
  std::string_view feedbackKey() const;

 private:
  // The kind's work on one file, into `destination`. False: the result was
  // not kept (a compressed file not smaller than its source) and the
  // destination is as it was.
  bool runStep(const FileURL& source, const FileURL& destination, const std::optional<InvocationParameter>& parameter,
               const ExecutionContext& context, std::stop_token stop, ToolNote::Tally& tally) const;

  ActionID actionID_;
  Kind kind_;
};

}  // namespace palvex
