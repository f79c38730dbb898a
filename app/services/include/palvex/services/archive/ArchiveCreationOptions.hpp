#pragma once

// What the archive-options window answers and archive creation takes: the
// format, a compression level from 0 (store) to 9 (best), an optional
// password and an optional volume size in bytes. make() normalises the
// values; fields changed afterwards are used as they stand.

#include <cstdint>
#include <optional>
#include <string>

#include "palvex/services/archive/ArchiveFormat.hpp"

namespace palvex {

struct ArchiveCreationOptions {
  // The smallest volume make() lets through: 1 MiB.
  static constexpr std::int64_t minimumVolumeSize = 1048576;

  ArchiveFormat format = ArchiveFormat::zip;
  std::int64_t level = 5;
  std::optional<std::string> password;     // absent: no encryption
  std::optional<std::int64_t> volumeSize;  // absent: one single archive

  // Clamps the level to 0...9, turns an empty password into none and raises
  // a volume size below minimumVolumeSize to it.
  static ArchiveCreationOptions make(ArchiveFormat format, std::int64_t level,
                                     std::optional<std::string> password = std::nullopt,
                                     std::optional<std::int64_t> volumeSize = std::nullopt);

  bool operator==(const ArchiveCreationOptions&) const = default;
};

}  // namespace palvex
