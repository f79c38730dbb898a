// Joining files end to end.

#include <cmath>
#include <memory>

#include "Engines.hpp"
#include "Export.hpp"
#include "palvex/support/Cancellation.hpp"

namespace palvex::MediaService::engine {

namespace {

// Opens every input in order; the first one that does not fit ends the merge.
std::vector<std::unique_ptr<av::Input>> openAll(const std::vector<FileURL>& files, bool audioOnly,
                                                std::stop_token stop) {
  std::vector<std::unique_ptr<av::Input>> inputs;
  for (const FileURL& file : files) {
    auto input = std::make_unique<av::Input>(file, stop);
    input->completeStreamInfo();
    const double duration = input->duration();
    if (!std::isfinite(duration) || duration <= 0) throw MediaServiceError::unreadable(file);
    if (audioOnly && !input->audioStream()) throw MediaServiceError::noAudioTrack(file);
    if (!audioOnly && !input->videoStream()) throw MediaServiceError::noVideoTrack(file);
    inputs.push_back(std::move(input));
  }
  return inputs;
}

av::ExportJob mergeJob(const std::vector<std::unique_ptr<av::Input>>& inputs, av::PresetID preset, bool audioOnly) {
  av::ExportJob job;
  for (const auto& input : inputs) job.inputs.push_back(input.get());
  job.settings = av::preset(preset);
  job.wantsVideo = !audioOnly;
  job.container = audioOnly ? "ipod" : "mp4";
  job.alignSound = !audioOnly;
  return job;
}

}  // namespace

void merge(const std::vector<FileURL>& files, const FileURL& destination, bool audioOnly, const Progress& progress,
           std::stop_token stop) {
  if (files.size() < 2) throw MediaServiceError::exportFailed(destination, "need at least two files");
  for (const FileURL& file : files) av::refuseOwnInput(file, destination);
  auto inputs = openAll(files, audioOnly, stop);
  if (audioOnly) {
    av::runExport(mergeJob(inputs, av::PresetID::appleM4A, true), destination, progress, stop);
    return;
  }
  // Clips with the same codecs and settings (say, from one camera) are joined
  // without re-encoding; anything else, or a failed attempt, is re-encoded.
  const av::ExportJob copy = mergeJob(inputs, av::PresetID::passthrough, false);
  if (av::canCopy(copy)) {
    try {
      av::runExport(copy, destination, progress, stop);
      return;
    } catch (const CancellationError&) {
      throw;
    } catch (const MediaServiceError&) {
      inputs = openAll(files, false, stop);  // read again from the start
    }
  }
  av::runExport(mergeJob(inputs, av::PresetID::highestQuality, false), destination, progress, stop);
}

}  // namespace palvex::MediaService::engine
