#pragma once

// The video and audio actions: a video written in another container
// ("video.convert", "video.batchConvert") or re-encoded smaller
// ("video.compress", "video.batchCompress"); the sound of a video written as
// an audio file ("video.extractAudio", "video.batchExtractAudio") and an
// audio file written again in another format ("audio.convert",
// "audio.batchConvert"); an animated GIF of each video ("video.toGIF"), still
// frames of each video in a new folder ("video.frames", "video.batchFrames"),
// a video's poster frame or an audio file's cover art ("video.cover",
// "audio.cover"), the media information of the first file ("video.info",
// "audio.info") and the selection joined into one file ("video.merge",
// "audio.merge"). One instance per identifier; single and batch variants
// behave the same, and at most one request of an identifier runs at a time.
//
// A request works through its files in natural order, one at a time. Each
// result is a new file (or folder of frames) beside its source
// ("interview.m4a"); a result that would name its own source gets
// "(converted)" in its name, so a source is never written over. Only
// compression may put its results in place of their sources (the output mode,
// asked once per request), and only for MP4 sources; a compressed result that
// is not smaller than its source is dropped and its name listed as a warning.
// Video goes through the installed ffmpeg when it fills the video encoder slot
// and in-process otherwise (or when ffmpeg declined the file); m4a, wav and
// aiff are written in-process, mp3 and flac only by an installed ffmpeg. A
// file that fails, a failed ffmpeg or gifski run on it included, becomes an
// ActionFailure with the tool's own reason and the batch goes on; any other
// ExecutionError (a cancelled conflict, output-mode or frames prompt) ends
// the request. Information and merging
// take the whole selection at once instead.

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
#include "palvex/pipeline/FrameOptions.hpp"
#include "palvex/pipeline/ToolNote.hpp"
#include "palvex/support/FileURL.hpp"

namespace palvex {

class MediaExecutor final : public ActionExecutor {
 public:
  enum class Kind {
    videoConvert,
    videoCompress,
    extractAudio,
    audioConvert,
    gif,
    videoCover,
    audioCover,
    info,
    frames,
    mergeVideo,
    mergeAudio,
  };

  MediaExecutor(ActionID actionID, Kind kind) : actionID_(std::move(actionID)), kind_(kind) {}

  ActionID actionID() const override { return actionID_; }
  int maxConcurrency() const override { return 1; }
  bool readsTools() const override { return true; }
  Kind kind() const { return kind_; }

  // Throws ExecutionError noInput before anything else when there are no
  // inputs, cancelled when a conflict, the output-mode prompt or a window
  // was cancelled or every file was skipped, mediaFailed when the information or the merge
  // cannot be had, and CancellationError when stopped (checked before each
  // file and each ffmpeg run). Progress is reported after each file,
  // whichever way it ended.
  ActionOutcome execute(const ActionRequest& request, const ExecutionContext& context,
                        std::stop_token stop) const override;

  // The format named exactly (case-sensitive) by the option word; mp4 or
  // m4a for no parameter, another parameter case or any other word.
  static VideoFormat videoFormat(const std::optional<InvocationParameter>& parameter);
  static AudioFormat audioFormat(const std::optional<InvocationParameter>& parameter);

  // The result's name beside the source: its base name and the format's
  // extension (audio; for compression: the base name, " (compressed)" and
  // ".mp4"), ".gif", ".jpg" (video cover), " (cover).jpg" (audio cover), or
  // for frames the first free folder name of the base name and " (frames)";
  // when that is the source's own path (letter case aside), the base name
  // followed by " (converted)" and the extension. Throws
  // ExecutionError::unsupportedAction for information and merging.
  FileURL proposedOutput(const FileURL& source, const std::optional<InvocationParameter>& parameter) const;

  // The frame options of a request. The word "every" followed by a finite
  // decimal number N asks nothing: one frame every N seconds (at least 0.1),
  // at most 100. Any other parameter opens the frame-options window with the
  // sample's duration (0 when it cannot be read) and the defaults; its
  // answer's interval is raised to at least 0.1 s (a non-number becomes 0.1)
  // and its limit held to 1…500. Throws ExecutionError::cancelled when the
  // window answers nothing, CancellationError when stopped.
  static FrameOptions resolveFrameOptions(const std::optional<InvocationParameter>& parameter, const FileURL& sample,
                                          const ExecutionContext& context, std::stop_token stop = {});

  // The lines that describe a media file, in order: duration; video (size,
  // codec, frame rate) when it has video; audio (codec, channels, sample
  // rate) when it has sound; bit rate when known; file size; title, artist
  // and album when present; a note when it carries cover art. A value that
  // is absent or not a finite number shows as "—".
  static std::vector<std::string> describe(const MediaInfo& info);

  // The notice key of the kind; empty for information.
  std::string_view feedbackKey() const;

 private:
  ActionID actionID_;
  Kind kind_;
};

}  // namespace palvex
