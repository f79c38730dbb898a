#include "palvex/services/archive/ArchiveServiceError.hpp"

#include "palvex/core/l10n/L10n.hpp"
#include "palvex/support/Text.hpp"

namespace palvex {

ArchiveServiceError::ArchiveServiceError(Kind kind, FileURL url, std::string tool, std::string detail)
    : std::runtime_error(describe(kind, url, tool, detail)),
      kind_(kind),
      url_(std::move(url)),
      tool_(std::move(tool)),
      detail_(std::move(detail)) {}

std::string ArchiveServiceError::describe(Kind kind, const FileURL& url, const std::string& tool,
                                          const std::string& detail) {
  // File names are bytes; the sentence stays valid UTF-8 whatever they hold.
  const std::string name = lossyUTF8(url.lastPathComponent());
  switch (kind) {
    case Kind::unsupported:
      return L10n::format("archive.error.unsupported %@", name);
    case Kind::toolFailed:
      return L10n::format("archive.error.toolFailed %@ %@", tool, lossyUTF8(detail));
    case Kind::timedOut:
      return L10n::format("archive.error.timedOut %@", tool);
    case Kind::destinationNotWritable:
      return L10n::format("archive.error.destinationNotWritable %@", name);
    case Kind::passwordRequired:
      return L10n::format("archive.error.passwordRequired %@", name);
    case Kind::wrongPassword:
      return L10n::format("archive.error.wrongPassword %@", name);
    case Kind::toolRequired:
      return L10n::format("archive.error.toolRequired %@", tool);
  }
  return {};
}

}  // namespace palvex
