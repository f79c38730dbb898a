#pragma once

// Recompresses one JPEG or PNG with the outside tool that fills the matching
// tool slot: pngquant or oxipng for PNG, jpegoptim or the MozJPEG encoder
// (cjpeg, reading the JPEG itself) for JPEG. When no tool applies nothing is
// written and the caller encodes the picture itself (ImageService::compress).
//
// Every run goes through the tool runner with a time-out of 300 s and stops
// (its whole process group) when `stop` is requested. A tool's output takes
// the destination's place only once it is complete and really is a picture
// of the expected format; until then it lies in a hidden ".palvex-tmp-"
// sibling, and work copies lie in a private scratch folder under $TMPDIR.
// Both are removed whatever happens, and the source is never written.
//
// Blocks the request's thread; calls may run side by side.

#include <exception>
#include <optional>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include "palvex/core/catalogue/ExternalTool.hpp"
#include "palvex/media/ImageFormat.hpp"
#include "palvex/support/FileURL.hpp"

namespace palvex::ImageToolCompressor {

// Seconds a picture tool may run before it is stopped.
inline constexpr double toolTimeout = 300;

// The quality as a whole percentage (halves away from zero), held to 10...100.
int clampedQuality(double quality);
// pngquant's "--quality" range: hi is clampedQuality, lo is 0 when the
// unclamped percentage is below 25, else hi − 25.
std::pair<int, int> pngquantRange(double quality);

// Writes `destination` with the tool of the slot for `format` and returns that
// tool; none (nothing written) when the quality is 1 or more, the format is
// neither JPEG nor PNG, the slot is set to the system or names no complete
// record, pngquant declined (exit 98 or 99; it is told to skip a result that
// would be larger than the source), the source is not really a PNG (pngquant
// and oxipng read PNG only), the source is a JPEG turned by its orientation
// tag (both JPEG tools would leave it sideways), or the recorded cjpeg cannot
// read a JPEG that the image service reads (then it is not run again in this
// process). After pngquant,
// a recorded oxipng also optimises the result. Throws
// ExecutionError::toolFailed when a tool fails, times out or leaves no
// picture of the format; CancellationError on a stop; the file system's or
// process runner's errors otherwise.
std::optional<ExternalToolID> compress(const FileURL& source, const FileURL& destination, ImageFormat format,
                                       double quality, const InstalledTools& tools, std::stop_token stop = {});

// One picture of compressAll: where it is read from and written to.
struct Job {
  FileURL source;
  FileURL destination;
  ImageFormat format;
};

// What compressAll made of one job: the tool that wrote its destination
// (none: nothing written, the caller encodes it itself), or the error that
// compress would have thrown for it alone.
struct JobOutcome {
  std::optional<ExternalToolID> tool;
  std::exception_ptr error;
};

// compress for each job, in order, with the same results; the JPEGs that go
// to jpegoptim go to one run of it together (it takes many files), which
// saves a process per picture. When that run fails, each of them is run
// again on its own, so that a failure is the one picture's, in its words.
// Throws only CancellationError on a stop (what was written stays where it
// is, for the caller to remove).
std::vector<JobOutcome> compressAll(const std::vector<Job>& jobs, double quality, const InstalledTools& tools,
                                    std::stop_token stop = {});

// Runs oxipng over the PNG `file` in place; a failed run only logs the
// warning "oxipng declined: <detail>" and leaves the file as it was. Throws
// when oxipng cannot be started, CancellationError on a stop.
void optimizePNG(const FileURL& file, const InstalledTool& oxipng, std::stop_token stop = {});

}  // namespace palvex::ImageToolCompressor
