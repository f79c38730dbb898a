/*
 * Turns a tool error into localized text for the user. The kind selects both the message key and
 * which alternative of the payload is read, so a kind must be built with the payload type its case
 * expects. The placeholders in each key have to agree with the arguments passed beside it.
 */
#include "palvex/services/tools/ExternalToolError.hpp"

#include "palvex/core/l10n/L10n.hpp"
#include "palvex/services/tools/ExternalToolCatalog.hpp"

namespace palvex {

std::string ExternalToolError::description() const {
  // These are lambdas so that the payload is read only in a case that calls them: std::get throws
  // bad_variant_access when the variant holds another type.
  const auto tool = [&] { return std::string(rawValue(std::get<ExternalToolID>(payload_))); };
  const auto text = [&] { return std::get<std::string>(payload_); };
  switch (kind_) {
    case Kind::noDownload: {
      // The advice names the distribution's package where there is one.
      const ExternalToolDescriptor entry = ExternalToolCatalog::descriptor(std::get<ExternalToolID>(payload_));
      if (const auto command = entry.aptCommand()) return L10n::format("tools.error.noDownload %@ %@", entry.name, *command);
      return L10n::format("tools.error.noDownload %@", entry.name);
    }
    case Kind::downloadFailed:
      return L10n::format("tools.error.downloadFailed %lld", std::get<std::int64_t>(payload_));
    case Kind::extractionFailed:
      return L10n::format("tools.error.extractionFailed %@", text());
    case Kind::executableMissing:
      return L10n::format("tools.error.executableMissing %@", text());
    case Kind::notExecutable:
      return L10n::format("tools.error.notExecutable %@", text());
    case Kind::notInstalledByPalvex:
      return L10n::format("tools.error.notInstalledByPalvex %@", tool());
    case Kind::homebrewFailed:
      return L10n::format("tools.error.homebrewFailed %@", text());
    case Kind::pathNotUTF8:
      return L10n::format("tools.error.pathNotUTF8 %@", text());
    case Kind::checksumMismatch:
      return L10n::string("tools.error.checksumMismatch");
    case Kind::homebrewMissing:
      return L10n::string("tools.error.homebrewMissing");
  }
  // Reached only if kind_ matches no case above.
  return {};
}

}  // namespace palvex
