// Describing a file: duration, size, first video and audio track, tags, and
// whether it holds cover art.

#include <cctype>
#include <cmath>

#include "Engines.hpp"
#include "FFmpeg.hpp"
#include "palvex/support/FileSystem.hpp"

namespace palvex::MediaService::engine {

namespace {

// The four-character code QuickTime gives the codec, as the file's own tag
// when it is one of those codes, else from our small table, else FFmpeg's
// short codec name. Trailing spaces go ("aac " is "aac").
std::string codecCode(const AVCodecParameters* parameters) {
  // These codecs get a fixed code before the file's tag is looked at, so the container cannot
  // change the answer: all six PCM layouts report "lpcm".
  switch (parameters->codec_id) {
    case AV_CODEC_ID_AAC:
      return "aac";
    case AV_CODEC_ID_MP3:
      return ".mp3";
    case AV_CODEC_ID_ALAC:
      return "alac";
    case AV_CODEC_ID_FLAC:
      return "flac";
    case AV_CODEC_ID_OPUS:
      return "opus";
    case AV_CODEC_ID_AC3:
      return "ac-3";
    case AV_CODEC_ID_EAC3:
      return "ec-3";
    case AV_CODEC_ID_PCM_S16LE:
    case AV_CODEC_ID_PCM_S16BE:
    case AV_CODEC_ID_PCM_S24LE:
    case AV_CODEC_ID_PCM_S24BE:
    case AV_CODEC_ID_PCM_F32LE:
    case AV_CODEC_ID_PCM_F32BE:
      return "lpcm";
    default:
      break;
  }
  const std::uint32_t tag = parameters->codec_tag;
  bool printable = tag != 0;
  std::string code;
  // The tag holds its first character in the lowest byte: 0x31637661 gives 61, 76, 63, 31, which
  // is "avc1". A zero tag skips the loop, and the first unprintable byte ends it; `code` may then
  // be incomplete, but it is used only while `printable` holds.
  for (int shift = 0; shift < 32 && printable; shift += 8) {
    const char c = static_cast<char>((tag >> shift) & 0xff);
    printable = std::isprint(static_cast<unsigned char>(c)) != 0;
    code += c;
  }
  // Only video trusts the tag. Audio not named above falls through to FFmpeg's short name.
  if (printable && parameters->codec_type == AVMEDIA_TYPE_VIDEO) {
    while (!code.empty() && code.back() == ' ') code.pop_back();
    // A tag of four spaces is printable but trims to nothing, so it is treated like a missing one.
    if (!code.empty()) return code;
  }
  switch (parameters->codec_id) {
    case AV_CODEC_ID_H264:
      return "avc1";
    case AV_CODEC_ID_HEVC:
      return "hvc1";
    case AV_CODEC_ID_MPEG4:
      return "mp4v";
    case AV_CODEC_ID_VP8:
      return "vp08";
    case AV_CODEC_ID_VP9:
      return "vp09";
    case AV_CODEC_ID_AV1:
      return "av01";
    case AV_CODEC_ID_MJPEG:
      return "jpeg";
    case AV_CODEC_ID_PRORES:
      return "apcn";
    default:
      break;
  }
  return avcodec_get_name(parameters->codec_id);
}

// With no flags, the key must match whole but in any letter case. An empty value counts as absent,
// which lets the caller look elsewhere for the tag.
std::optional<std::string> tag(const AVDictionary* metadata, const char* key) {
  const AVDictionaryEntry* entry = av_dict_get(metadata, key, nullptr, 0);
  if (!entry || !entry->value || entry->value[0] == '\0') return std::nullopt;
  return std::string(entry->value);
}

// FFmpeg gives 0 for a rate it does not know; returning 0 for anything not positive keeps the sum
// in `info` from being pulled down.
std::int64_t dataRate(const AVStream* stream) {
  const std::int64_t rate = stream->codecpar->bit_rate;
  return rate > 0 ? rate : 0;
}

}  // namespace

MediaInfo info(const FileURL& file, std::stop_token stop) {
  av::Input input(file, std::move(stop), av::Input::Reading::header);
  input.completeStreamInfo();
  const double duration = input.duration();
  // Zero is accepted here, although a merge refuses a file of no length.
  if (!std::isfinite(duration) || duration < 0) throw MediaServiceError::unreadable(file);

  MediaInfo result;
  result.duration = duration;
  // A size that cannot be read is reported as 0 and does not fail the call.
  result.fileSize = fileSize(file.path()).value_or(0);

  std::int64_t videoRate = 0;
  if (const AVStream* video = input.videoStream()) {
    const AVCodecParameters* parameters = video->codecpar;
    result.hasVideo = true;
    double width = parameters->width;
    double height = parameters->height;
    // FFmpeg marks an unknown pixel shape with a zero numerator; the stored width then stands.
    // Otherwise 1440x1080 with 4:3 pixels becomes 1920x1080.
    if (parameters->sample_aspect_ratio.num > 0 && parameters->sample_aspect_ratio.den > 0) {
      width *= av_q2d(parameters->sample_aspect_ratio);
    }
    const int rotation = av::displayRotation(video);
    // The pixel shape belongs to the stored width, so the swap must come after the stretch: the
    // same clip turned by 90 degrees is reported as 1080x1920.
    if (rotation == 90 || rotation == 270) std::swap(width, height);
    result.videoSize = MediaInfo::Size{width, height};
    AVRational rate = video->avg_frame_rate;
    // The average comes first, with the stream's base rate as fallback. If neither is positive the
    // result is 0; 30000/1001 gives about 29.97.
    if (rate.num <= 0 || rate.den <= 0) rate = video->r_frame_rate;
    result.frameRate = rate.num > 0 && rate.den > 0 ? static_cast<float>(av_q2d(rate)) : 0.0f;
    result.videoCodec = codecCode(parameters);
    videoRate = dataRate(video);
  }
  result.bitRate = videoRate;
  if (const AVStream* audio = input.audioStream()) {
    const AVCodecParameters* parameters = audio->codecpar;
    result.hasAudio = true;
    result.audioCodec = codecCode(parameters);
    if (parameters->ch_layout.nb_channels > 0) result.audioChannels = parameters->ch_layout.nb_channels;
    if (parameters->sample_rate > 0) result.sampleRate = parameters->sample_rate;
    // The sum covers the two chosen tracks, not the whole file: 5,000,000 and 128,000 give
    // 5,128,000. A track of unknown rate adds nothing.
    result.bitRate = videoRate + dataRate(audio);
  }
  if (!result.hasVideo && !result.hasAudio) throw MediaServiceError::unreadable(file);

  // Tags live in the container for most formats; Ogg and Opus files keep
  // them on the audio stream instead.
  const AVDictionary* metadata = input.context()->metadata;
  const AVStream* audio = input.audioStream();
  // The fallback works key by key, so the title may come from the container and the artist from
  // the audio stream.
  const auto tagOf = [&](const char* key) {
    std::optional<std::string> value = tag(metadata, key);
    if (!value && audio) value = tag(audio->metadata, key);
    return value;
  };
  result.title = tagOf("title");
  result.artist = tagOf("artist");
  result.album = tagOf("album");
  result.hasArtwork = input.artworkStream() != nullptr;
  return result;
}

// Returns quietly when there is a video track. Otherwise the audio track decides the error: a
// sound-only file is told apart from one with nothing playable.
void requireVideo(const FileURL& file, std::stop_token stop) {
  av::Input input(file, std::move(stop), av::Input::Reading::header);
  input.completeStreamInfo();
  if (input.videoStream()) return;
  if (input.audioStream()) throw MediaServiceError::noVideoTrack(file);
  throw MediaServiceError::unreadable(file);
}

}  // namespace palvex::MediaService::engine
