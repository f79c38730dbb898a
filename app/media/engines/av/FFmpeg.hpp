#pragma once

// Our thin layer over the FFmpeg libraries, private to the media service:
// one holder per FFmpeg object, the one way inputs are opened (local files
// only, our container formats only, reading interrupted by a stop request),
// and the small stream questions every operation asks.

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavfilter/avfilter.h>
#include <libavformat/avformat.h>
#include <libswresample/swresample.h>
}

#include <memory>
#include <stop_token>
#include <string>

#include "palvex/support/FileURL.hpp"

namespace palvex::av {

struct FormatInputCloser {
  void operator()(AVFormatContext* context) const { avformat_close_input(&context); }
};
struct CodecContextFreer {
  void operator()(AVCodecContext* context) const { avcodec_free_context(&context); }
};
struct FrameFreer {
  void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
struct PacketFreer {
  void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
struct FilterGraphFreer {
  void operator()(AVFilterGraph* graph) const { avfilter_graph_free(&graph); }
};
struct ResamplerFreer {
  void operator()(SwrContext* context) const { swr_free(&context); }
};

using CodecContext = std::unique_ptr<AVCodecContext, CodecContextFreer>;
using Frame = std::unique_ptr<AVFrame, FrameFreer>;
using Packet = std::unique_ptr<AVPacket, PacketFreer>;
using FilterGraph = std::unique_ptr<AVFilterGraph, FilterGraphFreer>;
using Resampler = std::unique_ptr<SwrContext, ResamplerFreer>;

Frame makeFrame();
Packet makePacket();

// The container formats we read (FFmpeg demuxer names). Playlists, concat
// lists and image sequences are not among them: they open further files.
extern const char* const readableFormats;

// What FFmpeg's interrupt callback looks at; lives as long as the context.
struct Interrupt {
  std::stop_token stop;
};

// One opened input file.
class Input {
 public:
  // What the caller goes on to read: the packets, or only what the header
  // tells of the file (its duration, tracks, codecs and tags).
  enum class Reading { packets, header };

  // Opens the file with the header read. Throws MediaServiceError::unreadable
  // when it cannot, CancellationError when stopped.
  Input(const FileURL& file, std::stop_token stop, Reading reading = Reading::packets);

  AVFormatContext* context() const { return context_.get(); }
  const FileURL& file() const { return file_; }
  // The stop token reading is interrupted by.
  const std::stop_token& interruptStop() const { return interrupt_->stop; }
  // Probes the streams (avformat_find_stream_info) unless the header already
  // told what `info` and the decoders need; at most once.
  void completeStreamInfo();
  // The first video stream that is not cover art, or null.
  AVStream* videoStream() const;
  AVStream* audioStream() const;
  // The cover art stream, or null.
  AVStream* artworkStream() const;
  // Seconds; NaN when unknown.
  double duration() const;
  // Where the stream's media starts, in seconds (0 when unknown).
  static double startTime(const AVStream* stream);

 private:
  FileURL file_;
  std::unique_ptr<Interrupt> interrupt_;
  std::unique_ptr<AVFormatContext, FormatInputCloser> context_;
  bool probed_ = false;
};

// A decoder for the stream, threaded as the ffmpeg program does (as many
// threads as cores, frame and slice threading). Throws unreadable for `file`.
CodecContext openDecoder(const AVStream* stream, const FileURL& file);

// How many degrees clockwise the stream's pictures are turned for display
// (0, 90, 180 or 270).
int displayRotation(const AVStream* stream);
// Filter text that turns decoded pictures upright ("" when there is nothing to turn).
std::string uprightFilter(int rotation);
// Puts the filters of `chain` between the graph's buffer source and sink
// and configures the graph; FFmpeg's error code (below 0) when either fails.
int linkFilterChain(AVFilterGraph* graph, AVFilterContext* source, AVFilterContext* sink, const char* chain);

// FFmpeg's message for an error code.
std::string errorText(int code);

// Opens `path` for writing through the file protocol only.
int openOutputFile(AVFormatContext* context, const std::string& path, Interrupt* interrupt);

// Quiets FFmpeg's own logging (the services never log); call before use.
void prepare();

}  // namespace palvex::av
