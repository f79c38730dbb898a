#include "palvex/ai/content/AIContentExtractor.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "palvex/ai/content/PayloadLimiter.hpp"
#include "palvex/core/catalogue/FileKind.hpp"
#include "palvex/media/ImageService.hpp"
#include "palvex/media/MediaService.hpp"
#include "palvex/media/PDFService.hpp"
#include "palvex/support/Cancellation.hpp"
#include "palvex/support/DurationFormat.hpp"
#include "palvex/support/Text.hpp"

namespace palvex {

namespace {

using Kind = AIFileDescriptor::Kind;

// How long FFmpeg may read one audio or video file, and the PDF helper may
// take for one call, before the file goes without those facts.
constexpr std::chrono::seconds kMediaDeadline{20};
constexpr double kPDFHelperSeconds = 30;

// A stop token that fires when the caller's does or when `limit` has passed,
// whichever comes first, so a file that makes a reader crawl costs at most
// the limit.
class DeadlineStop {
 public:
  DeadlineStop(std::stop_token outer, std::chrono::milliseconds limit)
      : link_(outer, [this] { source_.request_stop(); }), timer_([this, limit](std::stop_token ending) {
          std::mutex mutex;
          std::condition_variable_any wake;
          std::unique_lock lock(mutex);
          if (!wake.wait_for(lock, ending, limit, [] { return false; }) && !ending.stop_requested()) {
            source_.request_stop();
          }
        }) {}

  std::stop_token token() const { return source_.get_token(); }

 private:
  std::stop_source source_;
  std::stop_callback<std::function<void()>> link_;
  std::jthread timer_;
};

// Runs one fact's reading: any failure but the caller's own stop leaves the
// fact out.
template <class F>
void attempt(const std::stop_token& stop, F&& read) {
  try {
    read();
  } catch (const std::exception&) {
    // A reader stopped by a deadline of its own throws CancellationError too;
    // only the caller's stop ends the description.
    checkCancellation(stop);
  }
}

std::string pixelsText(double width, double height) {
  return std::to_string(static_cast<std::int64_t>(width)) + "\u00D7" +
         std::to_string(static_cast<std::int64_t>(height));
}

bool isRegularFile(const struct stat& status) { return S_ISREG(status.st_mode); }

Picture toPicture(MediaService::Picture&& frame) {
  Picture picture;
  picture.width = frame.width;
  picture.height = frame.height;
  picture.pixels = std::move(frame.rgb);
  return picture;
}

void describeImage(const FileURL& url, const PayloadLimits& limits, AIFileDescriptor& descriptor,
                   const std::stop_token& stop) {
  attempt(stop, [&] { descriptor.attachments = {PayloadLimiter::imageAttachment(url, limits)}; });
  checkCancellation(stop);
  attempt(stop, [&] {
    const ImageInfo info = ImageService::info(url);
    descriptor.metadata["pixels"] = pixelsText(info.pixelSize.width, info.pixelSize.height);
  });
}

void describePDF(const FileURL& url, const PayloadLimits& limits, AIFileDescriptor& descriptor,
                 const std::stop_token& stop) {
  PDFService::Helper helper;
  helper.timeout = kPDFHelperSeconds;
  // One run of the helper reads the facts, the first pages' text and, for a
  // scan or an empty page, draws the first page.
  PDFService::Sample sample;
  try {
    sample = PDFService::sample(url, std::max<std::int64_t>(limits.pdfMaxPages, 1),
                                static_cast<int>(std::clamp<std::int64_t>(limits.imageMaxPixelSize, 1, 1 << 20)), stop,
                                helper);
  } catch (const std::exception&) {
    checkCancellation(stop);
    return;
  }
  descriptor.metadata["pages"] = std::to_string(sample.pageCount);
  if (sample.title && !sample.title->empty()) descriptor.metadata["title"] = *sample.title;
  if (const std::string text = trimmed(sample.text); !text.empty()) {
    descriptor.textExcerpt = PayloadLimiter::limitText(text, limits.pdfTextMaxBytes);
    return;
  }
  if (sample.firstPage) {
    attempt(stop, [&] { descriptor.attachments = {PayloadLimiter::imageAttachment(*sample.firstPage, limits)}; });
  }
}

void describeMedia(const FileURL& url, const PayloadLimits& limits, AIFileDescriptor& descriptor,
                   const std::stop_token& stop) {
  const DeadlineStop deadline(stop, kMediaDeadline);
  MediaInfo info;
  try {
    info = MediaService::info(url, deadline.token());
  } catch (const std::exception&) {
    checkCancellation(stop);
    return;
  }
  descriptor.metadata["duration"] = formatDuration(info.duration);
  if (descriptor.kind == Kind::audio) {
    if (info.title) descriptor.metadata["title"] = *info.title;
    if (info.artist) descriptor.metadata["artist"] = *info.artist;
    if (info.album) descriptor.metadata["album"] = *info.album;
    return;
  }
  if (info.videoSize) descriptor.metadata["pixels"] = pixelsText(info.videoSize->width, info.videoSize->height);
  // A tenth of the way in, and at least a tenth of a second before the end.
  const double d = std::isfinite(info.duration) ? info.duration : 0;
  const double time = std::min(std::max(0.0, d - 0.1), std::max(0.0, d * 0.1));
  attempt(stop, [&] {
    Picture poster =
        toPicture(MediaService::frameAt(url, time, static_cast<int>(limits.imageMaxPixelSize), deadline.token()));
    descriptor.attachments = {PayloadLimiter::imageAttachment(poster, limits, limits.posterMaxBytes)};
  });
}

}  // namespace

AIFileDescriptor::Kind AIContentExtractor::kind(const FileURL& url) {
  const auto type = UniformType::fromExtension(url.pathExtension());
  if (!type) return Kind::other;
  if (type->conforms(UniformType::image())) return Kind::image;
  if (type->conforms(UniformType::pdf())) return Kind::pdf;
  if (type->conforms(UniformType::movie()) || type->conforms(UniformType::video())) return Kind::video;
  if (type->conforms(UniformType::audio())) return Kind::audio;
  for (const std::string_view text : {"public.text", "public.source-code", "public.json", "public.xml",
                                      "public.comma-separated-values-text", "public.yaml", "com.apple.property-list"}) {
    if (type->conforms(text)) return Kind::text;
  }
  return Kind::other;
}

std::optional<std::string> AIContentExtractor::textExcerpt(const FileURL& url, std::int64_t maxBytes) {
  if (maxBytes <= 0) return std::nullopt;
  // Non-blocking, so opening a FIFO never waits for a writer; what was opened
  // is then checked to be a regular file before a byte is read.
  const int fd = ::open(url.path().c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return std::nullopt;
  std::string bytes;
  struct stat status {};
  if (::fstat(fd, &status) == 0 && isRegularFile(status)) {
    const auto wanted = static_cast<std::size_t>(std::min<std::int64_t>(maxBytes, 1 << 24));
    bytes.resize(wanted);
    std::size_t filled = 0;
    while (filled < wanted) {
      const ssize_t got = ::read(fd, bytes.data() + filled, wanted - filled);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) {
        filled = 0;
        break;
      }
      if (got == 0) break;
      filled += static_cast<std::size_t>(got);
    }
    bytes.resize(filled);
  }
  ::close(fd);
  if (bytes.empty()) return std::nullopt;
  return PayloadLimiter::limitText(lossyUTF8(bytes), maxBytes);
}

AIFileDescriptor AIContentExtractor::describe(const FileURL& url, std::stop_token stop) const {
  checkCancellation(stop);
  AIFileDescriptor descriptor;
  descriptor.fileName = lossyUTF8(url.lastPathComponent());
  descriptor.kind = kind(url);

  struct stat status {};
  const bool found = ::stat(url.path().c_str(), &status) == 0;
  if (found) {
    descriptor.sizeBytes = status.st_size;
    descriptor.modifiedAt = Date(std::chrono::duration_cast<Date::duration>(
        std::chrono::seconds(status.st_mtim.tv_sec) + std::chrono::nanoseconds(status.st_mtim.tv_nsec)));
  }
  // Only regular files are opened: a FIFO, socket or device could block a
  // reader or never end.
  if (!found || !isRegularFile(status)) return descriptor;

  switch (descriptor.kind) {
    case Kind::image:
      describeImage(url, limits_, descriptor, stop);
      break;
    case Kind::pdf:
      describePDF(url, limits_, descriptor, stop);
      break;
    case Kind::text:
      descriptor.textExcerpt = textExcerpt(url, limits_.textMaxBytes);
      break;
    case Kind::video:
    case Kind::audio:
      describeMedia(url, limits_, descriptor, stop);
      break;
    case Kind::other:
      break;
  }
  checkCancellation(stop);
  return descriptor;
}

}  // namespace palvex
