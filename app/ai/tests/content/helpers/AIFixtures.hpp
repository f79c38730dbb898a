#pragma once

// Files the AI tests make on the spot: PDFs drawn with cairo, pictures with
// libvips, audio and video with ffmpeg's lavfi sources.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace palvex::aitest {

// What AddressSanitizer adds to a process's peak resident set (its shadow
// memory and the quarantine of freed blocks), in KiB, for bounds that it
// would otherwise pass: the huge picture's extraction peaks at 442 MiB under
// it, against a bound of 512 MiB. Added, not multiplied: a bound times three
// would let a whole decode of the picture (900 MB) pass in that build.
#if defined(__SANITIZE_ADDRESS__)
constexpr long sanitizerMemoryAllowanceKiB = 128 * 1024;
#else
constexpr long sanitizerMemoryAllowanceKiB = 0;
#endif

// One page per text, each drawn as one line; `title` as the Title attribute.
void writeTextPDF(const std::filesystem::path& path, const std::vector<std::string>& pageTexts,
                  const std::optional<std::string>& title = std::nullopt);
// One page of shapes and no text, as a scanned page has none.
void writeScanPDF(const std::filesystem::path& path);
// A noisy colour picture (as photos are, so JPEG cannot shrink it to nothing)
// in the format of the extension.
void writeNoisePicture(const std::filesystem::path& path, int width, int height);
// A one-band black PNG of width x height, stored at one bit a pixel.
void writeLargeBlankPNG(const std::filesystem::path& path, int width, int height);

// A black video of `seconds` at 64x48 whose frames from 5.5 s to 6.5 s are
// white, with a tone; H.264 and AAC in MP4.
void writeMarkedClip(const std::filesystem::path& path, double seconds);
// A tone of `seconds` with the tags given (the container decides where they
// are stored: an Ogg file keeps them on its audio stream).
void writeTone(const std::filesystem::path& path, double seconds, const std::map<std::string, std::string>& tags);

// The pixel size and the centre pixel's mean brightness (0..255) of a JPEG in memory.
struct DecodedJPEG {
  int width = 0;
  int height = 0;
  double centreBrightness = 0;
  double cornerBrightness = 0;
};
DecodedJPEG decodeJPEG(const std::vector<std::uint8_t>& bytes);

// Whether the JPEG carries an EXIF, XMP or ICC block.
bool hasMetadataBlock(const std::vector<std::uint8_t>& jpeg);

}  // namespace palvex::aitest
