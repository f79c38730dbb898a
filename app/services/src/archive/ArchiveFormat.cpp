/*
 * Maps an archive format to its identifier text and back, to its file extension, and to whether it
 * can be split into volumes.
 */
#include "palvex/services/archive/ArchiveFormat.hpp"

namespace palvex {

std::string_view rawValue(ArchiveFormat format) {
  switch (format) {
    case ArchiveFormat::zip:
      return "zip";
    case ArchiveFormat::tarGz:
      return "tarGz";
    case ArchiveFormat::tarZst:
      return "tarZst";
    case ArchiveFormat::sevenZip:
      return "sevenZip";
  }
  return {};
}

// The match is exact and against rawValue, not the extension: "tarGz" can be found, "tar.gz" gives
// none.
std::optional<ArchiveFormat> archiveFormat(std::string_view text) {
  for (ArchiveFormat format : allArchiveFormats) {
    if (rawValue(format) == text) return format;
  }
  return std::nullopt;
}

std::string_view fileExtension(ArchiveFormat format) {
  switch (format) {
    case ArchiveFormat::zip:
      return "zip";
    case ArchiveFormat::tarGz:
      return "tar.gz";
    case ArchiveFormat::tarZst:
      return "tar.zst";
    case ArchiveFormat::sevenZip:
      return "7z";
  }
  return {};
}

// For the tar formats creationCommand passes no volume size on.
bool supportsVolumes(ArchiveFormat format) { return format == ArchiveFormat::zip || format == ArchiveFormat::sevenZip; }

}  // namespace palvex
