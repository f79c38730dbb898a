#include "VideoCompression.hpp"

#include <filesystem>
#include <system_error>

#include "palvex/executors/media/FFmpegBridge.hpp"
#include "palvex/media/MediaService.hpp"
#include "palvex/pipeline/OutputPlacement.hpp"
#include "palvex/support/Cancellation.hpp"

namespace palvex::VideoCompression {

namespace {

std::int64_t sizeOf(const FileURL& file) {
  std::error_code error;
  const auto bytes = std::filesystem::file_size(file.path(), error);
  return error ? 0 : static_cast<std::int64_t>(bytes);
}

class ScratchGuard {
 public:
  explicit ScratchGuard(FileURL url) : url_(std::move(url)) {}
  ~ScratchGuard() {
    std::error_code ignored;
    std::filesystem::remove(url_.path(), ignored);
  }
  ScratchGuard(const ScratchGuard&) = delete;
  ScratchGuard& operator=(const ScratchGuard&) = delete;

 private:
  FileURL url_;
};

}  // namespace

Result run(const FileURL& source, const FileURL& destination, const ExecutionContext& context, std::stop_token stop) {
  Result result;
  result.before = sizeOf(source);
  const FileURL staged = OutputPlacement::temporarySibling(destination, "mp4");
  const ScratchGuard guard(staged);
  if (FFmpegBridge::compress(source, staged, context.tools, context.reportItemProgress, stop)) {
    result.encoder = ExternalToolID::ffmpeg;
  } else {
    MediaService::compress(source, staged, context.reportItemProgress, stop);
  }
  result.after = sizeOf(staged);
  if (result.after <= 0) throw MediaServiceError::exportFailed(destination, "no output");
  if (result.before > 0 && result.after >= result.before) return result;
  checkCancellation(stop);
  OutputPlacement::placeOutput(staged, destination);
  result.kept = true;
  return result;
}

}  // namespace palvex::VideoCompression
