/*
 * Turns a video into a GIF with gifski and shrinks a finished GIF with gifsicle, both run as
 * outside processes. Encoding exports the frames as files, then passes their paths to gifski; an
 * empty return means no encoder was resolved, so the caller can use another one. Optimizing works
 * on a GIF already in place, so it comes after encoding. Both write to a temporary sibling that
 * takes the final name only once its size has been checked.
 */
#include "palvex/executors/media/GIFToolEncoder.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "palvex/core/l10n/L10n.hpp"
#include "palvex/media/MediaService.hpp"
#include "palvex/pipeline/ExecutionError.hpp"
#include "palvex/pipeline/OutputPlacement.hpp"
#include "palvex/pipeline/ToolRunner.hpp"
#include "palvex/support/Cancellation.hpp"
#include "palvex/support/FileSystem.hpp"
#include "palvex/support/ProcessRunner.hpp"
#include "palvex/support/ScratchFolder.hpp"
#include "palvex/support/UUID.hpp"

namespace palvex::GIFToolEncoder {

namespace fs = std::filesystem;

// The rate has to match the one encode() samples at: frames taken at 20 a second but shown at 10
// would play at half speed.
std::vector<std::string> gifskiArguments(const FileURL& output, const std::vector<FileURL>& frames) {
  std::vector<std::string> arguments = {"--fps", "10",      "--width", "480",        "--quality",
                                        "80",    "--quiet", "-o",      output.path()};
  for (const FileURL& frame : frames) arguments.push_back(frame.path());
  return arguments;
}

std::vector<std::string> gifsicleArguments(const FileURL& gif, const FileURL& output) {
  return {"-O3", "--lossy=40", "-o", output.path(), gif.path()};
}

std::optional<std::int64_t> encode(const FileURL& source, const FileURL& destination, const InstalledTools& tools,
                                   std::stop_token stop) {
  const auto gifski = tools.resolved(ToolSlot::gifEncoder);
  if (!gifski) return std::nullopt;
  // gifski reads the frames by path while it runs, so this folder has to last until produce()
  // returns.
  const ScratchFolder folder("gif");

  const std::vector<FileURL> frames =
      MediaService::exportFrameSequence(source, folder.url(), MediaService::gifMaxWidth,
                                        MediaService::gifFrameRate, MediaService::gifMaxDuration, stop);
  checkCancellation(stop);
  // gifski can exit 0 having written nothing: its GIF is checked in a
  // sibling of our own before it may take the destination's name.
  const FileURL finished = OutputPlacement::temporarySibling(destination, "gif");
  const RemovedOnExit finishedGuard(finished.path());
  ToolRunner::produce(
      gifski->second, "gifski", finished, runTimeout, {}, {},
      [&frames](const FileURL& output) { return gifskiArguments(output, frames); }, stop);
  const auto size = fileSize(finished.path());
  if (!size || *size == 0) throw ExecutionError::toolFailed("gifski", L10n::string("media.gif.emptyOutput"));
  checkCancellation(stop);
  OutputPlacement::placeOutput(finished, destination);
  return static_cast<std::int64_t>(frames.size());
}

bool optimize(const FileURL& gif, const InstalledTools& tools, std::stop_token stop) {
  // Choosing the system encoder also turns gifsicle off, even when it is installed.
  if (tools.preferences.choice(ToolSlot::gifEncoder).kind() == ToolChoice::Kind::system) return false;
  const auto gifsicle = tools[ExternalToolID::gifsicle];
  if (!gifsicle) return false;
  const auto executable = gifsicle->executable();
  if (!executable) {
    throw std::system_error(std::make_error_code(std::errc::invalid_argument),
                            "The tool's path is not absolute: " + gifsicle->path);
  }
  checkCancellation(stop);
  const FileURL output = OutputPlacement::temporarySibling(gif, "gif");
  const RemovedOnExit outputGuard(output.path());

  ProcessRunner::Options options;
  options.executable = *executable;
  options.arguments = gifsicleArguments(gif, output);
  options.workingDirectory = gif.deletingLastPathComponent();
  options.timeout = runTimeout;
  options.outputLimit = ProcessRunner::defaultOutputLimit;
  const ProcessRunner::Output run = ProcessRunner::run(options, stop);
  // Checked before the exit status, so that a cancelled run throws instead of passing for a GIF
  // that could not be shrunk.
  checkCancellation(stop);
  if (!run.isSuccess()) return false;

  // Only a strictly smaller result replaces the GIF: 500 kB down to 400 kB is placed, while 500 kB
  // again returns false and leaves the GIF as it was.
  const auto before = fileSize(gif.path());
  const auto after = fileSize(output.path());
  // An empty result is a failed run, not a smaller GIF.
  if (!before || !after || *after == 0 || *after >= *before) return false;
  OutputPlacement::placeOutput(output, gif);
  return true;
}

}  // namespace palvex::GIFToolEncoder
