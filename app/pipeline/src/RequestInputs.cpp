/*
 * Remembers which files a request reads, by file identity rather than by path text, and keeps the
 * request's outputs off them. The constructor gathers the identities, and resolve checks the
 * destination that output placement settled on against them. convertedBeside needs no such set,
 * since it compares its proposal with its one source.
 */
#include "palvex/pipeline/RequestInputs.hpp"

#include <algorithm>
#include <string>

#include "palvex/core/l10n/L10n.hpp"
#include "palvex/pipeline/OutputPlacement.hpp"
#include "palvex/pipeline/UniqueName.hpp"

namespace palvex {

RequestInputs::RequestInputs(const std::vector<FileURL>& inputs) {
  for (const FileURL& input : inputs) {
    // An input without an identity is left out, so contains answers false for it.
    if (const auto identity = fileIdentity(input.path())) identities_.push_back(*identity);
  }
}

bool RequestInputs::contains(const FileURL& url) const {
  const auto identity = fileIdentity(url.path());
  return identity && std::find(identities_.begin(), identities_.end(), *identity) != identities_.end();
}

std::optional<FileURL> RequestInputs::resolve(const FileURL& proposed, std::int64_t remaining,
                                              ConflictResolver& resolver, std::stop_token stop) const {
  std::optional<FileURL> destination = OutputPlacement::resolve(proposed, remaining, resolver, stop);
  // Only a replace answer gives a taken name back (the proposed one, or the
  // name it was shortened to for the drive); one of the request's own inputs
  // is never replaced.
  if (destination && contains(*destination)) {
    // The taken name is the starting point, so an input "a.png" leads to "a 2.png" or the next
    // free number.
    destination = UniqueName::available(destination->deletingLastPathComponent(),
                                        destination->deletingPathExtensionName(), destination->pathExtension());
  }
  return destination;
}

FileURL RequestInputs::convertedBeside(const FileURL& source, std::string_view extension) {
  const FileURL folder = source.deletingLastPathComponent();
  const std::string base = OutputPlacement::baseName(source);
  const std::string suffix = extension.empty() ? std::string() : "." + std::string(extension);
  const FileURL proposed = folder.appending(base + suffix);
  const auto output = fileIdentity(proposed.path());
  // Converting "photo.jpg" to "jpg" proposes the source itself, so the name gains the localized
  // suffix in parentheses.
  if (!output || output != fileIdentity(source.path())) return proposed;
  return folder.appending(base + " (" + L10n::string("media.suffix.converted") + ")" + suffix);
}

}  // namespace palvex
