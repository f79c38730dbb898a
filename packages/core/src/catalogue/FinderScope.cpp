/*
 * Builds the set of directories a Finder-style scope covers: the file system root and, on request,
 * the mounted volumes.
 */
#include "palvex/core/catalogue/FinderScope.hpp"

namespace palvex {

// Built on the first call and shared afterwards, so the returned reference stays valid for the
// rest of the run.
const FileURL& FinderScope::root() {
  static const FileURL url = FileURL::path("/", true);
  return url;
}

// The root is in the result whatever the arguments, so the set is never empty. Being a set, it is
// ordered by FileURL and not by the order of mountedVolumes, and equal entries collapse into one.
std::set<FileURL> FinderScope::directories(const std::vector<std::string>& mountedVolumes, bool includeVolumes) {
  std::set<FileURL> result{root()};
  // With includeVolumes false the volume list isn't even parsed.
  if (!includeVolumes) return result;
  for (const auto& volume : mountedVolumes) {
    // A volume string that doesn't parse is left out without an error. The directory flag is set
    // before the insert, so every volume enters the set in the same form whatever its text
    // implied.
    if (auto url = FileURL::parse(volume)) result.insert(url->withDirectoryFlag(true));
  }
  return result;
}

}  // namespace palvex
