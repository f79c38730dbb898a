#include "palvex/executors/media/FFmpegBridge.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <system_error>

#include "palvex/core/l10n/L10n.hpp"
#include "palvex/executors/media/NeedsFFmpeg.hpp"
#include "palvex/media/MediaService.hpp"
#include "palvex/pipeline/ExecutionError.hpp"
#include "palvex/pipeline/OutputPlacement.hpp"
#include "palvex/pipeline/ToolProgress.hpp"
#include "palvex/pipeline/ToolRunner.hpp"
#include "palvex/support/Cancellation.hpp"
#include "palvex/support/FileSystem.hpp"
#include "palvex/support/Log.hpp"
#include "palvex/support/UniqueFd.hpp"

namespace palvex::FFmpegBridge {

namespace {

// Four hours: long enough for any file a person converts from the menu.
constexpr double runTimeout = 14400;

std::string upper(std::string_view text) {
  std::string result(text);
  for (char& c : result) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  return result;
}

// Reads exactly `size` bytes at `offset`.
bool readAt(int fd, std::uint64_t offset, unsigned char* into, std::size_t size) {
  std::size_t got = 0;
  while (got < size) {
    const ssize_t count = ::pread(fd, into + got, size - got, static_cast<off_t>(offset + got));
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) return false;
    got += static_cast<std::size_t>(count);
  }
  return true;
}

std::uint64_t bigEndian(const unsigned char* bytes, std::size_t count) {
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < count; ++i) value = value << 8 | bytes[i];
  return value;
}

struct Box {
  std::string type;
  std::uint64_t body = 0;  // offset of the contents
  std::uint64_t end = 0;   // offset after the box
};

// The box whose header starts at `offset`, inside [offset, limit).
std::optional<Box> boxAt(int fd, std::uint64_t offset, std::uint64_t limit) {
  unsigned char header[16];
  if (limit < offset || limit - offset < 8 || !readAt(fd, offset, header, 8)) return std::nullopt;
  Box box;
  box.type.assign(reinterpret_cast<const char*>(header) + 4, 4);
  std::uint64_t size = bigEndian(header, 4);
  box.body = offset + 8;
  if (size == 1) {
    if (limit - offset < 16 || !readAt(fd, offset + 8, header + 8, 8)) return std::nullopt;
    size = bigEndian(header + 8, 8);
    box.body = offset + 16;
  } else if (size == 0) {
    size = limit - offset;  // to the end of what holds it
  }
  if (size < box.body - offset || size > limit - offset) return std::nullopt;
  box.end = offset + size;
  return box;
}

// The first box of `type` among those in [offset, limit); at most 256 are looked at.
std::optional<Box> findBox(int fd, std::uint64_t offset, std::uint64_t limit, std::string_view type) {
  for (int step = 0; step < 256 && offset < limit; ++step) {
    const std::optional<Box> box = boxAt(fd, offset, limit);
    if (!box) return std::nullopt;
    if (box->type == type) return box;
    offset = box->end;
  }
  return std::nullopt;
}

// The source's length for progress; 0 (no progress) when it cannot be read.
// The movie header of a QuickTime or MP4 file says it for a few reads; other
// files are asked of the media engines, whose first use loads them.
double durationOf(const FileURL& source, std::stop_token stop) {
  if (const std::optional<double> stated = movieHeaderDuration(source)) return *stated;
  try {
    const double duration = MediaService::info(source, stop).duration;
    return std::isfinite(duration) && duration > 0 ? duration : 0;
  } catch (const CancellationError&) {
    throw;
  } catch (const std::exception&) {
    return 0;
  }
}

// Turns ffmpeg's progress blocks into fractions. Each block holds an
// "out_time_us=" line and ends with "progress=continue" (every half second)
// or "progress=end" (once, when ffmpeg is done). The source's duration is
// read at the first "continue", while ffmpeg is already at work, and a run
// shorter than half a second never reads it. Lines are read on the thread
// that waits for ffmpeg: what the reading costs, the run may wait for, so
// the movie header is read before the media engines are asked.
// One handler serves every run of a call.
ProcessRunner::LineCallback progressLines(const FileURL& source, const Progress& progress, std::stop_token stop) {
  if (!progress) return {};
  struct State {
    std::optional<double> duration;
    std::optional<std::string> time;  // the block's "out_time_us=" line
  };
  auto state = std::make_shared<State>();
  return [source, &progress, stop, state](const std::string& line, bool isStdout) {
    if (!isStdout) return;
    if (line.starts_with("out_time_us=")) {
      state->time = line;
      return;
    }
    if (!line.starts_with("progress=") || !state->time) return;
    const std::string time = *state->time;
    state->time.reset();
    if (!state->duration) {
      if (line.starts_with("progress=end")) return;
      state->duration = durationOf(source, stop);
    }
    if (*state->duration <= 0) return;
    if (const auto fraction = ToolProgress::ffmpegFraction(time, *state->duration)) progress(*fraction);
  };
}

// One ffmpeg run that ends with its result at `destination`. ffmpeg can exit
// 0 having written nothing: its result is checked in a scratch sibling of
// our own before it may take the destination's name, so an empty file never
// replaces anything.
void produceInto(const InstalledTool& ffmpeg, const FileURL& destination, const ProcessRunner::LineCallback& onLine,
                 const ToolRunner::ArgumentBuilder& arguments, std::stop_token stop) {
  checkCancellation(stop);
  const FileURL scratch = OutputPlacement::temporarySibling(destination, destination.pathExtension());
  const RemovedOnExit guard(scratch.path());
  ToolRunner::produce(ffmpeg, "FFmpeg", scratch, runTimeout, {}, onLine, arguments, stop);
  std::error_code error;
  const auto size = std::filesystem::file_size(scratch.path(), error);
  if (error || size == 0) throw ExecutionError::toolFailed("FFmpeg", L10n::string("media.ffmpeg.emptyOutput"));
  checkCancellation(stop);
  OutputPlacement::placeOutput(scratch, destination);
}

void produceVideo(const InstalledTool& ffmpeg, const FileURL& source, const FileURL& destination,
                  const std::vector<std::string>& options, const ProcessRunner::LineCallback& onLine,
                  std::stop_token stop) {
  produceInto(
      ffmpeg, destination, onLine,
      [&](const FileURL& temporary) { return videoArguments(source, temporary, options); }, stop);
}

std::vector<std::string> faststart(VideoFormat format) {
  switch (format) {
    case VideoFormat::mp4:
    case VideoFormat::mov:
    case VideoFormat::m4v:
      return {"-movflags", "+faststart"};
    default:
      return {};
  }
}

}  // namespace

std::optional<double> movieHeaderDuration(const FileURL& file) {
  const UniqueFd fd(::open(file.path().c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  struct stat info {};
  if (!fd || ::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  const auto size = static_cast<std::uint64_t>(info.st_size);
  // Only a file that starts as these do is taken for one.
  const std::optional<Box> first = boxAt(fd.get(), 0, size);
  static constexpr std::string_view kFirstBoxes[] = {"ftyp", "moov", "mdat", "wide", "free", "skip", "pnot"};
  if (!first || std::find(std::begin(kFirstBoxes), std::end(kFirstBoxes), first->type) == std::end(kFirstBoxes)) {
    return std::nullopt;
  }
  const std::optional<Box> movie = findBox(fd.get(), 0, size, "moov");
  if (!movie) return std::nullopt;
  const std::optional<Box> header = findBox(fd.get(), movie->body, movie->end, "mvhd");
  if (!header) return std::nullopt;
  // version, flags; then creation and change times, time scale and duration,
  // 32 bits each in version 0, the times and the duration 64 in version 1.
  unsigned char fields[32];
  if (header->end - header->body < 20 || !readAt(fd.get(), header->body, fields, 1)) return std::nullopt;
  const bool wide = fields[0] == 1;
  if (fields[0] > 1) return std::nullopt;
  const std::size_t length = wide ? 32 : 20;
  if (header->end - header->body < length || !readAt(fd.get(), header->body, fields, length)) return std::nullopt;
  const std::uint64_t scale = bigEndian(fields + (wide ? 20 : 12), 4);
  const std::uint64_t units = wide ? bigEndian(fields + 24, 8) : bigEndian(fields + 16, 4);
  // All ones: not known; zero: a fragmented file that says it elsewhere.
  const std::uint64_t unknown = wide ? ~std::uint64_t{0} : 0xFFFFFFFFu;
  if (scale == 0 || units == 0 || units == unknown) return std::nullopt;
  const double seconds = static_cast<double>(units) / static_cast<double>(scale);
  if (!std::isfinite(seconds) || seconds <= 0) return std::nullopt;
  return seconds;
}

std::vector<std::string> videoArguments(const FileURL& source, const FileURL& temporaryOutput,
                                        const std::vector<std::string>& codecOptions) {
  std::vector<std::string> arguments = {"-y",      "-hide_banner", "-loglevel", "error",         "-nostdin",
                                        "-progress", "pipe:1",     "-i",        source.path(), "-map_metadata",
                                        "0"};
  arguments.insert(arguments.end(), codecOptions.begin(), codecOptions.end());
  arguments.push_back(temporaryOutput.path());
  return arguments;
}

std::vector<std::string> convertCopyOptions(VideoFormat format) {
  if (format == VideoFormat::webm || format == VideoFormat::avi) return {};
  std::vector<std::string> options = {"-c", "copy"};
  const auto fast = faststart(format);
  options.insert(options.end(), fast.begin(), fast.end());
  return options;
}

std::vector<std::string> convertEncodeOptions(VideoFormat format) {
  switch (format) {
    case VideoFormat::webm:
      return {"-c:v", "libvpx-vp9", "-crf", "32", "-b:v", "0", "-row-mt", "1", "-c:a", "libopus", "-b:a", "128k"};
    case VideoFormat::avi:
      return {"-c:v",   "libx264", "-preset", "medium",     "-crf", "20", "-pix_fmt",
              "yuv420p", "-c:a",   "libmp3lame", "-q:a", "2"};
    default: {
      std::vector<std::string> options = {"-c:v",   "libx264", "-preset", "medium", "-crf", "20", "-pix_fmt",
                                          "yuv420p", "-c:a",   "aac",     "-b:a",   "160k"};
      const auto fast = faststart(format);
      options.insert(options.end(), fast.begin(), fast.end());
      return options;
    }
  }
}

std::vector<std::string> compressOptions() {
  return {"-c:v",    "libx265", "-tag:v", "hvc1", "-preset", "medium", "-crf",      "28",
          "-pix_fmt", "yuv420p", "-c:a",   "aac",  "-b:a",    "128k",   "-movflags", "+faststart"};
}

bool convert(const FileURL& source, const FileURL& destination, VideoFormat format, const InstalledTools& tools,
             const Progress& progress, std::stop_token stop) {
  const auto ffmpeg = tools.resolved(ToolSlot::videoEncoder);
  if (!ffmpeg) return false;
  const auto onLine = progressLines(source, progress, stop);
  if (const auto copy = convertCopyOptions(format); !copy.empty()) {
    try {
      produceVideo(ffmpeg->second, source, destination, copy, onLine, stop);
      return true;
    } catch (const ExecutionError&) {
      // The streams do not fit the container as they are: re-encode below.
    }
  }
  try {
    produceVideo(ffmpeg->second, source, destination, convertEncodeOptions(format), onLine, stop);
    return true;
  } catch (const ExecutionError& error) {
    Log::video().warning("ffmpeg convert declined: " + error.errorDescription());
    // Nothing else writes these containers: ffmpeg's own reason is the file's.
    if (needsFFmpeg(format)) throw;
    return false;
  }
}

bool compress(const FileURL& source, const FileURL& destination, const InstalledTools& tools,
              const Progress& progress, std::stop_token stop) {
  const auto ffmpeg = tools.resolved(ToolSlot::videoEncoder);
  if (!ffmpeg) return false;
  try {
    produceVideo(ffmpeg->second, source, destination, compressOptions(), progressLines(source, progress, stop), stop);
    return true;
  } catch (const ExecutionError& error) {
    Log::video().warning("ffmpeg compress declined: " + error.errorDescription());
    return false;
  }
}

std::vector<std::string> audioArguments(const FileURL& source, const FileURL& temporaryOutput, AudioFormat format) {
  std::vector<std::string> arguments = {"-y", "-hide_banner", "-loglevel", "error", "-nostdin", "-progress",
                                        "pipe:1", "-i", source.path(), "-vn", "-map_metadata", "0"};
  if (format == AudioFormat::mp3) {
    arguments.insert(arguments.end(), {"-c:a", "libmp3lame", "-q:a", "2"});
  } else {
    arguments.insert(arguments.end(), {"-c:a", "flac"});
  }
  arguments.push_back(temporaryOutput.path());
  return arguments;
}

bool transcodeAudio(const FileURL& source, const FileURL& destination, AudioFormat format,
                    const InstalledTools& tools, const Progress& progress, std::stop_token stop) {
  if (!needsFFmpeg(format)) return false;
  const auto ffmpeg = tools[ExternalToolID::ffmpeg];
  if (!ffmpeg) throw NeedsFFmpeg(upper(fileExtension(format)));
  produceInto(
      *ffmpeg, destination, progressLines(source, progress, stop),
      [&](const FileURL& temporary) { return audioArguments(source, temporary, format); }, stop);
  return true;
}

}  // namespace palvex::FFmpegBridge
