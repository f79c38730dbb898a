#pragma once

// The one rule set for names of files about to be created: names typed by the
// user and names proposed by an AI service. Pure functions, callable from any
// thread.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace palvex {

// What is wrong with a name. Cases in declaration order; `bytes` is set only for
// `tooLong` (the name's length in UTF-8 bytes).
struct FileNameProblem {
  enum class Kind { tooLong, empty, containsPathSeparator, containsControlCharacter, reservedName, onlyWhitespace };

  Kind kind;
  std::size_t bytes = 0;

  static FileNameProblem tooLong(std::size_t bytes) { return {Kind::tooLong, bytes}; }
  static FileNameProblem empty() { return {Kind::empty}; }
  static FileNameProblem containsPathSeparator() { return {Kind::containsPathSeparator}; }
  static FileNameProblem containsControlCharacter() { return {Kind::containsControlCharacter}; }
  static FileNameProblem reservedName() { return {Kind::reservedName}; }
  static FileNameProblem onlyWhitespace() { return {Kind::onlyWhitespace}; }

  friend bool operator==(const FileNameProblem& a, const FileNameProblem& b) {
    return a.kind == b.kind && (a.kind != Kind::tooLong || a.bytes == b.bytes);
  }
};

namespace FileNameValidator {

// The greatest accepted length of a name in UTF-8 bytes.
inline constexpr std::size_t maxBytes = 255;

// None when the name is acceptable, else the first problem found, tested in this
// order: empty, only white space, "/", a control character (below U+0020 or
// U+007F; NUL included), exactly "." or "..", longer than maxBytes.
std::optional<FileNameProblem> validate(std::string_view name);

bool isValid(std::string_view name);

// A name made from `text`: "/" and ":" become "-", control characters are
// removed, white space is trimmed from both ends, and a result over maxBytes
// keeps, from first to last, each whole character that still fits. The result
// is not validated: it may be empty, "." or "..".
std::string sanitized(std::string_view text);

}  // namespace FileNameValidator

}  // namespace palvex
