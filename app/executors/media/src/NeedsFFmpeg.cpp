/*
 * Makes an error whose message is formatted before the format string is moved away.
 */
#include "palvex/executors/media/NeedsFFmpeg.hpp"

#include "palvex/core/l10n/L10n.hpp"

namespace palvex {

NeedsFFmpeg::NeedsFFmpeg(std::string format)
    : std::runtime_error(L10n::format("media.needsFFmpeg %@", format)), format_(std::move(format)) {}

}  // namespace palvex
