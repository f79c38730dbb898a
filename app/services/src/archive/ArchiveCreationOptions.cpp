/*
 * Brings the requested level, password and volume size into range before they reach the command
 * lines of archive creation.
 */
#include "palvex/services/archive/ArchiveCreationOptions.hpp"

#include <algorithm>

namespace palvex {

ArchiveCreationOptions ArchiveCreationOptions::make(ArchiveFormat format, std::int64_t level,
                                                    std::optional<std::string> password,
                                                    std::optional<std::int64_t> volumeSize) {
  ArchiveCreationOptions options;
  options.format = format;
  options.level = std::clamp<std::int64_t>(level, 0, 9);
  // An empty password counts as none, so creation then takes the unencrypted path.
  if (password && !password->empty()) options.password = std::move(password);
  if (volumeSize) options.volumeSize = std::max(*volumeSize, minimumVolumeSize);
  return options;
}

}  // namespace palvex
