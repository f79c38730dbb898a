#pragma once

// The free-name rule several executors share: in a folder, the first name of
// the series "Report", "Report 2", "Report 3", ... (each with the extension
// appended when there is one) at which nothing exists. Nothing is created or
// reserved: another writer may take the name before it is used, so writers
// place their output with a move that never replaces (moveWithoutReplacing).

#include <cstddef>
#include <string>
#include <string_view>

#include "palvex/support/FileURL.hpp"

namespace palvex::UniqueName {

// `baseName` followed by `ending` (a number, an extension), shortened to at
// most `limit` bytes where it is longer: the base name gives way from its end,
// never inside a UTF-8 character, so that the ending stays whole, and a "(…)"
// group the base name ends in (" (compressed)") stays too when there is room
// for some of the name before it. An ending that leaves no room at all keeps
// the name as it is.
std::string fittedName(std::string_view baseName, std::string_view ending, std::size_t limit);

// The candidate for number n: the base name for n = 1, else the base name, a
// space and n in decimal; then "." and the extension unless it is empty;
// fitted (fittedName) to the longest name the folder's file system takes
// (nameLimit), or to `limit` bytes.
FileURL candidate(const FileURL& folder, std::string_view baseName, std::string_view pathExtension, long long n);
FileURL candidate(const FileURL& folder, std::string_view baseName, std::string_view pathExtension, long long n,
                  std::size_t limit);

// The same series for names with a suffix that stays whole when a name must
// be shortened ("a.txt" and " link" give "a.txt link", "a.txt link 2", ...):
// the suffix goes between the base name and the number.
FileURL availableWithSuffix(const FileURL& folder, std::string_view baseName, std::string_view suffix,
                            std::string_view pathExtension);

// The first candidate, n = 1, 2, 3, ..., whose path names nothing (not even a
// dangling link). Reads the disk; never throws but for an invalid name.
FileURL available(const FileURL& folder, std::string_view baseName, std::string_view pathExtension);

}  // namespace palvex::UniqueName
