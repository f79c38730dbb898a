/*
 * Turns an export job into a finished file, either by copying packets unchanged or by decoding,
 * filtering or resampling, and encoding them again. Inputs are joined end to end: a running offset
 * in seconds shifts each one behind those before it, and the encoders, sound queue and timestamp
 * counters live on across inputs. Output streams must exist before the header is written, and the
 * encoders must be drained before the trailer. The work goes into a scratch file that takes the
 * destination's place after a complete run; a stop or a failure ends in an exception instead.
 */
#include "Export.hpp"

extern "C" {
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/opt.h>
}

#include <sys/stat.h>

#include <array>
#include <chrono>
#include <cmath>
#include <cstring>
#include <optional>

#include "palvex/media/AtomicOutput.hpp"
#include "palvex/media/MediaServiceError.hpp"
#include "palvex/support/Cancellation.hpp"
#include "palvex/support/FileSystem.hpp"

namespace palvex::av {

namespace {

// Picture times are counted in 1/90000 s for all inputs, so one second is 90000 ticks whatever
// time base a source uses.
constexpr AVRational kVideoTimeBase{1, 90000};

struct OutputCloser {
  void operator()(AVFormatContext* context) const {
    // After a normal run finishFile has already closed the file and cleared pb. This branch serves
    // runs cut short by an exception, as avformat_free_context does not close the file itself.
    if (context->pb) avio_closep(&context->pb);
    avformat_free_context(context);
  }
};
struct FifoFreer {
  void operator()(AVAudioFifo* fifo) const { av_audio_fifo_free(fifo); }
};

// An FFmpeg failure inside the export; turned into exportFailed at the edge.
struct Failure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// FFmpeg reports errors as negative numbers. Zero and positive results, such as sample counts,
// pass.
void check(int result, const char* what) {
  if (result < 0) throw Failure(std::string(what) + ": " + errorText(result));
}

// 4:2:0 pictures store colour at half size in both directions, so both sides must be even. 1079
// becomes 1078, and 0 or 1 becomes 2.
int evenDown(double value) { return std::max(2, static_cast<int>(value) / 2 * 2); }

// The upright picture size of the stream, fitted into the preset's box
// (turned to the picture's orientation) and never enlarged.
std::pair<int, int> targetSize(const AVStream* stream, const Preset& settings) {
  double width = stream->codecpar->width;
  double height = stream->codecpar->height;
  const int rotation = displayRotation(stream);
  // A quarter turn swaps the sides, so from here on width and height are those the viewer sees.
  if (rotation == 90 || rotation == 270) std::swap(width, height);
  if (settings.longSide > 0 && width > 0 && height > 0) {
    const double boxWidth = width >= height ? settings.longSide : settings.shortSide;
    const double boxHeight = width >= height ? settings.shortSide : settings.longSide;
    // With a box of 1920 by 1080, an upright 2160x3840 picture is measured against 1080x1920,
    // giving a scale of 0.5 and 1080x1920. The 1.0 keeps a 640x360 picture at its own size.
    const double scale = std::min({1.0, boxWidth / width, boxHeight / height});
    width = std::round(width * scale);
    height = std::round(height * scale);
  }
  return {evenDown(width), evenDown(height)};
}

const AVCodec* findEncoder(const char* name, const char* presetName) {
  const AVCodec* codec = avcodec_find_encoder_by_name(name);
  if (!codec) throw MediaServiceError::unsupportedOutput(presetName);
  return codec;
}

// One run of a job into one scratch file.
class Exporter {
 public:
  Exporter(const ExportJob& job, const std::string& scratch, const std::function<void(double)>& progress,
           std::stop_token stop)
      : job_(job), scratch_(scratch), progress_(progress), stop_(std::move(stop)) {
    interrupt_.stop = stop_;
    for (Input* input : job_.inputs) {
      const double duration = input->duration();
      // An unknown or endless duration counts as nothing. If that leaves the total at 0, report
      // stays silent rather than divide by it.
      total_ += std::isfinite(duration) && duration > 0 ? duration : 0;
    }
  }

  // The output context comes first because tags, streams and the interrupt callback all hang on
  // it. The callback lets FFmpeg abandon a blocking call once a stop is requested.
  void run() {
    AVFormatContext* raw = nullptr;
    check(avformat_alloc_output_context2(&raw, nullptr, job_.container, nullptr), "output");
    output_.reset(raw);
    copyTags();
    output_->interrupt_callback = {
        [](void* opaque) { return static_cast<Interrupt*>(opaque)->stop.stop_requested() ? 1 : 0; }, &interrupt_};
    // One copied stream kind is enough to send the whole job through runCopy, which encodes
    // nothing. runEncode therefore runs only when neither kind is set to copy.
    if (job_.settings.video == StreamMode::copy || job_.settings.audio == StreamMode::copy) {
      runCopy();
    } else {
      runEncode();
    }
  }

 private:
  Input& first() const { return *job_.inputs.front(); }

  // The tags of a single input (title, artist, album, …) go with it, and the
  // muxer writes those its container can hold. Some readers (Ogg) keep them
  // on the sound stream; a sound-only file takes those too.
  void copyTags() {
    // Joined inputs may carry different titles or artists, so a job with several inputs takes no
    // tags from them.
    if (job_.inputs.size() != 1) return;
    check(av_dict_copy(&output_->metadata, first().context()->metadata, 0), "tags");
    const AVStream* audio = first().audioStream();
    if (!job_.wantsVideo && audio) {
      // Tags of the file itself win: the stream's tags fill in only keys that are not there yet.
      check(av_dict_copy(&output_->metadata, audio->metadata, AV_DICT_DONT_OVERWRITE), "tags");
    }
  }

  // Call this after all output streams are set up, since the header describes them. Cancellation
  // is checked before each result because an interrupted call also returns an error, which would
  // otherwise be reported as a failed export.
  void openFile() {
    int result = openOutputFile(output_.get(), scratch_, &interrupt_);
    checkCancellation(stop_);
    check(result, "cannot create the file");
    result = avformat_write_header(output_.get(), nullptr);
    checkCancellation(stop_);
    check(result, "cannot write the header");
  }

  void finishFile() {
    const int result = av_write_trailer(output_.get());
    checkCancellation(stop_);
    check(result, "cannot finish the file");
    // Closing flushes the last buffered bytes, so a drive that fills up at this moment shows here.
    // Leaving the close to OutputCloser would lose that error.
    check(avio_closep(&output_->pb), "cannot finish the file");
  }

  // Every hundredth of the way, and at least twice a second while a slow
  // encode moves on less than that, so the progress bar never stalls long.
  void report(double seconds) {
    if (!progress_ || total_ <= 0) return;
    const double fraction = std::clamp(seconds / total_, 0.0, 1.0);
    // Progress never moves backwards, even when sound and picture packets arrive with slightly
    // older times. As reported_ starts at -1, the first value, even 0, goes out at once.
    if (fraction <= reported_) return;
    const auto now = std::chrono::steady_clock::now();
    // After 0.40, a value of 0.405 waits until half a second has passed since the last report,
    // while 0.41 or more need not wait.
    if (fraction < reported_ + 0.01 && now - reportedAt_ < std::chrono::milliseconds(500)) return;
    reported_ = fraction;
    reportedAt_ = now;
    progress_(fraction);
  }

  void write(AVPacket* packet) {
    // The muxer takes over the packet's data and leaves the packet blank, so callers can reuse it
    // but must not read it afterwards. It may hold packets back to interleave sound and picture by
    // decode time.
    const int result = av_interleaved_write_frame(output_.get(), packet);
    checkCancellation(stop_);
    check(result, "cannot write");
  }

  // Packets are read until the end; a damaged tail ends the input as the
  // ffmpeg program ends it, an interrupted read is a stop.
  bool readPacket(Input& input, AVPacket* packet) {
    const int result = av_read_frame(input.context(), packet);
    checkCancellation(stop_);
    return result >= 0;
  }

  // --- Copying packets ---

  void runCopy() {
    // The first input decides which streams the output has. Later inputs can only feed those, so
    // their streams must match, which canCopy checks for a caller that asks it beforehand.
    AVStream* firstVideo = job_.wantsVideo ? first().videoStream() : nullptr;
    AVStream* firstAudio = job_.wantsAudio ? first().audioStream() : nullptr;
    AVStream* videoOut = nullptr;
    AVStream* audioOut = nullptr;
    if (firstVideo) videoOut = copyStream(firstVideo);
    if (firstAudio) audioOut = copyStream(firstAudio);
    if (!videoOut && !audioOut) throw Failure("nothing to write");
    openFile();
    double offset = 0;  // seconds at which the input starts
    Packet packet = makePacket();
    // The last decode time written for picture (0) and sound (1), in the output stream's time
    // base. It outlives each input because decode times must keep rising across a join.
    std::array<std::int64_t, 2> lastDecodeTime = {AV_NOPTS_VALUE, AV_NOPTS_VALUE};
    for (Input* input : job_.inputs) {
      AVStream* video = videoOut ? input->videoStream() : nullptr;
      AVStream* audio = audioOut ? input->audioStream() : nullptr;
      // Reordered pictures start decoding before their input's start time, so
      // a joined input's first decode times can fall behind the previous
      // input's last: they are moved just past it, and the rest of the input
      // with them.
      std::array<std::int64_t, 2> nudge = {0, 0};
      while (readPacket(*input, packet.get())) {
        AVStream* in = input->context()->streams[packet->stream_index];
        AVStream* out = in == video ? videoOut : in == audio ? audioOut : nullptr;
        if (out) {
          // Takes off the stream's own start and adds the place of this input, in the stream's
          // ticks. With a 1/1000 time base, an offset of 10 s and a start of 0.5 s the shift is
          // 9500, so a packet at 500 lands on 10000.
          const std::int64_t shift = std::llround((offset - Input::startTime(in)) / av_q2d(in->time_base));
          if (packet->pts != AV_NOPTS_VALUE) packet->pts += shift;
          if (packet->dts != AV_NOPTS_VALUE) packet->dts += shift;
          // This has to come before the rescale, while the time is still in the input's time base.
          if (packet->dts != AV_NOPTS_VALUE) report(packet->dts * av_q2d(in->time_base));
          av_packet_rescale_ts(packet.get(), in->time_base, out->time_base);
          const std::size_t kind = out == videoOut ? 0 : 1;
          if (packet->dts != AV_NOPTS_VALUE) {
            packet->dts += nudge[kind];
            if (packet->pts != AV_NOPTS_VALUE) packet->pts += nudge[kind];
            // If the last time was 900 and this one is 880, extra is 21: the packet moves to 901
            // and the nudge stays 21, so a following 890 becomes 911. Moving presentation times by
            // the same amount keeps the distance between decoding and showing a picture.
            if (lastDecodeTime[kind] != AV_NOPTS_VALUE && packet->dts <= lastDecodeTime[kind]) {
              const std::int64_t extra = lastDecodeTime[kind] + 1 - packet->dts;
              nudge[kind] += extra;
              packet->dts += extra;
              if (packet->pts != AV_NOPTS_VALUE) packet->pts += extra;
            }
            lastDecodeTime[kind] = packet->dts;
          }
          packet->stream_index = out->index;
          // The byte position belongs to the source file, so it is marked unknown for the new one.
          packet->pos = -1;
          write(packet.get());
        }
        // Also frees packets of streams that are not copied. For a written packet it does nothing
        // more, as the muxer has emptied it.
        av_packet_unref(packet.get());
      }
      // The next input starts after the whole duration of this one, not after its last packet, so
      // picture and sound share the same starting point.
      const double duration = input->duration();
      offset += std::isfinite(duration) ? duration : 0;
    }
    finishFile();
  }

  AVStream* copyStream(const AVStream* in) {
    AVStream* out = avformat_new_stream(output_.get(), nullptr);
    if (!out) throw std::bad_alloc();
    check(avcodec_parameters_copy(out->codecpar, in->codecpar), "stream");
    // The source's codec tag may mean nothing in another container. Zero lets the muxer choose its
    // own.
    out->codecpar->codec_tag = 0;
    // Only a wish: writing the header may change the time base, so packets are rescaled with the
    // value read from the stream afterwards.
    out->time_base = in->time_base;
    // The display matrix keeps a portrait recording upright.
    for (int index = 0; index < in->nb_side_data; ++index) {
      const AVPacketSideData& data = in->side_data[index];
      std::uint8_t* copy = av_stream_new_side_data(out, data.type, data.size);
      if (!copy) throw std::bad_alloc();
      std::memcpy(copy, data.data, data.size);
    }
    return out;
  }

  // --- Decoding and encoding ---

  void runEncode() {
    const Preset& settings = job_.settings;
    bool anyAudio = false;
    for (Input* input : job_.inputs) anyAudio = anyAudio || input->audioStream() != nullptr;
    // The first input alone decides whether there is a picture, but sound in any input opens the
    // sound encoder. A silent opening clip therefore does not silence the clips after it.
    if (job_.wantsVideo && settings.video == StreamMode::encode && first().videoStream()) openVideoEncoder();
    if (job_.wantsAudio && settings.audio == StreamMode::encode && anyAudio) openAudioEncoder();
    if (!videoEncoder_ && !audioEncoder_) throw Failure("nothing to write");
    openFile();

    double offset = 0;
    for (Input* input : job_.inputs) {
      encodeInput(*input, offset);
      const double duration = input->duration();
      offset += std::isfinite(duration) ? duration : 0;
      // Fills the gap when an input's sound is missing or ends early, so that the next input's
      // sound does not slide forward against its picture.
      if (audioEncoder_ && job_.alignSound) padSilenceTo(offset);
    }
    if (videoEncoder_) drainEncoder(videoEncoder_.get(), videoOut_, nullptr);
    if (audioEncoder_) {
      // The queue must give up its short last frame before the encoder is drained, because a
      // draining encoder accepts no more frames.
      encodeQueuedSamples(true);
      drainEncoder(audioEncoder_.get(), audioOut_, nullptr);
    }
    finishFile();
  }

  void openVideoEncoder() {
    const Preset& settings = job_.settings;
    const AVStream* stream = first().videoStream();
    const AVCodec* codec = findEncoder(settings.videoEncoder, settings.name);
    videoEncoder_.reset(avcodec_alloc_context3(codec));
    if (!videoEncoder_) throw std::bad_alloc();
    // Fixed once from the first input. buildVideoFilter fits the pictures of all inputs to this
    // size, since an open encoder cannot change it.
    std::tie(width_, height_) = targetSize(stream, settings);
    AVCodecContext* encoder = videoEncoder_.get();
    encoder->width = width_;
    encoder->height = height_;
    encoder->pix_fmt = AV_PIX_FMT_YUV420P;
    encoder->sample_aspect_ratio = {1, 1};
    encoder->time_base = kVideoTimeBase;
    AVRational rate = stream->avg_frame_rate;
    if (rate.num <= 0 || rate.den <= 0) rate = stream->r_frame_rate;
    // Uses the average rate, then the stream's base rate, then 25 frames a second. This is the
    // nominal rate for the encoder; the frames keep their own timestamps.
    encoder->framerate = rate.num > 0 && rate.den > 0 ? rate : AVRational{25, 1};
    encoder->thread_count = 0;  // one per core, as the ffmpeg program runs encoders
    encoder->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
    // Some containers, MP4 among them, keep the codec's setup data in the file header. The flag
    // must be set before the encoder opens, so that the data is there to be copied into the
    // stream.
    if (output_->oformat->flags & AVFMT_GLOBALHEADER) encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    AVDictionary* options = nullptr;
    av_dict_set(&options, "preset", settings.videoPreset, 0);
    av_dict_set_int(&options, "crf", settings.crf, 0);
    if (std::strcmp(settings.videoEncoder, "libx265") == 0) av_dict_set(&options, "x265-params", "log-level=none", 0);
    const int result = avcodec_open2(encoder, codec, &options);
    // Opening takes out the options it recognises and leaves the others in the dictionary, so it
    // is freed on success and failure alike.
    av_dict_free(&options);
    if (result < 0) throw MediaServiceError::unsupportedOutput(settings.name);
    videoOut_ = avformat_new_stream(output_.get(), nullptr);
    if (!videoOut_) throw std::bad_alloc();
    check(avcodec_parameters_from_context(videoOut_->codecpar, encoder), "video stream");
    videoOut_->time_base = encoder->time_base;
    // QuickTime players want HEVC tagged "hvc1".
    if (encoder->codec_id == AV_CODEC_ID_HEVC) videoOut_->codecpar->codec_tag = MKTAG('h', 'v', 'c', '1');
  }

  void openAudioEncoder() {
    const Preset& settings = job_.settings;
    const AVStream* stream = nullptr;
    for (Input* input : job_.inputs) {
      // Stops at the first input that has sound, whose rate and channels serve for the whole file.
      // runEncode calls this only when there is one, so stream is not null after the loop.
      if ((stream = input->audioStream())) break;
    }
    const AVCodec* codec = findEncoder(settings.audioEncoder, settings.name);
    audioEncoder_.reset(avcodec_alloc_context3(codec));
    if (!audioEncoder_) throw std::bad_alloc();
    AVCodecContext* encoder = audioEncoder_.get();
    // A rate set by the job wins over the source's, and 44100 stands in when neither is known. The
    // channel count follows the same order, ending with 2.
    int rate = job_.sampleRate > 0 ? job_.sampleRate : stream->codecpar->sample_rate;
    if (rate <= 0) rate = 44100;
    int channels = job_.channels > 0 ? job_.channels : stream->codecpar->ch_layout.nb_channels;
    if (channels <= 0) channels = 2;
    encoder->sample_rate = rate;
    av_channel_layout_default(&encoder->ch_layout, channels);
    encoder->sample_fmt = codec->sample_fmts ? codec->sample_fmts[0] : AV_SAMPLE_FMT_S16;
    encoder->bit_rate = settings.audioBitRate;
    encoder->time_base = {1, rate};
    encoder->thread_count = 0;
    if (output_->oformat->flags & AVFMT_GLOBALHEADER) encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (avcodec_open2(encoder, codec, nullptr) < 0) throw MediaServiceError::unsupportedOutput(settings.name);
    audioOut_ = avformat_new_stream(output_.get(), nullptr);
    if (!audioOut_) throw std::bad_alloc();
    check(avcodec_parameters_from_context(audioOut_->codecpar, encoder), "audio stream");
    audioOut_->time_base = encoder->time_base;
    // An encoder that takes frames of any length, such as PCM, reports a size of 0 and is fed 1024
    // samples at a time. The queue's starting room of four frames is no limit, as it grows when
    // written to.
    frameSize_ = encoder->frame_size > 0 ? encoder->frame_size : 1024;
    fifo_.reset(av_audio_fifo_alloc(encoder->sample_fmt, channels, frameSize_ * 4));
    if (!fifo_) throw std::bad_alloc();
  }

  // --- One input ---

  struct VideoPath {
    // What one input needs for its picture. The graph stays empty until the first picture is
    // decoded, and it owns source and sink, so those two are not freed separately.
    AVStream* stream = nullptr;
    CodecContext decoder;
    FilterGraph graph;
    AVFilterContext* source = nullptr;
    AVFilterContext* sink = nullptr;
  };
  // What one input needs for its sound. The stream is null for an input without sound, and then
  // decoder and resampler stay unset.
  struct AudioPath {
    AVStream* stream = nullptr;
    CodecContext decoder;
    Resampler resampler;
  };

  // Decodes one input and feeds the shared encoders, placing its start at offset seconds.
  // Decoders, filter graph and resampler are made anew for each input, so inputs may differ in
  // codec, size and sample rate.
  void encodeInput(Input& input, double offset) {
    VideoPath video;
    AudioPath audio;
    if (videoEncoder_) {
      video.stream = input.videoStream();
      // A picture cannot be made up for an input that has none, so the export fails here. Missing
      // sound is allowed.
      if (!video.stream) throw MediaServiceError::noVideoTrack(input.file());
      video.decoder = openDecoder(video.stream, input.file());
    }
    if (audioEncoder_) {
      audio.stream = input.audioStream();
      if (audio.stream) {
        audio.decoder = openDecoder(audio.stream, input.file());
        buildResampler(audio);
      }
    }
    const std::int64_t startVideoTicks =
        video.stream ? std::llround(Input::startTime(video.stream) * kVideoTimeBase.den) : 0;
    const std::int64_t offsetVideoTicks = std::llround(offset * kVideoTimeBase.den);
    Frame frame = makeFrame();
    Frame filtered = makeFrame();
    Packet packet = makePacket();

    // Empties the filter after each picture. With a stream start of 0.5 s (45000 ticks) and an
    // offset of 10 s (900000), a picture at 1.5 s gets 135000 - 45000 + 900000 = 990000, which is
    // 11 s.
    auto pullVideo = [&] {
      while (av_buffersink_get_frame(video.sink, filtered.get()) >= 0) {
        const AVRational sinkBase = av_buffersink_get_time_base(video.sink);
        std::int64_t pts = filtered->pts == AV_NOPTS_VALUE ? lastVideoPts_ + 1
                                                           : av_rescale_q(filtered->pts, sinkBase, kVideoTimeBase) -
                                                                 startVideoTicks + offsetVideoTicks;
        // The encoder needs rising times, also across a join, so a late or repeated one moves one
        // tick past the last: 899990 after 900000 becomes 900001. Starting at -1, the rule also
        // keeps the first time from being negative.
        if (pts <= lastVideoPts_) pts = lastVideoPts_ + 1;
        lastVideoPts_ = pts;
        filtered->pts = pts;
        // Clears the source's picture type, which the encoder could take as an order to make a key
        // frame in the same place. It now chooses for itself.
        filtered->pict_type = AV_PICTURE_TYPE_NONE;
        report(static_cast<double>(pts) / kVideoTimeBase.den);
        encodeFrame(videoEncoder_.get(), videoOut_, filtered.get());
        av_frame_unref(filtered.get());
      }
    };
    auto decodeVideo = [&](AVPacket* data) {
      // Null tells the decoder that no more data comes. A failure then still goes on to the loop
      // below, which fetches the pictures held back for reordering.
      if (avcodec_send_packet(video.decoder.get(), data) < 0 && data) return;  // a damaged packet is skipped
      while (avcodec_receive_frame(video.decoder.get(), frame.get()) >= 0) {
        frame->pts = frame->best_effort_timestamp;
        if (!video.graph) buildVideoFilter(video, frame.get());
        // The filter takes a reference of its own, so the frame still has to be released here
        // before it is used again.
        check(av_buffersrc_add_frame_flags(video.source, frame.get(), AV_BUFFERSRC_FLAG_KEEP_REF), "filter");
        av_frame_unref(frame.get());
        pullVideo();
      }
    };
    auto decodeAudio = [&](AVPacket* data) {
      if (avcodec_send_packet(audio.decoder.get(), data) < 0 && data) return;
      while (avcodec_receive_frame(audio.decoder.get(), frame.get()) >= 0) {
        queueSamples(audio.resampler.get(), frame.get());
        av_frame_unref(frame.get());
        // With a picture, its times drive the progress; sound does so only in a sound-only export.
        // The count runs on over all inputs, so it matches the total duration.
        if (!videoEncoder_) report(static_cast<double>(samplesQueued_) / audioEncoder_->sample_rate);
        encodeQueuedSamples(false);
      }
    };

    while (readPacket(input, packet.get())) {
      if (video.stream && packet->stream_index == video.stream->index) decodeVideo(packet.get());
      if (audio.stream && packet->stream_index == audio.stream->index) decodeAudio(packet.get());
      av_packet_unref(packet.get());
    }
    if (video.stream) {
      decodeVideo(nullptr);
      // There is no graph if not one picture could be decoded. Otherwise the null frame marks the
      // end, and the filter hands out what it still holds.
      if (video.graph) {
        check(av_buffersrc_add_frame_flags(video.source, nullptr, 0), "filter");
        pullVideo();
      }
    }
    if (audio.stream) {
      decodeAudio(nullptr);
      // Changing the sample rate leaves a few samples waiting inside the resampler. They are
      // fetched after the decoder is empty and would otherwise be missing at the end of the input.
      queueSamples(audio.resampler.get(), nullptr);
      // Fewer samples than a full frame stay queued and are joined by those of the next input.
      // Sending a short frame here would put it in the middle of the stream.
      encodeQueuedSamples(false);
    }
  }

  // Built for the first decoded picture: a threaded decoder knows the
  // pictures' format only then.
  void buildVideoFilter(VideoPath& video, const AVFrame* first) {
    video.graph.reset(avfilter_graph_alloc());
    if (!video.graph) throw std::bad_alloc();
    video.graph->nb_threads = 0;
    char arguments[256];
    // A numerator of 0 means the pixel shape is unknown; it is then taken as square.
    const AVRational aspect = first->sample_aspect_ratio.num > 0 ? first->sample_aspect_ratio : AVRational{1, 1};
    std::snprintf(arguments, sizeof arguments, "video_size=%dx%d:pix_fmt=%d:time_base=%d/%d:pixel_aspect=%d/%d",
                  first->width, first->height, first->format, video.stream->time_base.num, video.stream->time_base.den,
                  aspect.num, aspect.den);
    check(avfilter_graph_create_filter(&video.source, avfilter_get_by_name("buffer"), "in", arguments, nullptr,
                                       video.graph.get()),
          "filter");
    check(avfilter_graph_create_filter(&video.sink, avfilter_get_by_name("buffersink"), "out", nullptr, nullptr,
                                       video.graph.get()),
          "filter");
    // Upright first, then into the output's size: a later input of another
    // size or orientation is fitted in and padded rather than stretched.
    std::string chain = uprightFilter(displayRotation(video.stream));
    // The chain is empty when the picture needs no turning, and a leading comma would make it
    // invalid.
    if (!chain.empty()) chain += ',';
    // In a 1920x1080 output, a 1440x1080 picture keeps its size and gets bars of (1920 - 1440) / 2
    // = 240 on each side. The last steps make pixels square and give the pixel format the encoder
    // was opened with.
    chain += "scale=" + std::to_string(width_) + ':' + std::to_string(height_) +
             ":force_original_aspect_ratio=decrease,pad=" + std::to_string(width_) + ':' + std::to_string(height_) +
             ":(ow-iw)/2:(oh-ih)/2,setsar=1,format=yuv420p";
    check(linkFilterChain(video.graph.get(), video.source, video.sink, chain.c_str()), "filter");
  }

  void buildResampler(AudioPath& audio) {
    const AVCodecContext* decoder = audio.decoder.get();
    AVCodecContext* encoder = audioEncoder_.get();  // FFmpeg 5.1 takes the layout without const
    AVChannelLayout inLayout{};
    // Some files give a channel count but not which speaker each channel belongs to. The usual
    // layout for that count is used then, as the resampler has to know how to map the channels.
    if (decoder->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC || decoder->ch_layout.nb_channels <= 0) {
      av_channel_layout_default(&inLayout, std::max(1, decoder->ch_layout.nb_channels));
    } else {
      check(av_channel_layout_copy(&inLayout, &decoder->ch_layout), "resampler");
    }
    SwrContext* resampler = nullptr;
    const int result = swr_alloc_set_opts2(&resampler, &encoder->ch_layout, encoder->sample_fmt, encoder->sample_rate,
                                           &inLayout, decoder->sample_fmt, decoder->sample_rate, 0, nullptr);
    // Released before the result is checked, so that a throw does not leak the layout.
    av_channel_layout_uninit(&inLayout);
    check(result, "resampler");
    audio.resampler.reset(resampler);
    check(swr_init(resampler), "resampler");
  }

  // Converts a decoded frame (or, with null, what the resampler still holds)
  // into the encoder's format and queues it.
  void queueSamples(SwrContext* resampler, const AVFrame* frame) {
    const int inputSamples = frame ? frame->nb_samples : 0;
    // An upper limit that includes samples held from earlier calls. The real number comes from
    // swr_convert, and only that many are queued; the rest of the buffer holds no sound.
    const int capacity = swr_get_out_samples(resampler, inputSamples);
    if (capacity <= 0) return;
    Frame converted = makeFrame();
    converted->format = audioEncoder_->sample_fmt;
    converted->nb_samples = capacity;
    check(av_channel_layout_copy(&converted->ch_layout, &audioEncoder_->ch_layout), "resampler");
    converted->sample_rate = audioEncoder_->sample_rate;
    check(av_frame_get_buffer(converted.get(), 0), "resampler");
    const int made =
        swr_convert(resampler, converted->data, capacity,
                    frame ? const_cast<const std::uint8_t**>(frame->extended_data) : nullptr, inputSamples);
    check(made, "resampler");
    if (made == 0) return;
    check(av_audio_fifo_write(fifo_.get(), reinterpret_cast<void**>(converted->data), made), "resampler");
    // Counts everything put into the queue since the export began, silence included. padSilenceTo
    // and the progress of sound-only exports rely on it.
    samplesQueued_ += made;
  }

  void padSilenceTo(double seconds) {
    // At 48000 Hz, an input ending at 10 s with 470400 samples queued lacks 9600: nine blocks of
    // 1024 and one of 384 are added. Sound that already reaches beyond this point is left uncut.
    const std::int64_t wanted = std::llround(seconds * audioEncoder_->sample_rate);
    while (samplesQueued_ < wanted) {
      const int count = static_cast<int>(std::min<std::int64_t>(wanted - samplesQueued_, frameSize_));
      Frame silence = makeFrame();
      silence->format = audioEncoder_->sample_fmt;
      silence->nb_samples = count;
      check(av_channel_layout_copy(&silence->ch_layout, &audioEncoder_->ch_layout), "silence");
      check(av_frame_get_buffer(silence.get(), 0), "silence");
      check(av_samples_set_silence(silence->data, 0, count, audioEncoder_->ch_layout.nb_channels,
                                   audioEncoder_->sample_fmt),
            "silence");
      check(av_audio_fifo_write(fifo_.get(), reinterpret_cast<void**>(silence->data), count), "silence");
      samplesQueued_ += count;
      // Encoding after each block keeps the queue short, even when a long input has no sound at
      // all.
      encodeQueuedSamples(false);
    }
  }

  // Encodes whole frames from the queue; at the end also the last short one.
  void encodeQueuedSamples(bool atEnd) {
    // With frames of 1024 and 2500 samples queued, two frames go out and 452 samples wait. Only
    // the call at the very end sends those 452, because encoders with a fixed frame size accept a
    // short frame only as the last.
    while (av_audio_fifo_size(fifo_.get()) >= frameSize_ || (atEnd && av_audio_fifo_size(fifo_.get()) > 0)) {
      const int count = std::min(frameSize_, av_audio_fifo_size(fifo_.get()));
      Frame chunk = makeFrame();
      chunk->format = audioEncoder_->sample_fmt;
      chunk->nb_samples = count;
      check(av_channel_layout_copy(&chunk->ch_layout, &audioEncoder_->ch_layout), "audio");
      chunk->sample_rate = audioEncoder_->sample_rate;
      check(av_frame_get_buffer(chunk.get(), 0), "audio");
      check(av_audio_fifo_read(fifo_.get(), reinterpret_cast<void**>(chunk->data), count), "audio");
      // The time is simply the number of samples sent before, as the encoder's time base is one
      // sample. Sound therefore runs without gaps, whatever timestamps the source packets carried.
      chunk->pts = samplesEncoded_;
      samplesEncoded_ += count;
      encodeFrame(audioEncoder_.get(), audioOut_, chunk.get());
    }
  }

  void encodeFrame(AVCodecContext* encoder, AVStream* out, const AVFrame* frame) {
    checkCancellation(stop_);
    check(avcodec_send_frame(encoder, frame), "encode");
    // Fetching all ready packets after each frame leaves the encoder room for the next one, so a
    // refusal in avcodec_send_frame can be treated as a real error.
    receivePackets(encoder, out);
  }

  void drainEncoder(AVCodecContext* encoder, AVStream* out, const AVFrame*) {
    // A null frame starts draining and makes the encoder release its delayed packets. After that
    // it takes no more input, so each encoder is drained once, after the last input.
    check(avcodec_send_frame(encoder, nullptr), "encode");
    receivePackets(encoder, out);
  }

  void receivePackets(AVCodecContext* encoder, AVStream* out) {
    Packet packet = makePacket();
    while (true) {
      const int result = avcodec_receive_packet(encoder, packet.get());
      // The first code means the encoder wants another frame, the second that it is fully drained.
      // Both end the loop normally.
      if (result == AVERROR(EAGAIN) || result == AVERROR_EOF) return;
      check(result, "encode");
      // The muxer may have chosen another time base when the header was written. In 1/30000, for
      // example, 3000 ticks of 1/90000 become 1000.
      av_packet_rescale_ts(packet.get(), encoder->time_base, out->time_base);
      packet->stream_index = out->index;
      write(packet.get());
    }
  }

  // The job and the progress function are held by reference, so both must outlive the exporter, as
  // they do in runExport.
  const ExportJob& job_;
  std::string scratch_;
  const std::function<void(double)>& progress_;
  std::stop_token stop_;
  // FFmpeg keeps this object's address while the file is open. It is declared before output_ so
  // that it is destroyed after it, and the exporter must not be moved.
  Interrupt interrupt_;
  std::unique_ptr<AVFormatContext, OutputCloser> output_;
  double total_ = 0;
  double reported_ = -1;
  std::chrono::steady_clock::time_point reportedAt_ = std::chrono::steady_clock::now();

  CodecContext videoEncoder_;
  // Owned by output_, like audioOut_. Null while there is no encoder of that kind.
  AVStream* videoOut_ = nullptr;
  int width_ = 0;
  int height_ = 0;
  std::int64_t lastVideoPts_ = -1;

  CodecContext audioEncoder_;
  AVStream* audioOut_ = nullptr;
  std::unique_ptr<AVAudioFifo, FifoFreer> fifo_;
  int frameSize_ = 1024;
  std::int64_t samplesQueued_ = 0;
  std::int64_t samplesEncoded_ = 0;
};

// A joined stream has one description for all its packets. The extra data holds the codec's setup,
// so even two streams of equal size and codec cannot share it if those bytes differ.
bool sameParameters(const AVStream* a, const AVStream* b) {
  const AVCodecParameters* x = a->codecpar;
  const AVCodecParameters* y = b->codecpar;
  if (x->codec_id != y->codec_id || x->extradata_size != y->extradata_size) return false;
  if (x->extradata_size > 0 && std::memcmp(x->extradata, y->extradata, x->extradata_size) != 0) return false;
  return x->width == y->width && x->height == y->height && x->sample_rate == y->sample_rate &&
         x->ch_layout.nb_channels == y->ch_layout.nb_channels;
}

}  // namespace

// Call this before the export: finishing would replace the destination, which here would be the
// source itself.
void refuseOwnInput(const FileURL& input, const FileURL& destination) {
  if (AtomicOutput::isSameFile(input.path(), destination.path())) throw MediaServiceError::writeFailed(destination);
}

bool canCopy(const ExportJob& job) {
  const AVOutputFormat* format = av_guess_format(job.container, nullptr, nullptr);
  if (!format || job.inputs.empty()) return false;
  const Input& first = *job.inputs.front();
  const AVStream* video = job.wantsVideo ? first.videoStream() : nullptr;
  const AVStream* audio = job.wantsAudio ? first.audioStream() : nullptr;
  for (const AVStream* stream : {video, audio}) {
    // Only a clear yes (1) counts. A container that cannot hold the codec, or a muxer that cannot
    // tell, sends the job to encoding.
    if (stream && avformat_query_codec(format, stream->codecpar->codec_id, FF_COMPLIANCE_NORMAL) != 1) return false;
  }
  for (const Input* input : job.inputs) {
    const AVStream* otherVideo = job.wantsVideo ? input->videoStream() : nullptr;
    const AVStream* otherAudio = job.wantsAudio ? input->audioStream() : nullptr;
    // All inputs must have the same kinds of stream as the first, or the joined file would have
    // stretches without picture or sound.
    if ((video == nullptr) != (otherVideo == nullptr) || (audio == nullptr) != (otherAudio == nullptr)) return false;
    // The output has a single display matrix, taken from the first input, so a later input with
    // another rotation would be shown turned the wrong way.
    if (video && (!sameParameters(video, otherVideo) || displayRotation(otherVideo) != displayRotation(video))) {
      return false;
    }
    if (audio && !sameParameters(audio, otherAudio)) return false;
  }
  return video || audio;
}

void runExport(const ExportJob& job, const FileURL& destination, const std::function<void(double)>& progress,
               std::stop_token stop) {
  const std::filesystem::path target(destination.path());
  // The scratch file lies in the destination's own folder. Its extension comes from the job if set
  // there, otherwise from the destination; the container is chosen by the job, not by this name.
  const std::filesystem::path scratch = AtomicOutput::scratchPath(
      target.parent_path(), job.scratchExtension ? std::string(job.scratchExtension) : destination.pathExtension());
  try {
    checkCancellation(stop);
    {
      Exporter exporter(job, scratch.string(), progress, stop);
      exporter.run();
    }  // closes the file before it is placed
    if (!pathExists(scratch)) throw MediaServiceError::exportFailed(destination, "no output");
  } catch (const MediaServiceError&) {
    // Removal errors are ignored so that the first exception is the one the caller sees. This
    // handler and the next stand before the general one, since handlers are tried in order.
    std::error_code ignored;
    std::filesystem::remove(scratch, ignored);
    throw;
  } catch (const CancellationError&) {
    std::error_code ignored;
    std::filesystem::remove(scratch, ignored);
    throw;
  } catch (const std::exception& error) {
    // A call interrupted by a stop can surface as an ordinary failure. Once a stop is requested,
    // such an error is reported as a cancellation, not as a failed export.
    if (stop.stop_requested()) {
      std::error_code ignored;
      std::filesystem::remove(scratch, ignored);
      throw CancellationError();
    }
    // A folder that takes no more (a full or read-only drive) is the cause
    // to tell, asked while the cut-off file still holds its space.
    AtomicOutput::discardFailed(scratch);
    throw MediaServiceError::exportFailed(destination, error.what());
  }
  try {
    AtomicOutput::place(scratch, target);  // removes the scratch file when it fails
  } catch (const std::exception&) {
    throw MediaServiceError::writeFailed(destination);
  }
}

}  // namespace palvex::av
