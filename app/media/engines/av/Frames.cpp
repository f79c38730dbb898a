// Pictures from videos: numbered JPEG frames, GIFs, PNG frame sequences,
// poster frames, and the cover art a file carries.

#include <cstdint>  // before FFmpeg: its C headers need UINT64_C

extern "C" {
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "Engines.hpp"
#include "Export.hpp"
#include "FFmpeg.hpp"
#include "palvex/media/AtomicOutput.hpp"
#include "palvex/media/MediaService.hpp"
#include "palvex/support/Cancellation.hpp"

namespace palvex::MediaService::engine {

namespace {

// Shared by the frame, GIF and sequence exports, so they report an empty result in the same words.
constexpr const char* kNoFrames = "no frames could be read";

struct ScalerFreer {
  void operator()(SwsContext* context) const { sws_freeContext(context); }
};
// avformat_free_context does not close the output file, so the I/O handle goes first. After a
// successful writeGIF the handle is already null and only the context is left to free.
struct OutputCloser {
  void operator()(AVFormatContext* context) const {
    if (context->pb) avio_closep(&context->pb);
    avformat_free_context(context);
  }
};

// False for NaN, infinity, zero and negative values alike, so a rate or interval that passes can
// be used as a divisor.
bool isPositiveNumber(double value) { return std::isfinite(value) && value > 0; }

// Decodes a video's pictures at asked times, upright and fitted into a
// square box; consecutive asks decode forward, a far jump seeks.
class FrameGrabber {
 public:
  // The input must outlive the grabber and must have a video stream, because openDecoder reads the
  // stream at once; openVideo checks this beforehand. A box of 0 keeps the full size.
  FrameGrabber(av::Input& input, int box, double tolerance)
      : input_(input),
        stream_(input.videoStream()),
        decoder_(av::openDecoder(stream_, input.file())),
        box_(box),
        tolerance_(tolerance),
        current_(av::makeFrame()),
        packet_(av::makePacket()) {}

  // The picture shown at `seconds` (within the tolerance, or the next one
  // decoded); none when there is none to decode.
  std::optional<Picture> pictureAt(double seconds) {
    // With a tolerance of 0.25 and the current picture at 4.0, an ask for 3.9 reuses it, 5.0
    // decodes forward, and 3.5 or 6.5 counts as far.
    const bool far = !hasCurrent_ || seconds < currentTime_ - tolerance_ || seconds > currentTime_ + 2.0;
    // Before the first picture the demuxer still stands at the start, so times up to 2 seconds are
    // reached by decoding from there, without a seek.
    if (far && (hasCurrent_ || seconds > 2.0)) seek(seconds);
    // A seek lands on a key frame at or before the asked time, so earlier pictures are decoded and
    // dropped here. With tolerance 0 and pictures at 1.00 and 1.04, an ask for 1.01 returns the
    // one at 1.04.
    while (!(hasCurrent_ && currentTime_ >= seconds - tolerance_)) {
      if (!decodeNext()) {
        // Past the last picture: the last one still stands for times just after it.
        if (hasCurrent_ && seconds - currentTime_ <= 1.0) break;
        return std::nullopt;
      }
    }
    // The current picture stays in place after conversion, so the next ask can return it again.
    // Running out of memory is not a runtime_error and passes through to the caller.
    try {
      return convert(current_.get());
    } catch (const std::runtime_error&) {
      return std::nullopt;  // a picture that cannot be converted counts as one that cannot be read
    }
  }

 private:
  // Asked times count from the start of the stream, so its start time is added back before the
  // change to stream units. For a stream that starts at 1.4 s with a time base of 1/90000, asking
  // for 10 s gives 11.4 × 90000 = 1026000.
  void seek(double seconds) {
    const std::int64_t target = std::llround((seconds + av::Input::startTime(stream_)) / av_q2d(stream_->time_base));
    av_seek_frame(input_.context(), stream_->index, target, AVSEEK_FLAG_BACKWARD);
    // Flushing drops pictures still buffered from the old position and lets a decoder that was
    // already drained take packets again.
    avcodec_flush_buffers(decoder_.get());
    // Without this reset a backward jump would accept the old picture: one at 8.0 satisfies an ask
    // for 3.0.
    hasCurrent_ = false;
    ended_ = false;
    flushed_ = false;
  }

  // Decodes the next picture into current_; false at the end.
  bool decodeNext() {
    // The decoder is asked before any packet is read, because one packet may yield no picture or
    // several. At the end of the file a single null packet releases the pictures held back for
    // reordering and threading, and the next empty answer is the real end.
    while (true) {
      Frame frame = av::makeFrame();
      if (avcodec_receive_frame(decoder_.get(), frame.get()) >= 0) {
        const std::int64_t stamp = frame->best_effort_timestamp;
        // Kept relative to the start of the stream, the same scale as the times given to
        // pictureAt.
        currentTime_ =
            (stamp == AV_NOPTS_VALUE ? 0 : stamp * av_q2d(stream_->time_base)) - av::Input::startTime(stream_);
        // Replaced only once a new picture has arrived, so the last one is still there for
        // pictureAt when the stream ends.
        current_ = std::move(frame);
        hasCurrent_ = true;
        return true;
      }
      if (flushed_) return false;
      if (ended_) {
        avcodec_send_packet(decoder_.get(), nullptr);
        flushed_ = true;
        continue;
      }
      const int result = av_read_frame(input_.context(), packet_.get());
      // Checked before the result, since a stop request makes the read fail and would otherwise
      // pass for the end of the file.
      checkCancellation(input_.interruptStop());
      if (result < 0) {
        ended_ = true;
        continue;
      }
      if (packet_->stream_index == stream_->index) avcodec_send_packet(decoder_.get(), packet_.get());
      // Packets of other streams are released too, as the same packet object is filled again on
      // the next pass.
      av_packet_unref(packet_.get());
    }
  }

  // The graph is kept between pictures because its buffer source is fixed to one size and pixel
  // format; pictures of the same kind reuse it.
  Picture convert(const AVFrame* frame) {
    // A stream may change its picture size on the way: the graph follows.
    if (graph_ && (frame->width != graphWidth_ || frame->height != graphHeight_ || frame->format != graphFormat_)) {
      graph_.reset();
    }
    if (!graph_) {
      buildGraph(frame);
      graphWidth_ = frame->width;
      graphHeight_ = frame->height;
      graphFormat_ = frame->format;
    }
    // The buffer source takes over the reference it is given and leaves that frame empty. The
    // second reference keeps current_ intact for a later ask, without copying pixels.
    Frame copy = av::makeFrame();
    if (av_frame_ref(copy.get(), frame) < 0 || av_buffersrc_add_frame(source_, copy.get()) < 0) {
      throw std::runtime_error("cannot convert the picture");
    }
    Frame out = av::makeFrame();
    // The chain gives one picture out for each one put in, so a single pull is enough and nothing
    // stays behind for the next call.
    if (av_buffersink_get_frame(sink_, out.get()) < 0) throw std::runtime_error("cannot convert the picture");
    Picture picture;
    picture.width = out->width;
    picture.height = out->height;
    picture.rgb.resize(static_cast<std::size_t>(out->width) * out->height * 3);
    // Copied row by row because FFmpeg may pad its rows: a picture 100 wide needs 300 bytes a row,
    // but linesize can be larger. Picture.rgb has no padding.
    for (int row = 0; row < out->height; ++row) {
      std::memcpy(picture.rgb.data() + static_cast<std::size_t>(row) * out->width * 3,
                  out->data[0] + static_cast<std::ptrdiff_t>(row) * out->linesize[0], out->width * 3);
    }
    return picture;
  }

  void buildGraph(const AVFrame* frame) {
    graph_.reset(avfilter_graph_alloc());
    if (!graph_) throw std::bad_alloc();
    graph_->nb_threads = 1;
    // A numerator of 0 means the pixel shape is unknown; such pixels are taken as square.
    const AVRational aspect = frame->sample_aspect_ratio.num > 0 ? frame->sample_aspect_ratio : AVRational{1, 1};
    char arguments[256];
    std::snprintf(arguments, sizeof arguments, "video_size=%dx%d:pix_fmt=%d:time_base=1/90000:pixel_aspect=%d/%d",
                  frame->width, frame->height, frame->format, aspect.num, aspect.den);
    // Both filter contexts belong to the graph and go with it, so source_ and sink_ are valid only
    // while this graph_ lives.
    if (avfilter_graph_create_filter(&source_, avfilter_get_by_name("buffer"), "in", arguments, nullptr, graph_.get()) <
            0 ||
        avfilter_graph_create_filter(&sink_, avfilter_get_by_name("buffersink"), "out", nullptr, nullptr,
                                     graph_.get()) < 0) {
      throw std::runtime_error("cannot convert the picture");
    }
    // The size is worked out as displayed, because scaling comes after turning. A 1440x1080
    // picture with 4:3 pixels shows as 1920x1080; turned by 90 degrees it is 1080x1920, and a box
    // of 640 makes it 360x640.
    const int rotation = av::displayRotation(stream_);
    double width = frame->width * av_q2d(aspect);
    double height = frame->height;
    if (rotation == 90 || rotation == 270) std::swap(width, height);
    // Shrunk to fit the box, never enlarged.
    const double scale = box_ > 0 ? std::min(1.0, box_ / std::max(width, height)) : 1.0;
    // Very flat pictures could round to 0, which the scale filter reads as "keep the input size".
    // At 4000x2 in a box of 100, the height comes to 0.05 and is raised to 1.
    const int outWidth = std::max(1, static_cast<int>(std::lround(width * scale)));
    const int outHeight = std::max(1, static_cast<int>(std::lround(height * scale)));
    std::string chain = av::uprightFilter(rotation);
    if (!chain.empty()) chain += ',';
    // The scaling has already applied the pixel shape, so setsar marks the result as square. rgb24
    // gives the three bytes per pixel that convert copies.
    chain += "scale=" + std::to_string(outWidth) + ':' + std::to_string(outHeight) + ",setsar=1,format=rgb24";
    if (av::linkFilterChain(graph_.get(), source_, sink_, chain.c_str()) < 0) {
      throw std::runtime_error("cannot convert the picture");
    }
  }

  using Frame = av::Frame;
  av::Input& input_;
  AVStream* stream_;
  av::CodecContext decoder_;
  int box_;
  double tolerance_;
  Frame current_;
  av::Packet packet_;
  // Seconds from the start of the stream; meaningful only while hasCurrent_ is true.
  double currentTime_ = 0;
  bool hasCurrent_ = false;
  // The demuxer has no more packets, though the decoder may still hold pictures.
  bool ended_ = false;
  // The null packet has been sent, so the next time the decoder has nothing to give is final. Only
  // a seek clears this.
  bool flushed_ = false;
  av::FilterGraph graph_;
  int graphWidth_ = 0;
  int graphHeight_ = 0;
  int graphFormat_ = -1;
  AVFilterContext* source_ = nullptr;
  AVFilterContext* sink_ = nullptr;
};

// Encodes one picture with a still-picture encoder; the packet is the file.
std::string encodePicture(const Picture& picture, AVCodecID id, AVPixelFormat format, int qscale) {
  const AVCodec* codec = avcodec_find_encoder(id);
  if (!codec || picture.width <= 0 || picture.height <= 0) throw std::runtime_error("no encoder");
  av::CodecContext encoder(avcodec_alloc_context3(codec));
  if (!encoder) throw std::bad_alloc();
  encoder->width = picture.width;
  encoder->height = picture.height;
  encoder->pix_fmt = format;
  encoder->time_base = {1, 25};
  encoder->color_range = AVCOL_RANGE_JPEG;
  // A qscale of 0, as for PNG, leaves the encoder's own settings. Otherwise the scale is converted
  // to FFmpeg's lambda units, and the frame must carry the same value, since an encoder with a
  // fixed scale reads it from there.
  if (qscale > 0) {
    encoder->flags |= AV_CODEC_FLAG_QSCALE;
    encoder->global_quality = FF_QP2LAMBDA * qscale;
  }
  if (avcodec_open2(encoder.get(), codec, nullptr) < 0) throw std::runtime_error("no encoder");
  av::Frame frame = av::makeFrame();
  frame->width = picture.width;
  frame->height = picture.height;
  frame->format = format;
  frame->color_range = AVCOL_RANGE_JPEG;
  frame->quality = encoder->global_quality;
  // The buffer is sized from the width, height and format, so these must be set first.
  if (av_frame_get_buffer(frame.get(), 0) < 0) throw std::bad_alloc();
  // Source and target have the same size; only the pixel format changes.
  std::unique_ptr<SwsContext, ScalerFreer> scaler(sws_getContext(picture.width, picture.height, AV_PIX_FMT_RGB24,
                                                                 picture.width, picture.height, format, SWS_BICUBIC,
                                                                 nullptr, nullptr, nullptr));
  if (!scaler) throw std::runtime_error("no converter");
  const std::uint8_t* planes[1] = {picture.rgb.data()};
  const int strides[1] = {picture.width * 3};
  sws_scale(scaler.get(), planes, strides, 0, picture.height, frame->data, frame->linesize);
  av::Packet packet = av::makePacket();
  // A still-picture encoder answers one frame with one packet, so no draining follows. An encoder
  // that held the frame back would end up in this error.
  if (avcodec_send_frame(encoder.get(), frame.get()) < 0 || avcodec_receive_packet(encoder.get(), packet.get()) < 0) {
    throw std::runtime_error("cannot encode");
  }
  return std::string(reinterpret_cast<const char*>(packet->data), packet->size);
}

void writeBytes(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream file(path, std::ios::binary);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Closed before the check, because buffered bytes may reach the disk only now and a full drive
  // shows up here. A failed open is caught by the same check.
  file.close();
  if (!file) throw std::runtime_error("cannot write");
}

// Failures are translated inside the callback, so the error names the destination and not the
// scratch file.
void writePNG(const Picture& picture, const FileURL& destination) {
  AtomicOutput::write(destination, [&](const std::filesystem::path& scratch) {
    try {
      writeBytes(scratch, encodePicture(picture, AV_CODEC_ID_PNG, AV_PIX_FMT_RGB24, 0));
    } catch (const std::exception&) {
      throw MediaServiceError::writeFailed(destination);
    }
  });
}

// The times 0, step, 2 × step, … while below span, by repeated addition.
std::vector<double> gifTimes(double span, double frameRate) {
  std::vector<double> times;
  // A span of 1 at 4 frames a second gives 0, 0.25, 0.5 and 0.75; the end itself is left out. The
  // rate must be positive or the loop would not end, which refuseRate ensures.
  for (double t = 0; span > t; t += 1.0 / frameRate) times.push_back(t);
  return times;
}

// A NaN limit means no limit. An unknown duration compares false, so the limit becomes the span;
// if both are NaN the result is NaN, which gifPictures rejects.
double gifSpan(double duration, double maxDuration) {
  return std::isnan(maxDuration) || maxDuration >= duration ? duration : maxDuration;
}

// Expects at least one picture and the same size for all, as makeGIF collects them. The order is
// fixed: feed every picture, end the source, pull and encode, drain the encoder, then write the
// trailer.
void writeGIF(const std::vector<Picture>& pictures, double frameRate, const FileURL& destination,
              const std::filesystem::path& scratch, std::stop_token stop) {
  auto fail = [&] { throw MediaServiceError::writeFailed(destination); };
  const int width = pictures.front().width;
  const int height = pictures.front().height;
  // One palette for the whole animation, made from all its frames.
  av::FilterGraph graph(avfilter_graph_alloc());
  if (!graph) throw std::bad_alloc();
  AVFilterContext* source = nullptr;
  AVFilterContext* sink = nullptr;
  char arguments[128];
  std::snprintf(arguments, sizeof arguments, "video_size=%dx%d:pix_fmt=%d:time_base=1/100:pixel_aspect=1/1", width,
                height, AV_PIX_FMT_RGB24);
  if (avfilter_graph_create_filter(&source, avfilter_get_by_name("buffer"), "in", arguments, nullptr, graph.get()) <
          0 ||
      avfilter_graph_create_filter(&sink, avfilter_get_by_name("buffersink"), "out", nullptr, nullptr, graph.get()) <
          0) {
    fail();
  }
  // palettegen gives its palette only after the last frame, while the other branch waits in front
  // of paletteuse. This is why frames are pulled only after the source has ended.
  if (av::linkFilterChain(graph.get(), source, sink, "split[a][b];[a]palettegen[p];[b][p]paletteuse") < 0) fail();

  const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_GIF);
  av::CodecContext encoder(avcodec_alloc_context3(codec));
  if (!encoder) throw std::bad_alloc();
  encoder->width = width;
  encoder->height = height;
  encoder->pix_fmt = AV_PIX_FMT_PAL8;
  encoder->time_base = {1, 100};
  AVFormatContext* raw = nullptr;
  if (avformat_alloc_output_context2(&raw, nullptr, "gif", nullptr) < 0) fail();
  std::unique_ptr<AVFormatContext, OutputCloser> output(raw);
  if (avcodec_open2(encoder.get(), codec, nullptr) < 0) fail();
  AVStream* stream = avformat_new_stream(output.get(), nullptr);
  if (!stream || avcodec_parameters_from_context(stream->codecpar, encoder.get()) < 0) fail();
  stream->time_base = encoder->time_base;
  av::Interrupt interrupt{stop};
  AVDictionary* options = nullptr;
  av_dict_set(&options, "loop", "0", 0);  // for ever
  if (av::openOutputFile(output.get(), scratch.string(), &interrupt) < 0 ||
      avformat_write_header(output.get(), &options) < 0) {
    av_dict_free(&options);
    fail();
  }
  av_dict_free(&options);

  av::Packet packet = av::makePacket();
  auto writePackets = [&] {
    while (avcodec_receive_packet(encoder.get(), packet.get()) >= 0) {
      // Writing the header may change the stream's time base, so packet times are converted from
      // the encoder's.
      av_packet_rescale_ts(packet.get(), encoder->time_base, stream->time_base);
      packet->stream_index = stream->index;
      if (av_interleaved_write_frame(output.get(), packet.get()) < 0) fail();
    }
  };
  auto pullFrames = [&] {
    av::Frame frame = av::makeFrame();
    while (av_buffersink_get_frame(sink, frame.get()) >= 0) {
      if (avcodec_send_frame(encoder.get(), frame.get()) < 0) fail();
      av_frame_unref(frame.get());
      writePackets();
    }
  };
  // Each time is rounded from the index, so errors do not add up: at 15 frames a second the stamps
  // are 0, 7, 13 and 20, with delays of 7, 6 and 7.
  for (std::size_t index = 0; index < pictures.size(); ++index) {
    const Picture& picture = pictures[index];
    av::Frame frame = av::makeFrame();
    frame->width = width;
    frame->height = height;
    frame->format = AV_PIX_FMT_RGB24;
    // Delays in hundredths of a second, rounded from the exact times.
    frame->pts = std::llround(static_cast<double>(index) * 100.0 / frameRate);
    if (av_frame_get_buffer(frame.get(), 0) < 0) throw std::bad_alloc();
    for (int row = 0; row < height; ++row) {
      std::memcpy(frame->data[0] + static_cast<std::ptrdiff_t>(row) * frame->linesize[0],
                  picture.rgb.data() + static_cast<std::size_t>(row) * width * 3, static_cast<std::size_t>(width) * 3);
    }
    if (av_buffersrc_add_frame(source, frame.get()) < 0) fail();
  }
  // A null frame marks the end of the input and lets the palette be made.
  if (av_buffersrc_add_frame(source, nullptr) < 0) fail();
  pullFrames();
  // Drains what the encoder still holds; this has to come before the trailer.
  if (avcodec_send_frame(encoder.get(), nullptr) < 0) fail();
  writePackets();
  // The file is closed here and not left to OutputCloser, which could not report a failed last
  // write.
  if (av_write_trailer(output.get()) < 0 || avio_closep(&output->pb) < 0) fail();
}

// Opens the source as a video: its error when it has none.
void openVideo(av::Input& input) {
  // Runs before the stream is looked up because the decoder needs details some headers lack. Cover
  // art does not count as video, so a song with a cover gets noVideoTrack.
  input.completeStreamInfo();
  if (input.videoStream()) return;
  if (input.audioStream()) throw MediaServiceError::noVideoTrack(input.file());
  throw MediaServiceError::unreadable(input.file());
}

std::string numbered(const char* format, const std::string& text, int number) {
  // The first call only measures. "a" and 7 in "%s - %04d.jpg" need 12 characters, plus one for
  // the terminator that is cut off again below.
  const int length = std::snprintf(nullptr, 0, format, text.c_str(), number);
  std::string name(static_cast<std::size_t>(length) + 1, '\0');
  std::snprintf(name.data(), name.size(), format, text.c_str(), number);
  name.resize(static_cast<std::size_t>(length));
  return name;
}

// GIF frames and the PNG sequence share their frames.
void gifPictures(av::Input& input, int maxWidth, double frameRate, double maxDuration, std::stop_token stop,
                 bool unreadableWhenEmpty, const std::function<void(Picture&&)>& take) {
  const double span = gifSpan(input.duration(), maxDuration);
  // Written as a negation so that NaN, an unknown length, is refused along with zero.
  if (!(span > 0)) {
    if (unreadableWhenEmpty) throw MediaServiceError::unreadable(input.file());
    throw MediaServiceError::exportFailed(input.file(), kNoFrames);
  }
  // The tolerance is half a frame step: at 10 frames a second, a picture at 0.06 is accepted for
  // 0.1.
  FrameGrabber grabber(input, maxWidth, 0.5 / frameRate);
  for (double time : gifTimes(span, frameRate)) {
    checkCancellation(stop);
    // A time without a picture is skipped without calling take; both callers check afterwards
    // whether they got any at all.
    std::optional<Picture> picture = grabber.pictureAt(time);
    if (picture) take(std::move(*picture));
  }
}

void refuseRate(const FileURL& source, double rate) {
  if (!isPositiveNumber(rate)) throw MediaServiceError::exportFailed(source, "the frame rate is not a positive number");
}

// The picture shown at `time`, scaled to fit `maxPixelSize` when given; any
// failure but a cancellation becomes the source's export failure.
Picture pictureAt(av::Input& input, const FileURL& source, double time, std::optional<int> maxPixelSize) {
  // The service's own errors and cancellations pass unchanged and must be caught before
  // std::exception, which would turn them into an export failure.
  try {
    FrameGrabber grabber(input, maxPixelSize.value_or(0), 0);
    if (std::optional<Picture> picture = grabber.pictureAt(time)) return std::move(*picture);
  } catch (const MediaServiceError&) {
    throw;
  } catch (const CancellationError&) {
    throw;
  } catch (const std::exception& error) {
    throw MediaServiceError::exportFailed(source, error.what());
  }
  throw MediaServiceError::exportFailed(source, "the picture cannot be decoded");
}

}  // namespace

std::vector<FileURL> extractFrames(const FileURL& source, const FileURL& folder, const std::string& baseName,
                                   double everySeconds, int limit, int maxPixelSize, const Progress& progress,
                                   std::stop_token stop) {
  av::Input input(source, stop);
  openVideo(input);
  if (!isPositiveNumber(everySeconds)) {
    throw MediaServiceError::exportFailed(source, "the frame interval is not a positive number");
  }
  // Frames are at least a tenth of a second apart, however small the asked interval.
  const double interval = std::max(everySeconds, 0.1);
  const std::vector<double> times = plannedFrameTimes(input.duration(), interval, std::clamp(limit, 1, frameHardLimit));
  if (times.empty()) throw MediaServiceError::exportFailed(source, kNoFrames);
  // A quarter of the interval, but at most half a second: 0.25 for an interval of 1, and 0.5 for
  // 10.
  FrameGrabber grabber(input, maxPixelSize, std::min(interval * 0.25, 0.5));
  std::vector<FileURL> written;
  for (std::size_t index = 0; index < times.size(); ++index) {
    checkCancellation(stop);
    std::optional<Picture> picture = grabber.pictureAt(times[index]);
    // The file number follows the planned time, so a skipped picture leaves a gap: if the third
    // fails, 0002 is followed by 0004.
    if (!picture) continue;
    const FileURL file =
        folder.withDirectoryFlag(true).appending(numbered("%s - %04d.jpg", baseName, static_cast<int>(index) + 1));
    // Checked for each name, since a generated name could be the source itself and the finished
    // JPEG would replace it.
    av::refuseOwnInput(source, file);
    engine::writeJPEG(*picture, file, 0.9);
    written.push_back(file);
    if (progress) progress(static_cast<double>(index + 1) / static_cast<double>(times.size()));
  }
  if (written.empty()) throw MediaServiceError::exportFailed(source, kNoFrames);
  return written;
}

void writeJPEG(const Picture& picture, const FileURL& destination, double quality) {
  // FFmpeg's JPEG quantiser scale runs from 1 (best) to 31.
  const double clamped = std::isfinite(quality) ? std::clamp(quality, 0.0, 1.0) : 0.9;
  // Quality 1 gives 1, quality 0 gives 31, and 0.9 gives 1 + 0.1 × 30 = 4. The 1 to 31 range also
  // keeps PNG's "no scale" value of 0 out.
  const int qscale = std::clamp(static_cast<int>(std::lround(1 + (1 - clamped) * 30)), 1, 31);
  AtomicOutput::write(destination, [&](const std::filesystem::path& scratch) {
    try {
      writeBytes(scratch, encodePicture(picture, AV_CODEC_ID_MJPEG, AV_PIX_FMT_YUVJ420P, qscale));
    } catch (const std::exception&) {
      throw MediaServiceError::writeFailed(destination);
    }
  });
}

int makeGIF(const FileURL& source, const FileURL& destination, int maxWidth, double frameRate, double maxDuration,
            std::stop_token stop) {
  av::refuseOwnInput(source, destination);
  av::Input input(source, stop);
  openVideo(input);
  refuseRate(source, frameRate);
  // All pictures stay in memory uncompressed until the palette is made: 300 of 480x270 take about
  // 117 MB. Size, rate and duration limit this.
  std::vector<Picture> pictures;
  gifPictures(input, maxWidth, frameRate, maxDuration, stop, true, [&](Picture&& picture) {
    // Every frame of the animation has the first one's size; a
    // picture of another size (the stream changed) is left out.
    if (pictures.empty() || (picture.width == pictures.front().width && picture.height == pictures.front().height)) {
      pictures.push_back(std::move(picture));
    }
  });
  if (pictures.empty()) throw MediaServiceError::exportFailed(source, kNoFrames);
  // Starts only after all decoding is done, so a source that fails or gives no pictures leaves the
  // destination alone.
  AtomicOutput::write(destination, [&](const std::filesystem::path& scratch) {
    writeGIF(pictures, frameRate, destination, scratch, stop);
  });
  return static_cast<int>(pictures.size());
}

std::vector<FileURL> exportFrameSequence(const FileURL& source, const FileURL& folder, int maxWidth, double frameRate,
                                         double maxDuration, std::stop_token stop) {
  av::Input input(source, stop);
  openVideo(input);
  refuseRate(source, frameRate);
  std::vector<FileURL> written;
  gifPictures(input, maxWidth, frameRate, maxDuration, stop, false, [&](Picture&& picture) {
    char name[32];
    // Numbered by the pictures written so far, so skipped times leave no gap here, unlike in
    // extractFrames.
    std::snprintf(name, sizeof name, "frame-%04d.png", static_cast<int>(written.size()) + 1);
    const FileURL file = folder.withDirectoryFlag(true).appending(name);
    av::refuseOwnInput(source, file);
    writePNG(picture, file);
    written.push_back(file);
  });
  if (written.empty()) throw MediaServiceError::exportFailed(source, kNoFrames);
  return written;
}

Picture posterFrame(const FileURL& source, std::optional<int> maxPixelSize, std::stop_token stop) {
  av::Input input(source, stop);
  openVideo(input);
  const double duration = input.duration();
  // The poster is taken a tenth of the way in, but no later than 3 seconds and at least 0.05
  // seconds before the end. A 10 s video gives 1 s, and a 60 s one gives 3 s. An unknown duration
  // fails both comparisons and gives 0.
  double early = duration - 0.05;
  if (!(early > 0)) early = 0;
  if (early > 3) early = 3;
  double tenth = 0.1 * duration;
  if (!(tenth > 0)) tenth = 0;
  const double time = std::min(early, tenth);
  return pictureAt(input, source, time, maxPixelSize);
}

Picture frameAt(const FileURL& source, double seconds, std::optional<int> maxPixelSize, std::stop_token stop) {
  av::Input input(source, stop);
  openVideo(input);
  const double duration = input.duration();
  // NaN, infinite and negative times become 0. A time past the end is moved to the duration, where
  // the grabber still accepts a last picture up to one second earlier.
  double time = std::isfinite(seconds) && seconds > 0 ? seconds : 0;
  if (std::isfinite(duration) && time > duration) time = duration;
  return pictureAt(input, source, time, maxPixelSize);
}

Artwork artwork(const FileURL& file, std::stop_token stop) {
  // The streams are not probed, because the cover's bytes already come with the opened file.
  av::Input input(file, std::move(stop));
  const AVStream* stream = input.artworkStream();
  if (!stream) throw MediaServiceError::noArtwork(file);
  const AVPacket& picture = stream->attached_pic;
  Artwork result;
  // Copied, because the packet belongs to the input, which closes when this function returns.
  result.data.assign(picture.data, picture.data + picture.size);
  static constexpr std::uint8_t pngStart[4] = {0x89, 0x50, 0x4E, 0x47};
  // Only the first four bytes of the PNG signature are compared; any other data is labelled jpg.
  const bool png = result.data.size() >= 4 && std::equal(pngStart, pngStart + 4, result.data.begin());
  result.fileExtension = png ? "png" : "jpg";
  return result;
}

}  // namespace palvex::MediaService::engine
