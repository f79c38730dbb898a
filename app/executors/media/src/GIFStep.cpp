#include <optional>

#include "MediaSteps.hpp"
#include "palvex/executors/media/GIFToolEncoder.hpp"
#include "palvex/media/MediaService.hpp"
#include "palvex/support/Cancellation.hpp"

namespace palvex::MediaSteps {

void makeGIF(const FileURL& source, const FileURL& destination, const ExecutionContext& context, RunTotals& totals,
             std::stop_token stop) {
  std::optional<ExternalToolID> encoder = ExternalToolID::gifski;
  std::optional<std::int64_t> frames = GIFToolEncoder::encode(source, destination, context.tools, stop);
  if (!frames) {
    // No GIF tool: our own encoder, with the same frame settings.
    encoder = std::nullopt;
    frames = MediaService::makeGIF(source, destination, MediaService::gifMaxWidth, MediaService::gifFrameRate,
                                   MediaService::gifMaxDuration, stop);
  }
  // The GIF stands from here on, so its frames count even if shrinking it
  // fails below; its tools count only once the step is done.
  totals.frameCount += *frames;
  // The notice says when a video was longer than a GIF holds.
  try {
    if (MediaService::info(source, stop).duration > MediaService::gifMaxDuration) ++totals.shortenedGIFs;
  } catch (const CancellationError&) {
    throw;
  } catch (const std::exception&) {
    // The GIF is written; only the remark is lost.
  }
  const bool optimized = GIFToolEncoder::optimize(destination, context.tools, stop);
  totals.tally.add(encoder, 0, 0);
  if (optimized) totals.tally.add(ExternalToolID::gifsicle, 0, 0);
}

}  // namespace palvex::MediaSteps
