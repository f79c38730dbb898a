#pragma once

// The kinds of archive the archive service writes, with the extension a
// caller gives the destination and whether the kind can be split into
// volumes of a fixed size. Stored and exchanged as its raw value.

#include <array>
#include <optional>
#include <string_view>

namespace palvex {

enum class ArchiveFormat { zip, tarGz, tarZst, sevenZip };

inline constexpr std::array<ArchiveFormat, 4> allArchiveFormats = {ArchiveFormat::zip, ArchiveFormat::tarGz,
                                                                   ArchiveFormat::tarZst, ArchiveFormat::sevenZip};

// "zip", "tarGz", "tarZst", "sevenZip".
std::string_view rawValue(ArchiveFormat format);
// The format whose raw value is exactly `text`; none for any other text.
std::optional<ArchiveFormat> archiveFormat(std::string_view text);
// The extension without its dot: "zip", "tar.gz", "tar.zst", "7z".
std::string_view fileExtension(ArchiveFormat format);
// zip and 7z can be split into volumes; the tar formats cannot.
bool supportsVolumes(ArchiveFormat format);

}  // namespace palvex
