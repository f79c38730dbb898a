#pragma once

// One copy of the file-manager extension as palvex-extctl lists it: whether
// it is the installed module ("+") or a copy a running file manager still
// has loaded ("-"), its version and its path as listed.

#include <string>

namespace palvex {

struct ExtensionRegistration {
  enum class Kind { other, enabled, disabled, unspecified };

  // The mark at the start of the listing line: "+" enabled, "-" disabled, a
  // space unspecified; any other character is kept in `mark` as `other`.
  struct State {
    Kind kind = Kind::unspecified;
    std::string mark;  // the line's first character (one code point)
    bool operator==(const State&) const = default;
  };

  State state;
  std::string version;
  std::string path;

  bool operator==(const ExtensionRegistration&) const = default;
};

}  // namespace palvex
