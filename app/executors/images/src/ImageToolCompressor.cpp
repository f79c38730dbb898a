#include "palvex/executors/images/ImageToolCompressor.hpp"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <system_error>

#include "PictureToolRun.hpp"
#include "palvex/media/AtomicOutput.hpp"
#include "palvex/media/ImageService.hpp"
#include "palvex/pipeline/OutputPlacement.hpp"
#include "palvex/pipeline/ToolRunner.hpp"
#include "palvex/support/Cancellation.hpp"
#include "palvex/support/Log.hpp"
#include "palvex/support/ProcessRunner.hpp"

namespace palvex::ImageToolCompressor {

namespace fs = std::filesystem;

namespace {

int wholePercent(double quality) { return static_cast<int>(std::lround(quality * 100)); }

FileURL folderOf(const InstalledTool& tool) {
  return FileURL::path(tool.path).deletingLastPathComponent();
}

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

// Both JPEG tools keep the stored pixels and drop or keep the orientation tag
// with the rest of the metadata, so a turned photo would come out sideways.
bool isTurnedJPEG(const FileURL& source) {
  const auto info = infoOf(source);
  return info && info->orientation != 1;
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
  PictureToolRun::ScratchFolder folder;
  const fs::path copy = folder.path() / source.lastPathComponent();
  fs::copy_file(source.path(), copy);
  const FileURL copyURL = FileURL::path(copy.string());
  PictureToolRun::runTool(FileURL::path(tool.path), "jpegoptim",
                          {"--max=" + std::to_string(clampedQuality(quality)), "--strip-all", "--quiet", copy.string()},
                          folder.url(), stop);
  PictureToolRun::requirePicture(copyURL, ImageFormat::jpeg, "jpegoptim");
  AtomicOutput::write(destination, [&](const fs::path& scratch) { fs::copy_file(copy, scratch); });
}

// The MozJPEG encoder reads the source decoded by the djpeg beside it.
std::optional<ExternalToolID> compressWithMozJPEG(const FileURL& source, const FileURL& destination, double quality,
                                                  const InstalledTool& tool, std::stop_token stop) {
  const FileURL decoder = folderOf(tool).appending("djpeg");
  if (::access(decoder.path().c_str(), X_OK) != 0 || !fs::is_regular_file(decoder.path())) return std::nullopt;
  PictureToolRun::ScratchFolder folder;
  const fs::path decoded = folder.path() / "decoded.ppm";
  PictureToolRun::runTool(decoder, "cjpeg", {"-pnm", "-outfile", decoded.string(), source.path()}, folder.url(), stop);
  PictureToolRun::produceChecked(
      tool, "cjpeg", destination, ImageFormat::jpeg, {},
      [&](const FileURL& output) {
        return std::vector<std::string>{"-quality",    std::to_string(clampedQuality(quality)),
                                        "-optimize",   "-progressive",
                                        "-outfile",    output.path(),
                                        decoded.string()};
      },
      {}, stop);
  return ExternalToolID::mozjpeg;
}

std::optional<ExternalToolID> compressJPEG(const FileURL& source, const FileURL& destination, double quality,
                                           const InstalledTools& tools, std::stop_token stop) {
  const auto chosen = tools.resolve(ToolSlot::jpegCompressor);
  if (!chosen) return std::nullopt;
  const auto record = tools[*chosen];
  if (!record) return std::nullopt;
  if (*chosen != ExternalToolID::jpegoptim && *chosen != ExternalToolID::mozjpeg) return std::nullopt;
  if (isTurnedJPEG(source)) return std::nullopt;
  if (*chosen == ExternalToolID::jpegoptim) {
    compressWithJpegoptim(source, destination, quality, *record, stop);
    return ExternalToolID::jpegoptim;
  }
  return compressWithMozJPEG(source, destination, quality, *record, stop);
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
