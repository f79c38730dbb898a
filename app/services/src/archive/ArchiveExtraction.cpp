/*
 * Words the count of members left out as unsafe; empty when there were none.
 */
#include "palvex/services/archive/ArchiveExtraction.hpp"

#include "palvex/core/l10n/L10n.hpp"

namespace palvex {

std::string ArchiveExtraction::summary() const {
  if (unsafeSkipped == 0) return {};
  return L10n::format("archive.unsafeSkipped %lld", unsafeSkipped);
}

}  // namespace palvex
