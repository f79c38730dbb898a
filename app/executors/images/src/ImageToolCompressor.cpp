#include "palvex/executors/images/ImageToolCompressor.hpp"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <mutex>
#include <set>
#include <system_error>

#include "PictureToolRun.hpp"
#include "palvex/media/AtomicOutput.hpp"
#include "palvex/media/ImageService.hpp"
#include "palvex/pipeline/ExecutionError.hpp"
#include "palvex/pipeline/OutputPlacement.hpp"
#include "palvex/pipeline/ToolRunner.hpp"
#include "palvex/support/Cancellation.hpp"
#include "palvex/support/FileCopy.hpp"
#include "palvex/support/Log.hpp"
#include "palvex/support/ProcessRunner.hpp"
#include "palvex/support/ScratchFolder.hpp"

namespace palvex::ImageToolCompressor {

namespace fs = std::filesystem;

namespace {

int wholePercent(double quality) { return static_cast<int>(std::lround(quality * 100)); }

// The picture's facts, or none when it cannot be read.
std::optional<ImageInfo> infoOf(const FileURL& file) {
  try {
    return ImageService::info(file);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// pngquant and oxipng read PNG only: a WebP, GIF or BMP source (whose output
// is PNG) goes to the image service instead of failing in the tool.
bool isPNGSource(const FileURL& source) {
  if (OutputPlacement::normalizedExtension(source.pathExtension()) != "png") return false;
  const auto info = infoOf(source);
  return info && info->format == std::string(mimeType(ImageFormat::png));
}

std::optional<ExternalToolID> compressPNG(const FileURL& source, const FileURL& destination, double quality,
                                          const InstalledTools& tools, std::stop_token stop) {
  const auto chosen = tools.resolve(ToolSlot::pngCompressor);
  if (!chosen || !isPNGSource(source)) return std::nullopt;
  const auto record = tools[*chosen];
  if (!record) return std::nullopt;
  if (*chosen == ExternalToolID::oxipng) {
    PictureToolRun::produceChecked(
        *record, "Oxipng", destination, ImageFormat::png, {},
        [&](const FileURL& output) {
          return std::vector<std::string>{"-o",    "2",           "--strip",    "safe",
                                          "--quiet", "--out", output.path(), source.path()};
        },
        {}, stop);
    return ExternalToolID::oxipng;
  }
  if (*chosen != ExternalToolID::pngquant) return std::nullopt;
  const auto [lo, hi] = pngquantRange(quality);
  const auto oxipng = tools[ExternalToolID::oxipng];
  const bool produced = PictureToolRun::produceChecked(
      *record, "pngquant", destination, ImageFormat::png, {98, 99},
      [&](const FileURL& output) {
        return std::vector<std::string>{"--quality=" + std::to_string(lo) + "-" + std::to_string(hi),
                                        "--speed",
                                        "3",
                                        "--strip",
                                        "--skip-if-larger",
                                        "--force",
                                        "--output",
                                        output.path(),
                                        source.path()};
      },
      [&](const FileURL& output) {
        if (oxipng) optimizePNG(output, *oxipng, stop);
      },
      stop);
  if (!produced) return std::nullopt;
  return ExternalToolID::pngquant;
}

// jpegoptim rewrites its input in place, so it works on a copy in a private
// scratch folder.
void compressWithJpegoptim(const FileURL& source, const FileURL& destination, double quality,
                           const InstalledTool& tool, std::stop_token stop) {
  const ScratchFolder folder("picture");
  const fs::path copy = folder.path() / source.lastPathComponent();
  copyFile(source.path(), copy);
  const FileURL copyURL = FileURL::path(copy.string());
  PictureToolRun::runTool(FileURL::path(tool.path), "jpegoptim",
                          {"--max=" + std::to_string(clampedQuality(quality)), "--strip-all", "--quiet", copy.string()},
                          folder.url(), stop);
  PictureToolRun::requirePicture(copyURL, ImageFormat::jpeg, "jpegoptim");
  AtomicOutput::write(destination, [&](const fs::path& scratch) { copyFile(copy, scratch); });
}

// Encoders recorded in the JPEG slot that turned out not to read JPEG files
// (libjpeg-turbo's cjpeg reads only decoded formats), by path, for the life
// of the process.
std::mutex unreadingEncodersMutex;
std::set<std::string> unreadingEncoders;

bool readsJPEG(const InstalledTool& tool) {
  const std::lock_guard lock(unreadingEncodersMutex);
  return !unreadingEncoders.contains(tool.path);
}

// The MozJPEG encoder reads the JPEG itself, so nothing is decoded to a file
// first. An encoder of this name that cannot read JPEG (libjpeg-turbo's)
// writes nothing: the caller then encodes with the same settings in-process,
// which gives the same file without a full-size intermediate, and the
// encoder is not tried again.
std::optional<ExternalToolID> compressWithMozJPEG(const FileURL& source, const FileURL& destination, double quality,
                                                  const InstalledTool& tool, std::stop_token stop) {
  if (!readsJPEG(tool)) return std::nullopt;
  try {
    PictureToolRun::produceChecked(
        tool, "cjpeg", destination, ImageFormat::jpeg, {},
        [&](const FileURL& output) {
          return std::vector<std::string>{"-quality",    std::to_string(clampedQuality(quality)),
                                          "-optimize",   "-progressive",
                                          "-outfile",    output.path(),
                                          source.path()};
        },
        {}, stop);
  } catch (const ExecutionError& error) {
    if (error.errorCase() != ExecutionError::Case::toolFailed) throw;
    checkCancellation(stop);
    // The source was read before (compressJPEG): this encoder reads no JPEG.
    Log::image().info([&] {
      return "cjpeg reads no JPEG; the slot's next tool or the in-process encoder takes over: " +
             error.errorDescription();
    });
    const std::lock_guard lock(unreadingEncodersMutex);
    unreadingEncoders.insert(tool.path);
    return std::nullopt;
  }
  return ExternalToolID::mozjpeg;
}

// The jpegoptim that compressJPEG would give `source` to without trying
// another tool first; none when it would not, or would try cjpeg first.
std::optional<InstalledTool> jpegoptimFor(const FileURL& source, const InstalledTools& tools) {
  const auto chosen = tools.resolve(ToolSlot::jpegCompressor);
  if (!chosen) return std::nullopt;
  std::optional<InstalledTool> jpegoptim;
  if (*chosen == ExternalToolID::jpegoptim) {
    jpegoptim = tools[ExternalToolID::jpegoptim];
  } else if (*chosen == ExternalToolID::mozjpeg) {
    const auto encoder = tools[ExternalToolID::mozjpeg];
    if (!encoder || readsJPEG(*encoder)) return std::nullopt;
    if (tools.preferences.choice(ToolSlot::jpegCompressor).kind() != ToolChoice::Kind::automatic) return std::nullopt;
    jpegoptim = tools[ExternalToolID::jpegoptim];
  }
  if (!jpegoptim) return std::nullopt;
  const auto info = infoOf(source);
  if (!info || info->orientation != 1) return std::nullopt;
  return jpegoptim;
}

// compressWithJpegoptim for the jobs at `batch`, in one run of jpegoptim over
// copies in one scratch folder; when that run fails (or there is one job),
// each on its own.
void compressWithJpegoptim(const std::vector<Job>& jobs, const std::vector<std::size_t>& batch, double quality,
                           const InstalledTool& tool, std::stop_token stop, std::vector<JobOutcome>& outcomes) {
  const auto each = [&](const std::function<void(std::size_t index, std::size_t position)>& work) {
    for (std::size_t position = 0; position < batch.size(); ++position) {
      checkCancellation(stop);
      const std::size_t index = batch[position];
      try {
        work(index, position);
        outcomes[index].tool = ExternalToolID::jpegoptim;
      } catch (const CancellationError&) {
        throw;
      } catch (...) {
        outcomes[index].error = std::current_exception();
      }
    }
  };
  if (batch.size() > 1) {
    const ScratchFolder folder("picture");
    std::vector<fs::path> copies;
    bool ranTogether = false;
    try {
      std::vector<std::string> arguments{"--max=" + std::to_string(clampedQuality(quality)), "--strip-all", "--quiet"};
      for (std::size_t position = 0; position < batch.size(); ++position) {
        // Numbered: pictures of different folders may share a name.
        copies.push_back(folder.path() / (std::to_string(position) + ".jpg"));
        copyFile(jobs[batch[position]].source.path(), copies.back());
        arguments.push_back(copies.back().string());
      }
      PictureToolRun::runTool(FileURL::path(tool.path), "jpegoptim", std::move(arguments), folder.url(), stop);
      ranTogether = true;
    } catch (const CancellationError&) {
      throw;
    } catch (const std::exception&) {
      checkCancellation(stop);
    }
    if (ranTogether) {
      each([&](std::size_t index, std::size_t position) {
        const FileURL copyURL = FileURL::path(copies[position].string());
        PictureToolRun::requirePicture(copyURL, ImageFormat::jpeg, "jpegoptim");
        AtomicOutput::write(jobs[index].destination,
                            [&](const fs::path& scratch) { copyFile(copies[position], scratch); });
      });
      return;
    }
  }
  each([&](std::size_t index, std::size_t) {
    compressWithJpegoptim(jobs[index].source, jobs[index].destination, quality, tool, stop);
  });
}

std::optional<ExternalToolID> compressJPEG(const FileURL& source, const FileURL& destination, double quality,
                                           const InstalledTools& tools, std::stop_token stop) {
  const auto chosen = tools.resolve(ToolSlot::jpegCompressor);
  if (!chosen) return std::nullopt;
  const auto record = tools[*chosen];
  if (!record) return std::nullopt;
  if (*chosen != ExternalToolID::jpegoptim && *chosen != ExternalToolID::mozjpeg) return std::nullopt;
  // A file that holds no readable picture (an empty one) is the image
  // service's to report, in words about the file rather than about a tool.
  // Both tools keep the stored pixels and drop or keep the orientation tag
  // with the rest of the metadata, so a turned photo would come out sideways.
  const auto info = infoOf(source);
  if (!info || info->orientation != 1) return std::nullopt;
  if (*chosen == ExternalToolID::jpegoptim) {
    compressWithJpegoptim(source, destination, quality, *record, stop);
    return ExternalToolID::jpegoptim;
  }
  if (const auto made = compressWithMozJPEG(source, destination, quality, *record, stop)) return made;
  // On Automatic an encoder that reads no JPEG gives way to the slot's next
  // installed tool; a tool the user chose is not replaced by another.
  if (tools.preferences.choice(ToolSlot::jpegCompressor).kind() != ToolChoice::Kind::automatic) return std::nullopt;
  const auto jpegoptim = tools[ExternalToolID::jpegoptim];
  if (!jpegoptim) return std::nullopt;
  compressWithJpegoptim(source, destination, quality, *jpegoptim, stop);
  return ExternalToolID::jpegoptim;
}

}  // namespace

int clampedQuality(double quality) { return std::clamp(wholePercent(quality), 10, 100); }

std::pair<int, int> pngquantRange(double quality) {
  const int hi = clampedQuality(quality);
  return {wholePercent(quality) < 25 ? 0 : hi - 25, hi};
}

std::optional<ExternalToolID> compress(const FileURL& source, const FileURL& destination, ImageFormat format,
                                       double quality, const InstalledTools& tools, std::stop_token stop) {
  if (!(quality < 1.0)) return std::nullopt;
  if (format == ImageFormat::png) return compressPNG(source, destination, quality, tools, stop);
  if (format == ImageFormat::jpeg) return compressJPEG(source, destination, quality, tools, stop);
  return std::nullopt;
}

std::vector<JobOutcome> compressAll(const std::vector<Job>& jobs, double quality, const InstalledTools& tools,
                                    std::stop_token stop) {
  std::vector<JobOutcome> outcomes(jobs.size());
  std::vector<std::size_t> together;
  std::optional<InstalledTool> jpegoptim;
  for (std::size_t index = 0; index < jobs.size(); ++index) {
    checkCancellation(stop);
    const Job& job = jobs[index];
    try {
      if (job.format == ImageFormat::jpeg && quality < 1.0) {
        if (auto tool = jpegoptimFor(job.source, tools); tool && (!jpegoptim || jpegoptim->path == tool->path)) {
          jpegoptim = std::move(tool);
          together.push_back(index);
          continue;
        }
      }
      outcomes[index].tool = compress(job.source, job.destination, job.format, quality, tools, stop);
    } catch (const CancellationError&) {
      throw;
    } catch (...) {
      outcomes[index].error = std::current_exception();
    }
  }
  if (!together.empty()) compressWithJpegoptim(jobs, together, quality, *jpegoptim, stop, outcomes);
  return outcomes;
}

void optimizePNG(const FileURL& file, const InstalledTool& oxipng, std::stop_token stop) {
  ProcessRunner::Options options;
  options.executable = FileURL::path(oxipng.path);
  options.arguments = {"-o", "2", "--strip", "safe", "--quiet", file.path()};
  options.workingDirectory = file.deletingLastPathComponent();
  options.timeout = toolTimeout;
  const ProcessRunner::Output output = ProcessRunner::run(options, stop);
  checkCancellation(stop);
  if (!output.isSuccess()) {
    Log::image().warning([&] { return "oxipng declined: " + ToolRunner::detail(output); });
  }
}

}  // namespace palvex::ImageToolCompressor
