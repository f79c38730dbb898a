// Conversion into another container and compression to HEVC.

#include <algorithm>

#include "Engines.hpp"
#include "Export.hpp"
#include "palvex/support/Cancellation.hpp"

namespace palvex::MediaService::engine {

namespace {

// Formats without a case of their own share the MP4 muxer. convert turns away those for which
// needsFFmpeg is true before it gets here.
const char* muxer(VideoFormat format) {
  switch (format) {
    case VideoFormat::mov:
      return "mov";
    case VideoFormat::m4v:
      return "ipod";  // FFmpeg's writer of Apple's .m4v and .m4a files
    default:
      return "mp4";
  }
}

av::ExportJob videoJob(av::Input& input, av::PresetID preset, const char* container) {
  av::ExportJob job;
  job.inputs = {&input};
  job.settings = av::preset(preset);
  job.container = container;
  return job;
}

// Picture streams are looked for first, so a sound-only file gets noVideoTrack, while a file with
// neither picture nor sound is reported as unreadable.
void openVideo(av::Input& input) {
  input.completeStreamInfo();
  if (input.videoStream()) return;
  if (input.audioStream()) throw MediaServiceError::noVideoTrack(input.file());
  throw MediaServiceError::unreadable(input.file());
}

}  // namespace

void convert(const FileURL& source, const FileURL& destination, VideoFormat format, const Progress& progress,
             std::stop_token stop) {
  if (needsFFmpeg(format)) throw MediaServiceError::unsupportedOutput(std::string(fileExtension(format)));
  av::refuseOwnInput(source, destination);
  av::Input input(source, stop);
  openVideo(input);
  av::ExportJob job = videoJob(input, av::PresetID::passthrough, muxer(format));
  // Copying loses no quality, so it is tried first. canCopy looks at the streams and the container
  // rather than the preset, which is why the job can be built as passthrough and switched
  // afterwards.
  if (!av::canCopy(job)) job.settings = av::preset(av::PresetID::highestQuality);
  av::runExport(job, destination, progress, stop);
}

std::int64_t compress(const FileURL& source, const FileURL& destination, const Progress& progress,
                      std::stop_token stop) {
  av::refuseOwnInput(source, destination);
  av::Input input(source, stop);
  openVideo(input);
  const MediaInfo details = info(source, stop);
  // The longer side decides, so orientation does not matter: 2160x3840 gives 3840 and takes the
  // 1920 preset. Exactly 1920, or an unknown size counted as 0, takes the highest quality one.
  const double longSide = details.videoSize ? std::max(details.videoSize->width, details.videoSize->height) : 0;
  const av::PresetID first = longSide > 1920 ? av::PresetID::hevc1920x1080 : av::PresetID::hevcHighestQuality;
  try {
    av::runExport(videoJob(input, first, "mp4"), destination, progress, stop);
  } catch (const MediaServiceError&) {
    // The file is read again from its start for the second attempt.
    av::Input again(source, stop);
    again.completeStreamInfo();
    av::runExport(videoJob(again, av::PresetID::mediumQuality, "mp4"), destination, progress, stop);
  }
  std::error_code error;
  const auto size = std::filesystem::file_size(destination.path(), error);
  // The export has succeeded by now, so a size that cannot be read is returned as 0 instead of
  // thrown.
  return error ? 0 : static_cast<std::int64_t>(size);
}

}  // namespace palvex::MediaService::engine
