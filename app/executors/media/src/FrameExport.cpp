#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string_view>
#include <system_error>

#include "MediaSteps.hpp"
#include "palvex/executors/media/MediaExecutor.hpp"
#include "palvex/media/MediaService.hpp"
#include "palvex/pipeline/ExecutionError.hpp"
#include "palvex/pipeline/OutputPlacement.hpp"
#include "palvex/support/Cancellation.hpp"

namespace palvex {

namespace {

// Frames are drawn no larger than this on either side.
constexpr int framePixelLimit = 1920;
// The shortest gap between two frames, in seconds.
constexpr double shortestInterval = 0.1;
// The most frames an "every" word takes from one video.
constexpr std::int64_t wordLimit = 100;

// A decimal number written out whole: an optional sign, digits with an
// optional fraction and exponent. Hexadecimal, spaces and trailing text
// are refused; "inf" and "nan" read but are not finite.
std::optional<double> decimalNumber(std::string_view text) {
  if (text.starts_with('+')) {
    text.remove_prefix(1);
    if (text.starts_with('-')) return std::nullopt;
  }
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Raised to the shortest interval; a value that is not a number becomes it too.
double boundedInterval(double seconds) {
  return std::isnan(seconds) ? shortestInterval : std::max(seconds, shortestInterval);
}

// The length of the sample for the window; 0 when it cannot be read.
double sampleDuration(const FileURL& sample, std::stop_token stop) {
  try {
    const double duration = MediaService::info(sample, stop).duration;
    return std::isfinite(duration) && duration > 0 ? duration : 0;
  } catch (const CancellationError&) {
    throw;
  } catch (const std::exception&) {
    return 0;
  }
}

}  // namespace

FrameOptions MediaExecutor::resolveFrameOptions(const std::optional<InvocationParameter>& parameter,
                                                const FileURL& sample, const ExecutionContext& context,
                                                std::stop_token stop) {
  const std::string* word = parameter ? parameter->asOption() : nullptr;
  if (word && word->starts_with("every")) {
    const auto seconds = decimalNumber(std::string_view(*word).substr(5));
    if (seconds && std::isfinite(*seconds)) return FrameOptions{boundedInterval(*seconds), wordLimit};
  }
  const double duration = sampleDuration(sample, stop);
  std::optional<FrameOptions> answer;
  if (context.panels) answer = context.panels->promptFrameOptions(duration, FrameOptions{}, stop);
  checkCancellation(stop);
  if (!answer) throw ExecutionError::cancelled();
  return FrameOptions{boundedInterval(answer->interval),
                      std::clamp<std::int64_t>(answer->limit, 1, MediaService::frameHardLimit)};
}

}  // namespace palvex

namespace palvex::MediaSteps {

std::int64_t exportFrames(const FileURL& source, const FileURL& folder, const FrameOptions& options,
                          const ExecutionContext& context, std::stop_token stop) {
  namespace fs = std::filesystem;
  // Held to what one export takes before it narrows to the service's int.
  const int limit = static_cast<int>(std::clamp<std::int64_t>(options.limit, 1, MediaService::frameHardLimit));
  const bool made = fs::create_directories(folder.path());
  try {
    const auto frames = MediaService::extractFrames(source, folder, OutputPlacement::baseName(source), options.interval,
                                                    limit, framePixelLimit, context.reportItemProgress, stop);
    return static_cast<std::int64_t>(frames.size());
  } catch (...) {
    // Frames written before a failure are kept; a folder we made for a video
    // that gave none would only be litter. remove() takes only an empty one.
    if (made) {
      std::error_code ignored;
      fs::remove(folder.path(), ignored);
    }
    throw;
  }
}

}  // namespace palvex::MediaSteps
