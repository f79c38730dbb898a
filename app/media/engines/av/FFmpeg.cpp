#include "FFmpeg.hpp"

extern "C" {
#include <libavutil/display.h>
#include <libavutil/log.h>
}

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <mutex>
#include <string_view>

#include "palvex/media/MediaServiceError.hpp"
#include "palvex/support/Cancellation.hpp"
#include "palvex/support/FileSystem.hpp"

namespace palvex::av {

const char* const readableFormats =
    "mov,mp4,m4a,3gp,3g2,mj2,matroska,webm,avi,mp3,wav,aiff,flac,ogg,aac,mpegts,caf,w64";

namespace {

int interruptCallback(void* opaque) {
  const auto* interrupt = static_cast<const Interrupt*>(opaque);
  return interrupt->stop.stop_requested() ? 1 : 0;
}

// FFmpeg reads a name before a ":" as a protocol; our paths are absolute, so
// "file:" in front makes the whole path a file name.
std::string fileURL(const std::string& path) { return "file:" + path; }

// The QuickTime and MP4 demuxer for a file that opens with one of their
// boxes; none otherwise, and FFmpeg probes. Probing asks every demuxer
// FFmpeg has to score the first bytes, which takes longer than reading the
// header of a whole film.
const AVInputFormat* isoMediaFormat(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return nullptr;
  unsigned char head[8] = {};
  std::size_t filled = 0;
  struct stat status {};
  if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode)) {
    while (filled < sizeof head) {
      const ssize_t got = ::read(fd, head + filled, sizeof head - filled);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;
      filled += static_cast<std::size_t>(got);
    }
  }
  ::close(fd);
  if (filled < sizeof head) return nullptr;
  const std::string_view type(reinterpret_cast<const char*>(head + 4), 4);
  const std::uint32_t size = std::uint32_t{head[0]} << 24 | head[1] << 16 | head[2] << 8 | head[3];
  // A box is at least its own 8 bytes; 1 means a 64-bit size follows.
  if (size != 1 && size < 8) return nullptr;
  for (const char* box : {"ftyp", "moov", "mdat", "wide", "free"}) {
    if (type == box) return av_find_input_format("mov");
  }
  return nullptr;
}

bool isAttachedPicture(const AVStream* stream) { return (stream->disposition & AV_DISPOSITION_ATTACHED_PIC) != 0; }

}  // namespace

void prepare() {
  static std::once_flag once;
  std::call_once(once, [] { av_log_set_level(AV_LOG_QUIET); });
}

Frame makeFrame() {
  Frame frame(av_frame_alloc());
  if (!frame) throw std::bad_alloc();
  return frame;
}

Packet makePacket() {
  Packet packet(av_packet_alloc());
  if (!packet) throw std::bad_alloc();
  return packet;
}

std::string errorText(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return text;
}

Input::Input(const FileURL& file, std::stop_token stop, Reading reading)
    : file_(file), interrupt_(std::make_unique<Interrupt>()) {
  prepare();
  interrupt_->stop = std::move(stop);
  checkCancellation(interrupt_->stop);
  // FFmpeg opens its input with a plain open(), which waits for ever on a
  // named pipe (and the stop request cannot reach it there); only a regular
  // file is handed to it.
  if (!isRegularFile(file.path())) throw MediaServiceError::unreadable(file);
  AVFormatContext* context = avformat_alloc_context();
  if (!context) throw std::bad_alloc();
  context->interrupt_callback = {interruptCallback, interrupt_.get()};
  AVDictionary* options = nullptr;
  av_dict_set(&options, "protocol_whitelist", "file", 0);
  av_dict_set(&options, "format_whitelist", readableFormats, 0);
  // An edit list says which stretch of each QuickTime or MP4 track is shown;
  // applying it rebuilds the track's whole sample index. The header's own
  // duration already is the edited one, so a reader of the header leaves it.
  if (reading == Reading::header) av_dict_set(&options, "ignore_editlist", "1", 0);
  // On failure avformat_open_input frees the context itself.
  const int result = avformat_open_input(&context, fileURL(file.path()).c_str(), isoMediaFormat(file.path()), &options);
  av_dict_free(&options);
  checkCancellation(interrupt_->stop);
  if (result < 0) throw MediaServiceError::unreadable(file);
  context_.reset(context);
}

void Input::completeStreamInfo() {
  if (probed_) return;
  probed_ = true;
  AVFormatContext* context = context_.get();
  // The MP4 and QuickTime header (like Matroska's) gives codecs, sizes, rates
  // and durations; raw streams such as MP3 and ADTS leave some of it to a probe
  // that decodes a few packets, which costs ten times the header read.
  bool complete = context->duration != AV_NOPTS_VALUE && context->nb_streams > 0;
  for (unsigned index = 0; complete && index < context->nb_streams; ++index) {
    if (isAttachedPicture(context->streams[index])) continue;  // cover art: only its bytes are used
    const AVCodecParameters* parameters = context->streams[index]->codecpar;
    switch (parameters->codec_type) {
      case AVMEDIA_TYPE_VIDEO:
        complete = parameters->codec_id != AV_CODEC_ID_NONE && parameters->width > 0 && parameters->height > 0;
        break;
      case AVMEDIA_TYPE_AUDIO:
        complete = parameters->codec_id != AV_CODEC_ID_NONE && parameters->sample_rate > 0 &&
                   parameters->ch_layout.nb_channels > 0;
        break;
      default:
        break;
    }
  }
  if (complete) return;
  const int result = avformat_find_stream_info(context, nullptr);
  checkCancellation(interrupt_->stop);
  if (result < 0) throw MediaServiceError::unreadable(file_);
}

AVStream* Input::videoStream() const {
  for (unsigned index = 0; index < context_->nb_streams; ++index) {
    AVStream* stream = context_->streams[index];
    if (stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO && !isAttachedPicture(stream)) return stream;
  }
  return nullptr;
}

AVStream* Input::audioStream() const {
  for (unsigned index = 0; index < context_->nb_streams; ++index) {
    AVStream* stream = context_->streams[index];
    if (stream->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) return stream;
  }
  return nullptr;
}

AVStream* Input::artworkStream() const {
  for (unsigned index = 0; index < context_->nb_streams; ++index) {
    AVStream* stream = context_->streams[index];
    if (isAttachedPicture(stream) && stream->attached_pic.size > 0) return stream;
  }
  return nullptr;
}

double Input::duration() const {
  if (context_->duration != AV_NOPTS_VALUE && context_->duration > 0) {
    return static_cast<double>(context_->duration) / AV_TIME_BASE;
  }
  double longest = std::nan("");
  for (unsigned index = 0; index < context_->nb_streams; ++index) {
    const AVStream* stream = context_->streams[index];
    if (stream->duration == AV_NOPTS_VALUE || stream->duration <= 0 || isAttachedPicture(stream)) continue;
    const double seconds = static_cast<double>(stream->duration) * av_q2d(stream->time_base);
    if (std::isnan(longest) || seconds > longest) longest = seconds;
  }
  return longest;
}

double Input::startTime(const AVStream* stream) {
  if (stream->start_time == AV_NOPTS_VALUE) return 0;
  return static_cast<double>(stream->start_time) * av_q2d(stream->time_base);
}

CodecContext openDecoder(const AVStream* stream, const FileURL& file) {
  const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
  if (!codec) throw MediaServiceError::unreadable(file);
  CodecContext context(avcodec_alloc_context3(codec));
  if (!context) throw std::bad_alloc();
  if (avcodec_parameters_to_context(context.get(), stream->codecpar) < 0) throw MediaServiceError::unreadable(file);
  context->pkt_timebase = stream->time_base;
  // libavcodec decodes on one thread unless asked; the ffmpeg program asks
  // for one per core with frame and slice threading.
  context->thread_count = 0;
  context->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
  if (avcodec_open2(context.get(), codec, nullptr) < 0) throw MediaServiceError::unreadable(file);
  return context;
}

int displayRotation(const AVStream* stream) {
  const auto* matrix =
      reinterpret_cast<const int32_t*>(av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, nullptr));
  if (!matrix) return 0;
  const double counterClockwise = av_display_rotation_get(matrix);
  if (std::isnan(counterClockwise)) return 0;
  int clockwise = static_cast<int>(std::lround(-counterClockwise)) % 360;
  if (clockwise < 0) clockwise += 360;
  return ((clockwise + 45) / 90 % 4) * 90;
}

std::string uprightFilter(int rotation) {
  switch (rotation) {
    case 90:
      return "transpose=clock";
    case 180:
      return "hflip,vflip";
    case 270:
      return "transpose=cclock";
    default:
      return "";
  }
}

int linkFilterChain(AVFilterGraph* graph, AVFilterContext* source, AVFilterContext* sink, const char* chain) {
  AVFilterInOut* outputs = avfilter_inout_alloc();
  AVFilterInOut* inputs = avfilter_inout_alloc();
  int result = AVERROR(ENOMEM);
  if (outputs && inputs) {
    outputs->name = av_strdup("in");
    outputs->filter_ctx = source;
    inputs->name = av_strdup("out");
    inputs->filter_ctx = sink;
    result = avfilter_graph_parse_ptr(graph, chain, &inputs, &outputs, nullptr);
  }
  avfilter_inout_free(&inputs);
  avfilter_inout_free(&outputs);
  return result < 0 ? result : avfilter_graph_config(graph, nullptr);
}

int openOutputFile(AVFormatContext* context, const std::string& path, Interrupt* interrupt) {
  AVDictionary* options = nullptr;
  av_dict_set(&options, "protocol_whitelist", "file", 0);
  const AVIOInterruptCB callback{interruptCallback, interrupt};
  const int result = avio_open2(&context->pb, fileURL(path).c_str(), AVIO_FLAG_WRITE, &callback, &options);
  av_dict_free(&options);
  return result;
}

}  // namespace palvex::av
