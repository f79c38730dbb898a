/*
 * Builds the localized note on leftOut, or an empty string when it is zero.
 */
#include "palvex/services/archive/CreatedArchive.hpp"

#include "palvex/core/l10n/L10n.hpp"

namespace palvex {

std::string CreatedArchive::summary() const {
  if (leftOut == 0) return {};
  return L10n::format("archive.specialLeftOut %lld", leftOut);
}

}  // namespace palvex
