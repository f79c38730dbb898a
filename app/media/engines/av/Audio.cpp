// Writing a file's sound: M4A, 16-bit PCM in WAV or AIFF, and the 16 kHz mono
// WAV the speech recogniser reads.

#include "Engines.hpp"
#include "Export.hpp"

namespace palvex::MediaService::engine {

namespace {

av::ExportJob soundJob(av::Input& input, const char* encoder, const char* container) {
  av::ExportJob job;
  job.inputs = {&input};
  job.settings = av::preset(av::PresetID::appleM4A);
  job.settings.audioEncoder = encoder;
  job.wantsVideo = false;
  job.container = container;
  return job;
}

}  // namespace

void extractAudio(const FileURL& source, const FileURL& destination, AudioFormat format, std::stop_token stop) {
  av::refuseOwnInput(source, destination);
  av::Input input(source, stop);
  input.completeStreamInfo();
  if (!input.audioStream()) throw MediaServiceError::noAudioTrack(source);
  switch (format) {
    case AudioFormat::mp3:
    case AudioFormat::flac:
      throw MediaServiceError::unsupportedOutput(std::string(fileExtension(format)));
    case AudioFormat::m4a:
      av::runExport(soundJob(input, "aac", "ipod"), destination, {}, stop);
      return;
    case AudioFormat::wav:
      av::runExport(soundJob(input, "pcm_s16le", "wav"), destination, {}, stop);
      return;
    case AudioFormat::aiff:
      av::runExport(soundJob(input, "pcm_s16be", "aiff"), destination, {}, stop);
      return;
  }
}

void exportSpeechWAV(const FileURL& source, const FileURL& destination, std::stop_token stop) {
  av::refuseOwnInput(source, destination);
  av::Input input(source, stop);
  input.completeStreamInfo();
  if (!input.audioStream()) throw MediaServiceError::noAudioTrack(source);
  av::ExportJob job = soundJob(input, "pcm_s16le", "wav");
  job.sampleRate = static_cast<int>(speechSampleRate);
  job.channels = 1;
  job.scratchExtension = "wav";
  // The speech file is always a WAV, whatever the destination is called, and
  // replaces an old file in one step.
  av::runExport(job, destination, {}, stop);
}

}  // namespace palvex::MediaService::engine
