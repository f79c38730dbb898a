#pragma once

// Turns a name an AI service suggested into a base name (no extension) that
// can be given to the file, or falls back to the file's current base name.
//
// In order: directional formatting and zero-width characters go (a name
// must read as it is: U+202E could show "gpj.exe" as "exe.jpg"); white
// space, then quotes (" ' ` and the typographic pairs) are
// trimmed from both ends; only the text after the last "/" is kept; a
// trailing "." + the current extension (any letter case) is dropped; "/" and
// ":" become "-", control characters go; dots, then white space, are trimmed
// from both ends; the name is cut at a character boundary so that it, a "."
// and the current extension fit in 255 bytes together. When nothing usable is
// left ("..", "/", only quotes or dots), the result is the current base name,
// marked as a fallback. Pure; any thread.

#include <string>
#include <string_view>

namespace palvex {

namespace RenameSanitizer {

struct Result {
  std::string baseName;
  bool isFallback = false;

  bool operator==(const Result&) const = default;
};

// `originalName` is the file's current name with its extension, as stored
// (its bytes need not be UTF-8; a fallback hands them back unchanged).
Result sanitize(std::string_view suggestion, std::string_view originalName);

// The text after the last "." of `name`, empty when there is none or the only
// dot starts the name (".bashrc").
std::string_view pathExtension(std::string_view name);
// `name` without "." and its extension.
std::string_view deletingPathExtension(std::string_view name);

}  // namespace RenameSanitizer

}  // namespace palvex
