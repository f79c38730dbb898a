#pragma once

// The free-name rule several executors share: in a folder, the first name of
// the series "Report", "Report 2", "Report 3", ... (each with the extension
// appended when there is one) at which nothing exists. Nothing is created or
// reserved: another writer may take the name before it is used, so writers
// place their output with a move that never replaces (moveWithoutReplacing).

#include <cstddef>
#include <string_view>

#include "palvex/support/FileURL.hpp"

namespace palvex::UniqueName {

// The longest file name in bytes.
inline constexpr std::size_t maxNameLength = 255;

// The candidate for number n: the base name for n = 1, else the base name, a
// space and n in decimal; then "." and the extension unless it is empty. When
// a numbered name passes maxNameLength bytes its base name is shortened
// (never inside a UTF-8 character) so that the number and the extension fit.
FileURL candidate(const FileURL& folder, std::string_view baseName, std::string_view pathExtension, long long n);

// The first candidate, n = 1, 2, 3, ..., whose path names nothing (not even a
// dangling link). Reads the disk; never throws but for an invalid name.
FileURL available(const FileURL& folder, std::string_view baseName, std::string_view pathExtension);

}  // namespace palvex::UniqueName
