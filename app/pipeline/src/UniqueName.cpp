/*
 * Builds file names that fit a folder's name length limit and counts upward until one is free. A
 * name is split into a base, which may be shortened, and an ending of number and extension, which
 * stays whole. Because the number is in the ending, shortened names still differ from one
 * candidate to the next.
 */
#include "palvex/pipeline/UniqueName.hpp"

#include <string>

#include "palvex/support/FileSystem.hpp"
#include "palvex/support/Text.hpp"

namespace palvex::UniqueName {

namespace {

// The length of the "(…)" group `base` ends in with the space before it
// (" (compressed)", " (upscaled 4x)"), or 0 when it ends in none.
std::size_t trailingGroupLength(std::string_view base) {
  if (!base.ends_with(')')) return 0;
  const std::size_t open = base.rfind(" (");
  if (open == std::string_view::npos || open == 0) return 0;
  // The first closing parenthesis after the opening one must be the last character. "photo
  // (compressed)" gives 13, while "a (b) c)" gives 0.
  if (base.find(')', open) != base.size() - 1) return 0;
  return base.size() - open;
}

}  // namespace

std::string fittedName(std::string_view baseName, std::string_view ending, std::size_t limit) {
  // Lengths are in bytes. An ending that fills the limit by itself leaves nothing to shorten, so
  // the name is returned over the limit.
  if (baseName.size() + ending.size() <= limit || ending.size() >= limit) {
    return std::string(baseName) + std::string(ending);
  }
  // With a limit of 20, "holiday photo (compressed)" and ".jpg" become "hol (compressed).jpg": 3 +
  // 13 + 4 bytes.
  std::size_t kept = trailingGroupLength(baseName);
  // The group stays when some of the name before it can stay too.
  if (kept + ending.size() >= limit || kept == baseName.size()) kept = 0;
  const std::string_view stem = baseName.substr(0, baseName.size() - kept);
  const std::string_view group = baseName.substr(baseName.size() - kept);
  // The cut falls between code points, so a multi-byte character is dropped whole and the result
  // may be shorter than the limit.
  return std::string(stem.substr(0, codePointPrefixLength(stem, limit - ending.size() - kept))) + std::string(group) +
         std::string(ending);
}

FileURL candidate(const FileURL& folder, std::string_view baseName, std::string_view pathExtension, long long n,
                  std::size_t limit) {
  // The first candidate carries no number; the second is "name 2.ext".
  std::string ending = n != 1 ? " " + std::to_string(n) : std::string();
  if (!pathExtension.empty()) {
    ending += ".";
    ending += pathExtension;
  }
  return folder.appending(fittedName(baseName, ending, limit));
}

FileURL candidate(const FileURL& folder, std::string_view baseName, std::string_view pathExtension, long long n) {
  return candidate(folder, baseName, pathExtension, n, nameLimit(folder.path()));
}

FileURL availableWithSuffix(const FileURL& folder, std::string_view baseName, std::string_view suffix,
                            std::string_view pathExtension) {
  const std::size_t limit = nameLimit(folder.path());
  for (long long n = 1;; ++n) {
    // The suffix belongs to the ending here, so it survives however much of the base is cut.
    std::string ending(suffix);
    if (n != 1) ending += " " + std::to_string(n);
    if (!pathExtension.empty()) {
      ending += ".";
      ending += pathExtension;
    }
    FileURL url = folder.appending(fittedName(baseName, ending, limit));
    if (!pathExists(url.path())) return url;
  }
}

// Nothing is created to hold the name, so it is free only as of the check.
FileURL available(const FileURL& folder, std::string_view baseName, std::string_view pathExtension) {
  const std::size_t limit = nameLimit(folder.path());
  for (long long n = 1;; ++n) {
    FileURL url = candidate(folder, baseName, pathExtension, n, limit);
    if (!pathExists(url.path())) return url;
  }
}

}  // namespace palvex::UniqueName
