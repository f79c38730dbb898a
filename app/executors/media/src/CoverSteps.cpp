#include <filesystem>
#include <fstream>
#include <system_error>

#include "MediaSteps.hpp"
#include "palvex/media/AtomicOutput.hpp"
#include "palvex/media/MediaService.hpp"
#include "palvex/pipeline/OutputPlacement.hpp"

namespace palvex::MediaSteps {

namespace {

constexpr double coverQuality = 0.9;

}  // namespace

void writeVideoCover(const FileURL& source, const FileURL& destination, std::stop_token stop) {
  const MediaService::Picture picture = MediaService::posterFrame(source, std::nullopt, stop);
  MediaService::writeJPEG(picture, destination, coverQuality);
}

std::optional<FileURL> writeAudioCover(const FileURL& source, const FileURL& destination, std::int64_t remaining,
                                       ConflictResolver& resolver, std::stop_token stop) {
  const MediaService::Artwork art = MediaService::artwork(source, stop);
  FileURL target = destination;
  if (destination.pathExtension() != art.fileExtension) {
    // The art keeps its own bytes, so a PNG cover gets a .png name. The
    // conflict answer was given for the proposed name, so this one is asked
    // about in its own right: an existing file is never replaced unasked.
    const FileURL renamed = destination.deletingLastPathComponent().appending(destination.deletingPathExtensionName() +
                                                                              "." + art.fileExtension);
    const auto resolved = OutputPlacement::resolve(renamed, remaining, resolver, stop);
    if (!resolved) return std::nullopt;
    target = *resolved;
  }
  AtomicOutput::write(target, [&art](const std::filesystem::path& scratch) {
    std::ofstream stream(scratch, std::ios::binary | std::ios::trunc);
    stream.write(reinterpret_cast<const char*>(art.data.data()), static_cast<std::streamsize>(art.data.size()));
    stream.close();
    if (!stream) throw std::system_error(std::make_error_code(std::errc::io_error), scratch.string());
  });
  return target;
}

}  // namespace palvex::MediaSteps
